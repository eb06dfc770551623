// What the library must make of bytes, told the plainest way, byte by
// byte and apart from its own code: the fuzz targets and the model tests
// compare the library with this, whatever blocks it reads and buffers it
// keeps.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorl::testing::model {

// The text a reader delivers from a disk file: everything before the first
// 0x1A, with each CR LF as one LF; any other CR stays, also the last byte.
inline std::string Delivered(std::string_view disk) {
  std::string text;
  for (std::size_t i = 0; i < disk.size() && disk[i] != '\x1A'; ++i) {
    if (disk[i] == '\r' && i + 1 < disk.size() && disk[i + 1] == '\n') {
      continue;  // the LF that follows stands for the pair
    }
    text += disk[i];
  }
  return text;
}

// What a 0x1A ends depends on what the file is: the content of a disk file
// or a pipe, only the read it comes in from a character device.
enum class Source : std::uint8_t { kDisk, kPipe, kDevice };

// The text a reader delivers from a file whose reads returned `reads` in
// turn. A disk file or a pipe delivers its bytes as one, as above. A device
// delivers from each read the bytes before its first 0x1A: a CR just before
// that 0x1A pairs with no LF after it, and a read that begins with 0x1A
// (so yields nothing) ends the input.
inline std::string Delivered(Source source,
                             const std::vector<std::string>& reads) {
  if (source != Source::kDevice) {
    std::string disk;
    for (const std::string& read : reads) disk += read;
    return Delivered(disk);
  }
  std::string text;
  bool cr_pairs = false;  // text ends with a CR that an LF next would pair
  for (const std::string& read : reads) {
    const std::size_t end = read.find('\x1A');
    if (end == 0) break;
    for (const char c : std::string_view(read).substr(0, end)) {
      if (c == '\n' && cr_pairs) {
        text.back() = '\n';
      } else {
        text += c;
      }
      cr_pairs = c == '\r';
    }
    if (end != std::string::npos) cr_pairs = false;
  }
  return text;
}

// The pieces of `text` that reads into a buffer of `size` bytes yield: at
// most size - 1 bytes each, ending after an LF where one comes first.
inline std::vector<std::string> Pieces(std::string_view text,
                                       std::size_t size) {
  std::vector<std::string> pieces;
  while (!text.empty()) {
    std::size_t n = std::min(size - 1, text.size());
    const std::size_t lf = text.substr(0, n).find('\n');
    if (lf != std::string_view::npos) n = lf + 1;
    pieces.emplace_back(text.substr(0, n));
    text.remove_prefix(n);
  }
  return pieces;
}

// The bytes written for `text`: each LF as CR LF.
inline std::string Stored(std::string_view text) {
  std::string disk;
  for (char c : text) {
    if (c == '\n') disk += '\r';
    disk += c;
  }
  return disk;
}

// What follows the header in a highlight file made from the delivered
// text: each piece of at most 2047 bytes as a line, up to its first NUL,
// its own LF dropped, stored with CR LF.
inline std::string BodyOfDelivered(std::string_view delivered) {
  std::string text;
  for (std::string piece : Pieces(delivered, 2048)) {
    piece = piece.substr(0, piece.find('\0'));
    if (!piece.empty() && piece.back() == '\n') piece.pop_back();
    text += piece + '\n';
  }
  return Stored(text);
}

// The same from a disk file's bytes.
inline std::string Body(std::string_view input) {
  return BodyOfDelivered(Delivered(input));
}

// The header of a highlight file for the given header lines (each a C
// string: a NUL ends it), as stored.
inline std::string Header(const std::vector<std::string>& lines) {
  const std::string rule = "//------------------------//\n";
  // "// 強調ファイル編集ＤＬＬ //" in Shift_JIS
  const std::string title =
      "\x2F\x2F\x20\x8B\xAD\x92\xB2\x83\x74\x83\x40\x83\x43\x83\x8B\x95\xD2"
      "\x8F\x57\x82\x63\x82\x6B\x82\x6B\x20\x2F\x2F\n";
  std::string text = rule + title + rule;
  for (const std::string& line : lines) {
    text += line.substr(0, line.find('\0'));
    text += '\n';
  }
  text += rule;
  return Stored(text);
}

// The highlight file for the given header lines and a disk file's bytes.
inline std::string HighlightFile(const std::vector<std::string>& lines,
                                 std::string_view input) {
  return Header(lines) + Body(input);
}

}  // namespace quorl::testing::model
