// The SSE2 path of line_chunks.h, for every x86 build: it does not take
// chunks whole, but finds each line's end with a 16-byte mask of LFs and
// stops, NUL and 0x1A (each 16 bytes looked at once however many lines end
// there) and stores a stretch of CR LF lines in one copy. Taking chunks whole
// made more instructions than it saved mispredicted branches without the bit
// instructions of AVX2 machines (18 % slower in the 32-bit DLL under Wine),
// and so did deciding lines one by one over chunk masks.
#include "chunks/paths.h"

#if defined(QUORL_CHUNKS_SSE2)
#include <emmintrin.h>

#include <algorithm>
#include <bit>
#include <cstring>

namespace quorl::chunks {
namespace sse2 {
namespace {

#include "chunks/lines.inc"

// The LFs and stops (NUL and 0x1A) of [from, stop) in order, then stop:
// found 16 bytes at a time. Reads nothing outside [from, stop).
class LineEnds {
 public:
  LineEnds(const char* from, const char* stop) : next_(from), stop_(stop) {}

  const char* Next() {
    while (found_ == 0) {
      if (stop_ - next_ < 16) {
        for (; next_ < stop_; ++next_) {
          if (*next_ == '\n' || *next_ == '\0' || *next_ == '\x1A') {
            return next_++;
          }
        }
        return stop_;
      }
      const __m128i bytes =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(next_));
      found_ = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(
          _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n')),
          _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_setzero_si128()),
                       _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\x1A'))))));
      base_ = next_;
      next_ += 16;
    }
    const char* at = base_ + std::countr_zero(found_);
    found_ &= found_ - 1;
    return at;
  }

 private:
  const char* next_;  // what is not yet looked at starts here
  const char* stop_;
  const char* base_ = nullptr;  // where the bits of found_ start
  unsigned found_ = 0;          // LFs and stops found there, not yet given
};

// Each line's end found alone; lines that end with CR LF are stored
// together, in one copy, and nothing is stored past what moves.
Mover MoveWholeLines(const char* from, const char* stop, char* out,
                     std::size_t room, std::size_t want) {
  Mover mover{from, out, room, want, nullptr, false, from};
  const char* run = from;  // [run, mover.from) is to be stored as it is
  LineEnds ends(from, stop);
  const char* end = stop;
  while ((end = ends.Next()) != stop && *end == '\n') {
    const bool pair = end > mover.from && end[-1] == '\r';
    const auto taken =
        static_cast<std::size_t>(end - mover.from) + (pair ? 0 : 1);
    if (taken > want) {
      mover.long_line = true;
      break;
    }
    if (taken > mover.room) {
      mover.lf_of_next = end;
      break;
    }
    mover.room -= taken;
    if (!pair) {
      const auto size = static_cast<std::size_t>(end - run);
      std::memcpy(mover.out, run, size);
      mover.out += size;
      *mover.out++ = '\r';
      *mover.out++ = '\n';
      run = end + 1;
    }
    mover.from = end + 1;
  }
  const auto size = static_cast<std::size_t>(mover.from - run);
  std::memcpy(mover.out, run, size);
  mover.out += size;
  mover.stored = mover.from;
  // Stopped by a NUL, a 0x1A or the end: more than a piece of the line
  // before it is a piece to move.
  if (!mover.long_line && mover.lf_of_next == nullptr) {
    mover.long_line = static_cast<std::size_t>(end - mover.from) > want;
  }
  return mover;
}

// A run stops at a NUL or a 0x1A as at a line that does not join it.
Run FindRun(const char* from, const char* stop, std::size_t room,
            std::size_t want, std::size_t buffer) {
  Runner runner{from, want, buffer, 0, room, nullptr, nullptr, 0, 0};
  LineEnds ends(from, stop);
  for (const char* end = nullptr;
       (end = ends.Next()) != stop && *end == '\n' && runner.Line(end);) {
  }
  return runner.Result();
}

}  // namespace
}  // namespace sse2

const Kernels kSse2Kernels{Path::kSse2, sse2::MoveLines, sse2::FindRun};

}  // namespace quorl::chunks
#endif
