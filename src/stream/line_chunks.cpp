// The plain path of line_chunks.h, for any processor, and the choice among
// the paths this build has (line_chunks_sse2.cpp, line_chunks_avx2.cpp).
#include "stream/line_chunks.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cassert>
#include <cstring>

#include "stream/byte_search.h"
#include "stream/line_chunks_paths.h"

#if defined(QUORL_CHUNKS_AVX2)
#include <cpuid.h>
#endif

namespace quorl::chunks {

// The plain path: a byte at a time.
namespace plain {
namespace {

using Scanned = Masks;

inline Masks Scan(const char* p) {
  Masks masks{0, 0, 0};
  for (std::ptrdiff_t i = 0; i < kChunk; ++i) {
    const Mask bit = Mask{1} << i;
    masks.lf |= p[i] == '\n' ? bit : 0;
    masks.cr |= p[i] == '\r' ? bit : 0;
    masks.stop |= p[i] == '\0' || p[i] == '\x1A' ? bit : 0;
  }
  return masks;
}

// Stores the chunk at `p` with a CR before each LF of `lone`, a part at a
// time: each part from an LF on is stored a whole chunk long, and the next
// part stores over what is past its end. The last part starts at most
// kChunk - 1 bytes into the chunk and after a CR for each lone LF, and
// reads and stores a chunk from there.
inline void StoreExpanded(char* to, const char* p, const Scanned&, Mask lone) {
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
static_assert(kChunk - 1 <= kReadAhead);
static_assert((kChunk - 1) + kChunk + kChunk <= kStoreReach);

inline Masks ScanMasks(const char* p) { return Scan(p); }

inline bool JoinsRun(const char* p, Mask& lfs) {
  lfs = 0;
  bool joins = true;
  for (std::ptrdiff_t i = 0; i < kChunk; ++i) {
    const bool lf = p[i] == '\n';
    lfs |= lf ? Mask{1} << i : 0;
    joins &= !(lf && p[i - 1] != '\r') && p[i] != '\0' && p[i] != '\x1A';
  }
  return joins;
}

inline void StoreWhole(char* to, const char* p, const Scanned&) {
  std::memcpy(to, p, kChunk);
}

// A chunk with no LF takes the loop above once either way.
constexpr bool kKeepLongBranch = false;

#include "stream/line_chunks_lines.inc"
#include "stream/line_chunks_walk.inc"

}  // namespace
}  // namespace plain

const Kernels kPlainKernels{Path::kPlain, plain::MoveLines, plain::FindRun};

namespace {

#if defined(QUORL_CHUNKS_AVX2)
enum Register : std::uint8_t { kEax, kEbx, kEcx, kEdx };

struct Feature {
  unsigned leaf;
  Register reg;
  unsigned bit;
};

#define QUORL_AVX2_FEATURE(name, leaf, reg, bit) {leaf, reg, bit},
constexpr Feature kAvx2Features[] = {QUORL_AVX2_FEATURES(QUORL_AVX2_FEATURE)};
#undef QUORL_AVX2_FEATURE

// Whether the processor has every instruction set the AVX2 path is compiled
// for, and the system saves the upper halves of the YMM registers with the
// rest (OSXSAVE, then XCR0's SSE and AVX state bits), as a program's code
// may assume only then.
bool HasAvx2() {
  for (const Feature& feature : kAvx2Features) {
    unsigned regs[4];
    if (__get_cpuid_count(feature.leaf, 0, &regs[kEax], &regs[kEbx],
                          &regs[kEcx], &regs[kEdx]) == 0 ||
        (regs[feature.reg] >> feature.bit & 1) == 0) {
      return false;
    }
  }
  unsigned eax, ebx, ecx, edx;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0 || (ecx >> 27 & 1) == 0) {
    return false;
  }
  unsigned xcr0_low, xcr0_high;
  __asm__ volatile("xgetbv" : "=a"(xcr0_low), "=d"(xcr0_high) : "c"(0));
  return (xcr0_low & 6) == 6;
}
#endif

const Kernels* KernelsOf(Path path) {
  switch (path) {
    case Path::kPlain:
      return &kPlainKernels;
    case Path::kSse2:
#if defined(QUORL_CHUNKS_SSE2)
      return &kSse2Kernels;
#else
      return nullptr;
#endif
    case Path::kAvx2:
#if defined(QUORL_CHUNKS_AVX2)
      return HasAvx2() ? &kAvx2Kernels : nullptr;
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
  return &kPlainKernels;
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
  // A piece of no bytes would have no end: the walks cut pieces of `want`.
  assert(want > 0);
  return Chosen().move(from, stop, out, room, want);
}

Run FindRun(const char* from, const char* stop, std::size_t room,
            std::size_t want, std::size_t buffer) {
  assert(want > 0 && buffer > 0);
  return Chosen().find(from, stop, room, want, buffer);
}

}  // namespace quorl::chunks
