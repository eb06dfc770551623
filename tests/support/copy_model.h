// The text convention and the copy written the plain way, byte by byte,
// straight from their description: what the library must produce, whatever
// blocks it reads and buffers it keeps.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quorl::testing {

// The bytes a reader delivers from a disk file: the content ends at the
// first 0x1A, and each CR LF arrives as LF.
inline std::string ModelDelivered(std::string_view disk) {
  disk = disk.substr(0, disk.find('\x1A'));
  std::string delivered;
  for (std::size_t i = 0; i < disk.size(); ++i) {
    if (disk[i] == '\r' && i + 1 < disk.size() && disk[i + 1] == '\n') {
      continue;  // the LF that follows stands for the pair
    }
    delivered += disk[i];
  }
  return delivered;
}

// The pieces a reader yields with a buffer of `size` bytes: at most size - 1
// bytes each, up to and including an LF.
inline std::vector<std::string> ModelPieces(std::string_view disk,
                                            std::size_t size) {
  const std::string delivered = ModelDelivered(disk);
  std::vector<std::string> pieces;
  std::size_t i = 0;
  while (i < delivered.size()) {
    std::size_t length = 0;
    while (length < size - 1 && i + length < delivered.size()) {
      if (delivered[i + length++] == '\n') break;
    }
    pieces.push_back(delivered.substr(i, length));
    i += length;
  }
  return pieces;
}

// What follows the header in a highlight file made from `disk`: each piece
// of at most 2047 bytes as a line, cut at its first NUL, stored with CR LF.
inline std::string ModelBody(std::string_view disk) {
  std::string body;
  for (std::string piece : ModelPieces(disk, 2048)) {
    if (!piece.empty() && piece.back() == '\n') piece.pop_back();
    body += piece.substr(0, piece.find('\0'));
    body += "\r\n";
  }
  return body;
}

}  // namespace quorl::testing
