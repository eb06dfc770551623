// The reading stream: bytes from the file, pieces out, in the convention of
// text_stream.h.
#include <algorithm>
#include <cstring>

#include "chunks/byte_search.h"
#include "stream/text_stream.h"

namespace quorl {
namespace {

constexpr char kEndOfText = 0x1A;

using bytes::FindByte;

// Where in `block` a read from file offset `offset` goes: at the offset's
// place within a page, with at least `before` bytes in front of it.
std::size_t ReadLead(const char* block, std::uint64_t offset,
                     std::size_t before) {
  const std::uint64_t place = reinterpret_cast<std::uintptr_t>(block);
  auto lead = static_cast<std::size_t>((offset - place) % kPageSize);
  if (lead < before) lead += kPageSize;
  return lead;
}

}  // namespace

void TextReader::Attach(os::FileHandle file, const os::FileInfo& info) {
  file_ = file;
  info_ = info;
  open_ = true;
  at_end_ = has_error_ = content_ended_ = carry_cr_ = moved_ = false;
  offset_ = 0;
  pos_ = end_ = clear_ = 0;
  block_ = buffer_;
  block_size_ = sizeof buffer_;
}

void TextReader::Lend(char* memory, std::size_t size) {
  const std::size_t have = end_ - pos_;
  std::memcpy(memory, block_ + pos_, have);
  pos_ = 0;
  end_ = clear_ = have;
  block_ = memory;
  block_size_ = size;
}

void TextReader::Reclaim() {
  ClearTo(end_);
  const std::size_t have = end_ - pos_;
  if (have <= sizeof buffer_) {
    std::memmove(buffer_, block_ + pos_, have);
    end_ = clear_ = have;
  } else {
    has_error_ = true;
    end_ = clear_ = 0;
  }
  pos_ = 0;
  block_ = buffer_;
  block_size_ = sizeof buffer_;
}

// Refills the buffer once it has been delivered. Returns how many bytes are
// now there, 0 when none could be had (an indicator then says why).
std::size_t TextReader::Fill() {
  pos_ = end_ = clear_ = 0;
  // Both indicators stay until a rewind. Reading on past an end would let a
  // file that another program is still appending to deliver the rest of a
  // line as a line of its own.
  if (has_error_ || at_end_) return 0;
  const std::size_t block = info_.kind == os::FileKind::kRegular
                                ? block_size_ - kPageSize
                                : kStreamBufferSize;
  for (;;) {
    // A held CR goes just in front of the read, so that the pair it may
    // begin lies whole in the block.
    const std::size_t held = carry_cr_ ? 1 : 0;
    const std::size_t lead = ReadLead(block_, offset_, held);
    const std::size_t start = lead - held;
    if (carry_cr_) block_[start] = '\r';
    std::ptrdiff_t count = 0;
    if (!content_ended_) {
      moved_ = true;
      count = os::Read(file_, block_ + lead, block - held);
    }
    if (count <= 0) {
      (count < 0 ? has_error_ : at_end_) = true;
      // A CR as the very last byte has no pair: it arrives as it is.
      pos_ = start;
      end_ = clear_ = lead;
      carry_cr_ = false;
      return end_ - pos_;
    }
    offset_ += static_cast<std::uint64_t>(count);
    std::size_t size = lead + static_cast<std::size_t>(count);
    // Memory is lent only for a large regular file, where a 0x1A ends the
    // content wherever it is: it is looked for as the bytes are taken, in
    // the same pass that looks for their LFs (see ClearTo).
    const bool later = block_ != buffer_;
    const char* stop =
        later ? nullptr : FindByte(block_ + lead, block_ + size, kEndOfText);
    const bool ended = stop != nullptr;
    if (ended) {
      size = static_cast<std::size_t>(stop - block_);
      // A device's 0x1A ends only this read; a file's or pipe's, the content.
      // A device read that starts with it yields nothing, which is the end
      // of the input, whatever CR was held from the read before.
      if (info_.kind != os::FileKind::kCharDevice) {
        content_ended_ = true;
      } else if (size == lead) {
        at_end_ = true;
      }
    }
    // A CR at the end of what was read may be the first half of a CR LF
    // whose LF comes with the next read; hold it back until then.
    carry_cr_ = !ended && size > start && block_[size - 1] == '\r';
    if (carry_cr_) --size;
    if (size > start) {
      pos_ = start;
      end_ = size;
      clear_ = later ? lead : size;
      return end_ - pos_;
    }
    if (ended) {
      at_end_ = true;
      return 0;
    }
  }
}

void TextReader::ClearTo(std::size_t upto) {
  const std::size_t from = std::max(clear_, pos_);
  if (upto <= from) return;
  if (const char* stop = FindByte(block_ + from, block_ + upto, kEndOfText)) {
    // What Fill does where it looks at once (memory is lent only for a
    // regular file): the content ends there, and a CR held after it is
    // dropped with the rest.
    end_ = clear_ = static_cast<std::size_t>(stop - block_);
    content_ended_ = true;
    carry_cr_ = false;
  } else {
    clear_ = upto;
  }
}

// Takes from the buffer the next piece of at most `size` bytes as delivered,
// where a CR LF counts as its LF alone. Points `text` at its bytes up to its
// LF (or all of them) and tells their number.
TextReader::Taken TextReader::Take(std::size_t size, const char** text,
                                   std::size_t* text_size) {
  if (clear_ < end_) ClearTo(pos_ + std::min(end_ - pos_, size + 1));
  const char* const from = block_ + pos_;
  const std::size_t have = end_ - pos_;
  *text = from;
  // A line that ends with a CR LF takes one byte more of the buffer.
  if (const void* found = FindByte(from, '\n', std::min(have, size + 1))) {
    const auto at =
        static_cast<std::size_t>(static_cast<const char*>(found) - from);
    const std::size_t length = at > 0 && from[at - 1] == '\r' ? at - 1 : at;
    if (length < size) {
      *text_size = length;
      pos_ += at + 1;
      return Taken::kLine;
    }
  }
  // No LF that fits: these bytes arrive as they are (a CR LF pair never
  // ends the buffer, and any other CR stands alone).
  *text_size = std::min(have, size);
  pos_ += *text_size;
  return have >= size ? Taken::kFull : Taken::kPartial;
}

std::size_t TextReader::ReadLine(char* buffer, std::size_t size) {
  if (!open_ || size == 0) return 0;
  std::size_t got = 0;
  if (!has_error_) {
    const std::size_t want = size - 1;
    while (got < want) {
      if (pos_ == end_ && Fill() == 0) break;
      const char* text;
      std::size_t length;
      const Taken taken = Take(want - got, &text, &length);
      std::memcpy(buffer + got, text, length);
      got += length;
      if (taken == Taken::kLine) {
        buffer[got++] = '\n';
        break;
      }
    }
  }
  buffer[got] = '\0';
  return got;
}

void TextReader::Rewind() {
  if (!open_) return;
  // Nothing to move back while nothing has been read; where the move
  // fails, the file stays where it was.
  if (!moved_ || os::SeekToStart(file_)) offset_ = 0;
  at_end_ = has_error_ = content_ended_ = carry_cr_ = moved_ = false;
  pos_ = end_ = clear_ = 0;
}

}  // namespace quorl
