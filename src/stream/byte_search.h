// Finding bytes in the streams' buffers: the byte search every stream uses,
// and the walk over a block's line feeds that the copy makes.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace quorl::bytes {

#if defined(__SSE2__)
using Bytes16 = char __attribute__((vector_size(16)));

// Bit i is set when p[i] is `c`.
inline unsigned Match16(const char* p, char c) {
  Bytes16 bytes;
  std::memcpy(&bytes, p, sizeof bytes);
  const Bytes16 hit = bytes == c;
  return static_cast<std::uint16_t>(__builtin_ia32_pmovmskb128(hit));
}

// Bit i is set when p[i] is `c`, for 64 bytes.
inline std::uint64_t Match64(const char* p, char c) {
  std::uint64_t mask = 0;
  for (int k = 0; k < 4; ++k) {
    mask |= std::uint64_t{Match16(p + 16 * k, c)} << (16 * k);
  }
  return mask;
}

// The bytes looked at together, one bit each in a word of the processor:
// 64 in a 64-bit build, 32 in a 32-bit one, where a 64-bit mask would take
// two registers and twice the instructions.
using ChunkMask = std::uintptr_t;
inline constexpr int kChunk = 8 * sizeof(ChunkMask);

// Bit i is set when p[i] is `c`, for kChunk bytes.
inline ChunkMask MatchChunk(const char* p, char c) {
  ChunkMask mask = 0;
  for (int k = 0; k < kChunk / 16; ++k) {
    mask |= ChunkMask{Match16(p + 16 * k, c)} << (16 * k);
  }
  return mask;
}
#endif

// The first `c` in [from, to), or null. The GNU C library's memchr is
// quicker than anything here, but the msvcrt.dll of Wine looks at one byte
// at a time, and under Wine that was over half of an edit's time. So the
// Windows build (SSE2 on both Windows architectures) searches for itself,
// 16 bytes at a time.
inline const char* FindByte(const char* from, const char* to, char c) {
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
inline const void* FindByte(const void* data, char c, std::size_t size) {
  const char* const from = static_cast<const char*>(data);
  return FindByte(from, from + size, c);
}

// Where [from, to) first holds `stop` (or `to`), and where it first holds
// `mark` before that (or that same place): the end of a read's content and
// its first NUL, found together. The Windows build looks at each byte once
// for both, 64 bytes at a time; the GNU C library's memchr is quicker at
// one byte than that is at two, so there it is asked twice, the second
// time only up to the stop.
struct StopAndMark {
  const char* stop;
  const char* mark;
};

inline StopAndMark FindStopAndMark(const char* from, const char* to, char stop,
                                   char mark) {
#if defined(_WIN32) && defined(__SSE2__)
  const char* found_mark = nullptr;
  for (; to - from >= 64; from += 64) {
    Bytes16 any = {};
    for (int k = 0; k < 4; ++k) {
      Bytes16 bytes;
      std::memcpy(&bytes, from + 16 * k, sizeof bytes);
      any |= (bytes == stop) | (bytes == mark);
    }
    if (__builtin_ia32_pmovmskb128(any) == 0) continue;
    const std::uint64_t stops = Match64(from, stop);
    if (found_mark == nullptr) {
      std::uint64_t marks = Match64(from, mark);
      // Only a mark before the stop counts.
      if (stops != 0) marks &= (stops & -stops) - 1;
      if (marks != 0) found_mark = from + std::countr_zero(marks);
    }
    if (stops != 0) {
      const char* at = from + std::countr_zero(stops);
      return {at, found_mark ? found_mark : at};
    }
  }
  for (; from < to; ++from) {
    if (*from == mark && found_mark == nullptr) found_mark = from;
    if (*from == stop) return {from, found_mark ? found_mark : from};
  }
  return {to, found_mark ? found_mark : to};
#else
  const char* at = FindByte(from, to, stop);
  if (at == nullptr) at = to;
  const char* first = FindByte(from, at, mark);
  return {at, first ? first : at};
#endif
}

// The LFs of data[from, to), in order. Where the processor has SSE2 they
// are found a chunk at a time, so a short line costs a few instructions
// rather than a call of FindByte; the last bytes go to FindByte all the
// same.
class LineFeeds {
 public:
  LineFeeds(const char* from, const char* to) : next_(from), to_(to) {}

  const char* Next() {
#if defined(__SSE2__)
    while (mask_ == 0) {
      if (to_ - next_ < kChunk) return NextBySearch();
      mask_ = MatchChunk(next_, '\n');
      base_ = next_;
      next_ += kChunk;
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
  const char* base_ = nullptr;  // where the bits of mask_ start
  ChunkMask mask_ = 0;          // LFs found there and not yet given
#endif

  const char* NextBySearch() {
    const char* lf = FindByte(next_, to_, '\n');
    next_ = lf ? lf + 1 : to_;
    return lf;
  }

  const char* next_;  // what is not yet looked at starts here
  const char* to_;
};

}  // namespace quorl::bytes
