#include "stream/text_stream.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

namespace quorl {
namespace {

constexpr char kEndOfText = 0x1A;

#if defined(__SSE2__)
using Bytes16 = char __attribute__((vector_size(16)));

// Bit i is set when p[i] is `c`.
unsigned Match16(const char* p, char c) {
  Bytes16 bytes;
  std::memcpy(&bytes, p, sizeof bytes);
  const Bytes16 hit = bytes == c;
  return static_cast<std::uint16_t>(__builtin_ia32_pmovmskb128(hit));
}
#endif

// The first `c` in [from, to), or null. Every byte of an edit is searched
// more than once (for 0x1A, for NUL, for LF). The GNU C library's memchr is
// quicker than anything here, but the msvcrt.dll of Wine looks at one byte
// at a time, and under Wine that was over half of an edit's time. So the
// Windows build (made for SSE2) searches for itself, 16 bytes at a time.
const char* FindByte(const char* from, const char* to, char c) {
#if defined(_WIN32) && defined(__SSE2__)
  for (; to - from >= 16; from += 16) {
    if (const unsigned mask = Match16(from, c)) {
      return from + std::countr_zero(mask);
    }
  }
  for (; from < to; ++from) {
    if (*from == c) return from;
  }
  return nullptr;
#else
  return static_cast<const char*>(
      std::memchr(from, c, static_cast<std::size_t>(to - from)));
#endif
}

// FindByte on a counted range, with memchr's interface.
const void* FindByte(const void* data, char c, std::size_t size) {
  const char* const from = static_cast<const char*>(data);
  return FindByte(from, from + size, c);
}

// The LFs of data[from, to), in order. Where the processor has SSE2 they
// are found 64 bytes at a time, so a short line costs a few instructions
// rather than a call of FindByte; the last bytes go to FindByte all the
// same.
class LineFeeds {
 public:
  LineFeeds(const char* from, const char* to) : next_(from), to_(to) {}

  const char* Next() {
#if defined(__SSE2__)
    while (mask_ == 0) {
      if (to_ - next_ < 64) return NextBySearch();
      mask_ = Find64(next_);
      base_ = next_;
      next_ += 64;
    }
    const char* lf = base_ + std::countr_zero(mask_);
    mask_ &= mask_ - 1;
    return lf;
#else
    return NextBySearch();
#endif
  }

 private:
#if defined(__SSE2__)
  // Bit i is set when p[i] is an LF.
  static std::uint64_t Find64(const char* p) {
    std::uint64_t mask = 0;
    for (int k = 0; k < 4; ++k) {
      mask |= std::uint64_t{Match16(p + 16 * k, '\n')} << (16 * k);
    }
    return mask;
  }

  const char* base_ = nullptr;  // where the bits of mask_ start
  std::uint64_t mask_ = 0;      // LFs found there and not yet given
#endif

  const char* NextBySearch() {
    const char* lf = FindByte(next_, to_, '\n');
    next_ = lf ? lf + 1 : to_;
    return lf;
  }

