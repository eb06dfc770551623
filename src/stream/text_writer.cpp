// The writing stream: strings in, bytes on disk out, each LF as CR LF, in
// buffers of kStreamBufferSize bytes as written.
#include <algorithm>
#include <cstring>

#include "chunks/byte_search.h"
#include "stream/text_stream.h"

namespace quorl {

bool TextWriter::WriteHeld(std::size_t size) {
  bool written;
  std::size_t bytes = size;
  if (direct_ == nullptr) {
    written = os::WriteAll(file_, store_, size);
  } else {
    const std::size_t after = direct_at_ + direct_gap_;
    const os::Piece pieces[] = {{store_, direct_at_},
                                {direct_, direct_size_},
                                {store_ + after, size - after}};
    written = os::WriteAllGathered(file_, pieces, 3);
    bytes = size - direct_gap_ + direct_size_;
    direct_ = nullptr;
    direct_size_ = direct_at_ = direct_gap_ = 0;
  }
  if (written) {
    written_ += bytes;
    return true;
  }
  // What the system did not take is dropped, and with it everything after:
  // the bytes reach the file in order or not at all.
  taken_ = stored_ = completed_ = 0;
  has_error_ = true;
  return false;
}

bool TextWriter::WriteCompleted() {
  if (completed_ == 0 && direct_ == nullptr) return true;
  if (!WriteHeld(completed_)) return false;
  // The buffer being filled moves up to the front.
  Settle(memory_, capacity_);
  return true;
}

bool TextWriter::Complete() {
  completed_ = stored_;
  taken_ = 0;
  // Held on while another whole buffer fits; the stream's own memory holds
  // only the one.
  if (capacity_ - stored_ >= kBufferStore) return true;
  return WriteCompleted();
}

void TextWriter::Settle(char* memory, std::size_t capacity) {
  const std::uint64_t place = reinterpret_cast<std::uintptr_t>(memory);
  char* const front =
      memory + static_cast<std::size_t>((written_ - place) % kPageSize);
  std::memmove(front, store_ + completed_, stored_ - completed_);
  stored_ -= completed_;
  completed_ = 0;
  memory_ = memory;
  store_ = front;
  capacity_ = capacity;
}

void TextWriter::Lend(char* memory, std::size_t size) {
  Settle(memory, size - kPageSize);
}

void TextWriter::Reclaim() {
  // What is left is at most the buffer being filled, which fits buffer_.
  WriteCompleted();
  Settle(buffer_, sizeof buffer_ - kPageSize);
}

bool TextWriter::Place(const char* data, std::size_t size) {
  while (size > 0) {
    // A buffer is complete only when a byte arrives and finds it full.
    if (taken_ == kStreamBufferSize && !Complete()) return false;
    const std::size_t take = std::min(size, kStreamBufferSize - taken_);
    const char* in = data;
    const char* const end = data + take;
    char* out = store_ + stored_;
    while (in < end) {
      const char* lf = bytes::FindByte(in, end, '\n');
      const std::size_t run = static_cast<std::size_t>((lf ? lf : end) - in);
      std::memcpy(out, in, run);
      out += run;
      in += run;
      if (lf) {
        *out++ = '\r';
        *out++ = '\n';
        ++in;
      }
    }
    stored_ = static_cast<std::size_t>(out - store_);
    taken_ += take;
    data += take;
    size -= take;
  }
  return true;
}

bool TextWriter::PlaceText(const char* data, std::size_t size) {
  while (size > 0) {
    if (taken_ == kStreamBufferSize && !Complete()) return false;
    const std::size_t take = std::min(size, kStreamBufferSize - taken_);
    std::memcpy(store_ + stored_, data, take);
    stored_ += take;
    taken_ += take;
    data += take;
    size -= take;
  }
  return true;
}

std::ptrdiff_t TextWriter::WritePiece(std::string_view text) {
  if (!open_) return -1;
  if (!PlaceText(text.data(), text.size()) || !Place("\n", 1)) return -1;
  return static_cast<std::ptrdiff_t>(text.size()) + 1;
}

std::ptrdiff_t TextWriter::WriteLine(std::string_view text) {
  if (!open_) return -1;
  if (!Place(text.data(), text.size()) || !Place("\n", 1)) return -1;
  return static_cast<std::ptrdiff_t>(text.size()) + 1;
}

}  // namespace quorl
