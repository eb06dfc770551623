// The chunk kernels of line_chunks.h, one per path, side by side: each
// builds the masks of one chunk, and the walks (line_chunks_walk.inc) are
// compiled once for each, with that path's instructions.
#include "stream/line_chunks.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>

#include "stream/byte_search.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// AVX2 only where the compiler can keep 32-byte vectors on the stack
// aligned: the MinGW compiler cannot (it aligns the stack to 16 bytes at
// most and may spill a ymm register with an aligned store), so Windows
// builds stay with SSE2, which both Windows architectures have.
#if defined(__x86_64__) && !defined(_WIN32) && \
    (defined(__GNUC__) || defined(__clang__))
#define QUORL_CHUNKS_AVX2 1
#include <immintrin.h>
#endif

namespace quorl::chunks {
namespace {

// The bytes looked at together, one bit each in a word of the processor:
// 64 in a 64-bit build, 32 in a 32-bit one, where a 64-bit mask would take
// two registers and twice the instructions.
using Mask = std::uintptr_t;
constexpr std::ptrdiff_t kChunk = 8 * sizeof(Mask);
// How far a move reads and stores ahead of a chunk's end.
constexpr std::ptrdiff_t kAhead = kChunk;

struct Masks {
  Mask lf;
  Mask cr;
  Mask nul;
};

// Stores the chunk at `p` with a CR before each LF of `lone`, a part at a
// time: each part from an LF on is stored a whole chunk long, and the next
// part stores over what is past its end.
inline void StoreByParts(char* to, const char* p, Mask lone) {
  const char* part = p;
  for (; lone != 0; lone &= lone - 1) {
    const char* lf = p + std::countr_zero(lone);
    std::memcpy(to, part, kChunk);
    to += lf - part;
    *to++ = '\r';
    part = lf;
  }
  std::memcpy(to, part, kChunk);
}

}  // namespace

// The plain path, for any processor: a byte at a time.
namespace plain {
namespace {

inline Masks Scan(const char* p) {
  Masks masks{0, 0, 0};
  for (std::ptrdiff_t i = 0; i < kChunk; ++i) {
    const Mask bit = Mask{1} << i;
    masks.lf |= p[i] == '\n' ? bit : 0;
    masks.cr |= p[i] == '\r' ? bit : 0;
    masks.nul |= p[i] == '\0' ? bit : 0;
  }
  return masks;
}

constexpr bool kWholeChunks = true;

inline void StoreExpanded(char* to, const char* p, Mask lone) {
  StoreByParts(to, p, lone);
}

// Not taken: chunks are taken whole on this path.
class LineEnds {
 public:
  LineEnds(const char*, const char* stop) : stop_(stop) {}
  const char* Next() { return stop_; }

 private:
  const char* stop_;
};

#include "stream/line_chunks_walk.inc"

}  // namespace
}  // namespace plain

#if defined(__SSE2__)
// SSE2: 16 bytes at a time.
namespace sse2 {
namespace {

// Bit i is set when byte i of `bytes` is that of `c`.
inline Mask Bits(__m128i bytes, __m128i c) {
  return static_cast<std::uint16_t>(
      _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, c)));
}

inline Masks Scan(const char* p) {
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i nul = _mm_setzero_si128();
  Masks masks{0, 0, 0};
  for (std::ptrdiff_t k = 0; k < kChunk / 16; ++k) {
    const __m128i bytes =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    masks.lf |= Bits(bytes, lf) << (16 * k);
    masks.cr |= Bits(bytes, cr) << (16 * k);
    masks.nul |= Bits(bytes, nul) << (16 * k);
  }
  return masks;
}

// The LFs and NULs of [from, stop) in order, then stop: found 16 bytes at
// a time, each 16 looked at once however many lines end there.
class LineEnds {
 public:
  LineEnds(const char* from, const char* stop) : next_(from), stop_(stop) {}

  const char* Next() {
    while (found_ == 0) {
      if (stop_ - next_ < 16) {
        for (; next_ < stop_; ++next_) {
          if (*next_ == '\n' || *next_ == '\0') return next_++;
        }
        return stop_;
      }
      const __m128i bytes =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(next_));
      found_ = static_cast<unsigned>(_mm_movemask_epi8(
          _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n')),
                       _mm_cmpeq_epi8(bytes, _mm_setzero_si128()))));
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
  unsigned found_ = 0;          // LFs and NULs found there, not yet given
};

// Lines are decided one by one here, each end found by LineEnds: taking
// chunks whole made more instructions than it saved mispredicted branches
// without the bit instructions of AVX2 machines (18 % slower in the 32-bit
// DLL under Wine), and so did deciding lines one by one over chunk masks.
constexpr bool kWholeChunks = false;

inline void StoreExpanded(char* to, const char* p, Mask lone) {
  StoreByParts(to, p, lone);
}

#include "stream/line_chunks_walk.inc"

}  // namespace
}  // namespace sse2
#endif

#if defined(QUORL_CHUNKS_AVX2)
// AVX2: 32 bytes at a time, and the bit instructions of the same
// processors. Everything in this namespace is compiled for them.
#if defined(__clang__)
#pragma clang attribute push(                              \
    __attribute__((target("avx2,bmi,bmi2,popcnt,lzcnt"))), \
    apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,bmi,bmi2,popcnt,lzcnt")
#endif
namespace avx2 {
namespace {

inline Mask Bits(__m256i bytes, __m256i c) {
  return static_cast<std::uint32_t>(
      _mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, c)));
}