  const char* next_;  // what is not yet looked at starts here
  const char* to_;
};

// Moving whole lines from an input buffer, where the bytes are as read (CR
// LF still a pair), to an output buffer that has `room` bytes as written
// left. `want` is the longest a piece may be.
struct Move {
  const char* from;  // the first byte not moved, where a line starts
  char* to;          // where the next stored byte goes
  std::size_t room;  // what is left of it
  // The LF of the line at `from` when only the room stopped it, else null.
  const char* lf_of_next;
};

// Moves lines whole from [from, stop) while each has its LF there, is no
// longer than a piece and fits the room. Lines that end with CR LF are
// stored as they were read, so a run of them moves in one copy; an LF alone
// gets its CR.
Move MoveLines(const char* from, const char* stop, char* out, std::size_t room,
               std::size_t want) {
  const char* run = from;  // [run, from) goes out as it is
  const char* lf_of_next = nullptr;
  LineFeeds feeds(from, stop);
  while (const char* lf = feeds.Next()) {
    const bool pair = lf > from && lf[-1] == '\r';
    // The line as written: its text and one LF.
    const auto taken = static_cast<std::size_t>(lf - from) + (pair ? 0 : 1);
    if (taken > want) break;
    if (taken > room) {
      lf_of_next = lf;
      break;
    }
    room -= taken;
    if (!pair) {
      const auto before = static_cast<std::size_t>(lf - run);
      std::memcpy(out, run, before);
      out += before;
      *out++ = '\r';
      *out++ = '\n';
      run = lf + 1;
    }
    from = lf + 1;
  }
  const auto rest = static_cast<std::size_t>(from - run);
  std::memcpy(out, run, rest);
  return {from, out + rest, room, lf_of_next};
}

template <typename Attempt>
int RetryOpen(Attempt attempt) {
  for (int i = 0; i < kMaxOpenAttempts; ++i) {
    switch (attempt()) {
      case os::OpenResult::kOpened:
        return 0;
      case os::OpenResult::kFailed:
        return -1;
      case os::OpenResult::kInterrupted:
        break;
    }
  }
  return -1;
}

}  // namespace

void TextReader::Attach(os::FileHandle file, const os::FileInfo& info) {
  file_ = file;
  info_ = info;
  open_ = true;
  at_end_ = has_error_ = content_ended_ = carry_cr_ = moved_ = false;
  pos_ = end_ = next_nul_ = 0;
}

// Refills the buffer once it has been delivered. Returns how many bytes are
// now there, 0 when none could be had (an indicator then says why).
std::size_t TextReader::Fill() {
  pos_ = end_ = next_nul_ = 0;
  // Both indicators stay until a rewind. Reading on past an end would let a
  // file that another program is still appending to deliver the rest of a
  // line as a line of its own.
  if (has_error_ || at_end_) return 0;
  const std::size_t block =
      info_.kind == os::FileKind::kRegular ? sizeof buffer_ : kStreamBufferSize;
  for (;;) {
    const std::size_t start = carry_cr_ ? 1 : 0;
    if (carry_cr_) buffer_[0] = '\r';
    std::ptrdiff_t count = 0;
    if (!content_ended_) {
      moved_ = true;
      count = os::Read(file_, buffer_ + start, block - start);
    }
    if (count <= 0) {
      (count < 0 ? has_error_ : at_end_) = true;
      // A CR as the very last byte has no pair: it arrives as it is.
      end_ = start;
      carry_cr_ = false;
      return end_;
    }
    std::size_t size = start + static_cast<std::size_t>(count);
    bool ended = false;
    if (const void* eot = FindByte(buffer_ + start, kEndOfText,
                                   static_cast<std::size_t>(count))) {
      size = static_cast<std::size_t>(static_cast<const char*>(eot) - buffer_);
      ended = true;
      // A device's 0x1A ends only this read; a file's or pipe's, the content.
      if (info_.kind != os::FileKind::kCharDevice) content_ended_ = true;
    }
    // A CR at the end of what was read may be the first half of a CR LF
    // whose LF comes with the next read; hold it back until then.
    carry_cr_ = !ended && size > 0 && buffer_[size - 1] == '\r';
    if (carry_cr_) --size;
    if (size > 0) {
      end_ = size;
      return size;
    }
    if (ended) {
      at_end_ = true;
      return 0;
    }
  }
}

// Takes from the buffer the next piece of at most `size` bytes as delivered,
// where a CR LF counts as its LF alone. Points `text` at its bytes up to its
// LF (or all of them) and tells their number.
TextReader::Taken TextReader::Take(std::size_t size, const char** text,
                                   std::size_t* text_size) {
  const char* const from = buffer_ + pos_;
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
  // Nothing to move back while nothing has been read.
  if (moved_) os::SeekToStart(file_);
  at_end_ = has_error_ = content_ended_ = carry_cr_ = moved_ = false;
  pos_ = end_ = next_nul_ = 0;
}

bool TextWriter::Flush() {
  const bool stored = os::WriteAll(file_, buffer_, stored_);
  // What the system did not take is dropped either way.
  taken_ = stored_ = 0;
  if (!stored) has_error_ = true;
  return stored;
}

bool TextWriter::Place(const char* data, std::size_t size) {
  while (size > 0) {
    // The buffer goes to the file only when a byte arrives and finds it full.
    if (taken_ == kStreamBufferSize && !Flush()) return false;
    const std::size_t take = std::min(size, kStreamBufferSize - taken_);
    const char* in = data;
    const char* const end = data + take;
    char* out = buffer_ + stored_;
    while (in < end) {
      const char* lf = FindByte(in, end, '\n');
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
    stored_ = static_cast<std::size_t>(out - buffer_);
    taken_ += take;
    data += take;
    size -= take;
  }
  return true;
}

std::ptrdiff_t TextWriter::WriteLine(std::string_view text) {
  if (!open_) return -1;
  if (!Place(text.data(), text.size()) || !Place("\n", 1)) return -1;
  return static_cast<std::ptrdiff_t>(text.size()) + 1;
}

CopyEnd CopyLines(TextReader& input, TextWriter& output,
                  std::span<char> piece) {
  const std::size_t want = piece.size() - 1;
  for (;;) {
    // Lines that need neither a refill of the input nor a trip of the
    // output's buffer to the file are moved here; no system call happens
    // on the way, so the order of reads and writes stays that of the loop.
    if (input.open_ && !input.has_error_ && output.open_ &&
        input.pos_ < input.end_) {
      const char* p = input.buffer_ + input.pos_;
      const char* const end = input.buffer_ + input.end_;
      // Lines with a NUL take the general road, so find the next one (a
      // scan of the whole buffer, mostly once per refill).
      if (input.next_nul_ <= input.pos_) {
        const char* nul = FindByte(p, end, '\0');
        input.next_nul_ =
            nul ? static_cast<std::size_t>(nul - input.buffer_) : input.end_;
      }
      // A line with a NUL ends past it: only LFs before it are looked for.
      const Move moved = MoveLines(p, input.buffer_ + input.next_nul_,
                                   output.buffer_ + output.stored_,
                                   kStreamBufferSize - output.taken_, want);
      input.pos_ = static_cast<std::size_t>(moved.from - input.buffer_);
      output.stored_ = static_cast<std::size_t>(moved.to - output.buffer_);
      output.taken_ = kStreamBufferSize - moved.room;
      if (const char* lf = moved.lf_of_next) {
        // A whole line that sends the output's buffer to the file: the loop
        // would read it without a refill, so write it from where it is.
        const bool pair = lf > moved.from && lf[-1] == '\r';
        const std::string_view text(
            moved.from,
            static_cast<std::size_t>(lf - moved.from) - (pair ? 1 : 0));
        input.pos_ = static_cast<std::size_t>(lf + 1 - input.buffer_);
        if (output.WriteLine(text) < 0) return CopyEnd::kWriteFailed;
        continue;
      }
    }

    // Any other piece: one turn of the loop itself.
    const std::size_t got = input.ReadLine(piece.data(), piece.size());
    if (got == 0) return CopyEnd::kInputDone;
    std::size_t length = got;
    if (const void* nul = FindByte(piece.data(), '\0', got)) {
      length = static_cast<std::size_t>(static_cast<const char*>(nul) -
                                        piece.data());
    }
    if (length > 0 && piece[length - 1] == '\n') --length;
    if (output.WriteLine({piece.data(), length}) < 0) {
      return CopyEnd::kWriteFailed;
    }
  }
}

int OpenStreamWithRetry(TextReader& stream, const char* path) {
  os::FileHandle file;
  os::FileInfo info;
  if (stream.open_ ||
      RetryOpen([&] { return os::OpenForRead(path, &file, &info); }) != 0) {
    return -1;
  }
  stream.Attach(file, info);
  return 0;
}

int OpenStreamWithRetry(TextWriter& stream, const char* path,
                        const TextReader* distinct_from) {
  os::FileHandle file;
  os::FileInfo info;
  if (stream.open_ ||
      RetryOpen([&] { return os::OpenForWrite(path, &file, &info); }) != 0) {
    return -1;
  }
  // Emptying the file that is about to be read would lose it: compare the
  // files themselves, whatever names led to them, before anything is cut.
  if (distinct_from != nullptr && distinct_from->open_ &&
      distinct_from->info_.identified && info.identified &&
      distinct_from->info_.device == info.device &&
      distinct_from->info_.index == info.index) {
    os::Close(file);
    return -1;
  }
  if (info.kind == os::FileKind::kRegular && info.size > 0 &&
      !os::Truncate(file)) {
    os::Close(file);
    return -1;
  }
  stream.file_ = file;
  stream.open_ = true;
  stream.has_error_ = false;
  stream.taken_ = stream.stored_ = 0;
  return 0;
}

int CloseStream(TextReader& stream) {
  if (!stream.open_) return -1;
  stream.open_ = false;
  return os::Close(stream.file_) ? 0 : -1;
}

int CloseStream(TextWriter& stream) {
  if (!stream.open_) return -1;
  stream.open_ = false;
  const bool written = stream.taken_ == 0 || stream.Flush();
  const bool closed = os::Close(stream.file_);
  return written && closed ? 0 : -1;
}

}  // namespace quorl
