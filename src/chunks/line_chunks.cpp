// The plain path of line_chunks.h, for any processor, and the choice among
// the paths this build has (chunks/sse2.cpp, chunks/avx2.cpp).
#include "chunks/line_chunks.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cassert>
#include <cstring>
#include <iterator>

#include "chunks/byte_search.h"
#include "chunks/paths.h"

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

#include "chunks/lines.inc"
#include "chunks/walk.inc"

}  // namespace
}  // namespace plain

const Kernels kPlainKernels{Path::kPlain, plain::MoveLines, plain::FindRun};

#if defined(QUORL_CHUNKS_AVX2)
namespace {

enum Register : std::uint8_t { kEax, kEbx, kEcx, kEdx };

struct Feature {
  std::uint32_t leaf;
  Register reg;
  unsigned bit;
};

#define QUORL_AVX2_FEATURE(name, leaf, reg, bit) {leaf, reg, bit},
constexpr Feature kAvx2Features[] = {QUORL_AVX2_FEATURES(QUORL_AVX2_FEATURE)};
#undef QUORL_AVX2_FEATURE

// The system saves the YMM registers with the rest only where it has
// turned XSAVE on (OSXSAVE) and XCR0 holds the SSE and AVX state bits.
constexpr Feature kOsxsave{1, kEcx, 27};
constexpr std::uint64_t kXcr0SseAndAvx = 6;

// The leaves the check may ask: those of the list and OSXSAVE's, and the
// highest leaf of each range.
constexpr std::size_t kMostLeaves = std::size(kAvx2Features) + 3;

// CPUID's answers, each leaf asked of the processor once.
class Leaves {
 public:
  explicit Leaves(const Processor& processor) : processor_(processor) {}

  // The registers of `leaf`, or null where the processor has no such leaf:
  // one past the highest of its range answers as some other leaf does.
  const std::uint32_t* Of(std::uint32_t leaf) {
    const std::uint32_t range = leaf & 0x80000000u;
    if (leaf != range) {
      const std::uint32_t* highest = Of(range);
      if (highest == nullptr || highest[kEax] < leaf) return nullptr;
    }
    for (std::size_t i = 0; i < count_; ++i) {
      if (asked_[i].leaf == leaf) return asked_[i].regs;
    }
    if (count_ == kMostLeaves) return nullptr;
    Asked& asked = asked_[count_++];
    asked.leaf = leaf;
    processor_.cpuid(processor_.context, leaf, asked.regs);
    return asked.regs;
  }

  bool Has(const Feature& feature) {
    const std::uint32_t* regs = Of(feature.leaf);
    return regs != nullptr && (regs[feature.reg] >> feature.bit & 1) != 0;
  }

 private:
  struct Asked {
    std::uint32_t leaf;
    std::uint32_t regs[4];
  };
  const Processor& processor_;
  Asked asked_[kMostLeaves];
  std::size_t count_ = 0;
};

// Every x86 processor that runs SSE2 code has CPUID, so the instruction
// needs no test of its own, not even in the 32-bit build.
void OwnCpuid(void*, std::uint32_t leaf, std::uint32_t regs[4]) {
  unsigned eax, ebx, ecx, edx;
  __cpuid_count(leaf, 0, eax, ebx, ecx, edx);
  regs[kEax] = eax;
  regs[kEbx] = ebx;
  regs[kEcx] = ecx;
  regs[kEdx] = edx;
}

std::uint64_t OwnXcr0(void*) {
  std::uint32_t low, high;
  __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return std::uint64_t{high} << 32 | low;
}

// The processor's answer, found once per process: every thread that finds
// it finds the same. Tests may give other answers (ChooseAgainForTesting).
enum class Known : std::uint8_t { kNotYet, kNo, kYes };
std::atomic<Known> avx2_known{Known::kNotYet};
constexpr Processor kOwnProcessor{OwnCpuid, OwnXcr0, nullptr};
std::atomic<const Processor*> processor{&kOwnProcessor};

bool HasAvx2() {
  Known known = avx2_known.load(std::memory_order_relaxed);
  if (known == Known::kNotYet) {
    known = Avx2Supported(*processor.load(std::memory_order_relaxed))
                ? Known::kYes
                : Known::kNo;
    avx2_known.store(known, std::memory_order_relaxed);
  }
  return known == Known::kYes;
}

}  // namespace

bool Avx2Supported(const Processor& processor) {
  Leaves leaves(processor);
  for (const Feature& feature : kAvx2Features) {
    if (!leaves.Has(feature)) return false;
  }
  return leaves.Has(kOsxsave) &&
         (processor.xcr0(processor.context) & kXcr0SseAndAvx) == kXcr0SseAndAvx;
}
#else
bool Avx2Supported(const Processor&) { return false; }
#endif

namespace {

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

// Chosen at the first block large enough (or by Current); every thread
// that chooses chooses the same.
std::atomic<const Kernels*> chosen{nullptr};

const Kernels& Chosen() {
  const Kernels* kernels = chosen.load(std::memory_order_relaxed);
  if (kernels == nullptr) {
    kernels = Best();
    chosen.store(kernels, std::memory_order_relaxed);
  }
  return *kernels;
}

// What every processor of this build has: SSE2 on x86-64 and in the
// Windows builds, else the plain path.
#if defined(QUORL_CHUNKS_SSE2)
const Kernels& kBaseline = kSse2Kernels;
#else
const Kernels& kBaseline = kPlainKernels;
#endif

// The smallest block for which the best path is looked for. The look asks
// CPUID five times, and in a virtual machine each one leaves for the
// hypervisor (about 1 to 3 us): more than a faster path gains on a file of
// a few KiB, which the baseline moves in microseconds. So a call on such a
// file asks nothing, and a process that only edits small files never
// chooses; a large file's first block (256 KiB) chooses.
constexpr std::ptrdiff_t kChooseAt = std::ptrdiff_t{64} << 10;

const Kernels& KernelsFor(const char* from, const char* stop) {
  if (const Kernels* kernels = chosen.load(std::memory_order_relaxed)) {
    return *kernels;
  }
  return stop - from < kChooseAt ? kBaseline : Chosen();
}

}  // namespace

bool Available(Path path) { return KernelsOf(path) != nullptr; }

Path Current() { return Chosen().path; }

void UseForTesting(Path path) {
  if (const Kernels* kernels = KernelsOf(path)) {
    chosen.store(kernels, std::memory_order_relaxed);
  }
}

void ChooseAgainForTesting(const Processor* answers) {
#if defined(QUORL_CHUNKS_AVX2)
  processor.store(answers != nullptr ? answers : &kOwnProcessor,
                  std::memory_order_relaxed);
  avx2_known.store(Known::kNotYet, std::memory_order_relaxed);
#else
  static_cast<void>(answers);
#endif
  chosen.store(nullptr, std::memory_order_relaxed);
}

Move MoveLines(const char* from, const char* stop, char* out, std::size_t room,
               std::size_t want) {
  // A piece of no bytes would have no end: the walks cut pieces of `want`.
  assert(want > 0);
  return KernelsFor(from, stop).move(from, stop, out, room, want);
}

Run FindRun(const char* from, const char* stop, std::size_t room,
            std::size_t want, std::size_t buffer) {
  assert(want > 0 && buffer > 0);
  return KernelsFor(from, stop).find(from, stop, room, want, buffer);
}

}  // namespace quorl::chunks