inline Masks Scan(const char* p) {
  const __m256i lf = _mm256_set1_epi8('\n');
  const __m256i cr = _mm256_set1_epi8('\r');
  const __m256i nul = _mm256_setzero_si256();
  Masks masks{0, 0, 0};
  for (std::ptrdiff_t k = 0; k < kChunk / 32; ++k) {
    const __m256i bytes =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * k));
    masks.lf |= Bits(bytes, lf) << (32 * k);
    masks.cr |= Bits(bytes, cr) << (32 * k);
    masks.nul |= Bits(bytes, nul) << (32 * k);
  }
  return masks;
}

constexpr bool kWholeChunks = true;

// How 8 bytes and the CRs they need are stored as up to 16: for each mask
// of the 8 bytes' lone LFs, the byte that goes to each place, where byte 8
// is a CR.
struct Expansions {
  alignas(16) std::uint8_t order[256][16];
};

constexpr Expansions MakeExpansions() {
  Expansions table{};
  for (unsigned lones = 0; lones < 256; ++lones) {
    unsigned place = 0;
    for (std::uint8_t byte = 0; byte < 8; ++byte) {
      if ((lones >> byte & 1) != 0) table.order[lones][place++] = 8;
      table.order[lones][place++] = byte;
    }
    // Past them a NUL, which what is stored next stores over.
    while (place < 16) table.order[lones][place++] = 0x80;
  }
  return table;
}

constexpr Expansions kExpansions = MakeExpansions();

// Without a loop over the LFs, whose turns change from chunk to chunk and
// would be foreseen wrongly as often: 8 bytes at a time, each shuffled into
// its place with their CRs.
inline void StoreExpanded(char* to, const char* p, Mask lone) {
  if ((lone & (lone - 1)) == 0) {
    // One lone LF or none (then its place is past the chunk), the most
    // that lines of usual lengths give a chunk: two stores and the CR.
    const int lf = std::countr_zero(lone);
    std::memcpy(to, p, kChunk);
    to[lf] = '\r';
    std::memcpy(to + lf + 1, p + lf, kChunk);
    return;
  }
  const __m128i crs = _mm_set_epi64x(0x0d0d0d0d0d0d0d0d, 0);
  for (std::ptrdiff_t k = 0; k < kChunk / 8; ++k) {
    const auto lones = static_cast<unsigned>(lone >> (8 * k)) & 0xff;
    const __m128i bytes = _mm_or_si128(
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 8 * k)), crs);
    const __m128i order = _mm_load_si128(
        reinterpret_cast<const __m128i*>(kExpansions.order[lones]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to),
                     _mm_shuffle_epi8(bytes, order));
    to += 8 + std::popcount(lones);
  }
}

// Not taken: chunks are taken whole on this path.
class LineEnds {
 public:
  LineEnds(const char*, const char* stop) : stop_(stop) {}
  const char* Next() { return stop_; }

 private:
  const char* stop_;
};

#include "stream/line_chunks_walk.inc"

}  // namespace
}  // namespace avx2
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif

namespace {

struct Kernels {
  Path path;
  Move (*move)(const char*, const char*, char*, std::size_t, std::size_t);
  Run (*find)(const char*, const char*, std::size_t, std::size_t, std::size_t);
};

constexpr Kernels kPlain{Path::kPlain, plain::MoveLines, plain::FindRun};
#if defined(__SSE2__)
constexpr Kernels kSse2{Path::kSse2, sse2::MoveLines, sse2::FindRun};
#endif
#if defined(QUORL_CHUNKS_AVX2)
constexpr Kernels kAvx2{Path::kAvx2, avx2::MoveLines, avx2::FindRun};
#endif

const Kernels* KernelsOf(Path path) {
  switch (path) {
    case Path::kPlain:
      return &kPlain;
    case Path::kSse2:
#if defined(__SSE2__)
      return &kSse2;
#else
      return nullptr;
#endif
    case Path::kAvx2:
#if defined(QUORL_CHUNKS_AVX2)
      __builtin_cpu_init();
      return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
                     __builtin_cpu_supports("bmi2") &&
                     __builtin_cpu_supports("popcnt")
                 ? &kAvx2
                 : nullptr;
#else
      return nullptr;
#endif
  }
  return nullptr;
}

const Kernels* Best() {
  for (Path path : {Path::kAvx2, Path::kSse2}) {
    if (const Kernels* kernels = KernelsOf(path)) return kernels;
  }
  return &kPlain;
}

// Chosen at the first call; every thread that chooses chooses the same.
std::atomic<const Kernels*> chosen{nullptr};

const Kernels& Chosen() {
  const Kernels* kernels = chosen.load(std::memory_order_relaxed);
  if (kernels == nullptr) {
    kernels = Best();
    chosen.store(kernels, std::memory_order_relaxed);
  }
  return *kernels;
}

}  // namespace

bool Available(Path path) { return KernelsOf(path) != nullptr; }

Path Current() { return Chosen().path; }

void UseForTesting(Path path) {
  if (const Kernels* kernels = KernelsOf(path)) {
    chosen.store(kernels, std::memory_order_relaxed);
  }
}

Move MoveLines(const char* from, const char* stop, char* out, std::size_t room,
               std::size_t want) {
  return Chosen().move(from, stop, out, room, want);
}

Run FindRun(const char* from, const char* stop, std::size_t room,
            std::size_t want, std::size_t buffer) {
  return Chosen().find(from, stop, room, want, buffer);
}

}  // namespace quorl::chunks
