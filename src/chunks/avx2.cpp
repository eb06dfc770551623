// The AVX2 path of line_chunks.h: 32 bytes at a time, and the bit
// instructions of the same processors. Everything defined here is compiled
// for the instruction sets of QUORL_AVX2_FEATURES and reached only through
// line_chunks.cpp, once CPUID and XGETBV have shown them all. A unit of its
// own, so that its build can tell the assembler to encode every aligned
// vector move as an unaligned one: MinGW's compiler keeps the stack 16-byte
// aligned at most and may spill a 32-byte register with an aligned move.
#include "chunks/paths.h"

#if defined(QUORL_CHUNKS_AVX2)
#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cstring>

#include "chunks/byte_search.h"

QUORL_AVX2_BEGIN
namespace quorl::chunks {
namespace avx2 {
namespace {

// One bit for each byte of `flags` that is all ones.
inline Mask Ones(__m256i flags) {
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(flags));
}

inline Mask Bits(__m256i bytes, __m256i c) {
  return Ones(_mm256_cmpeq_epi8(bytes, c));
}

// The masks of 32 bytes of a chunk, put in place for the k-th 32.
inline void AddMasks(Masks& masks, __m256i bytes, std::ptrdiff_t k) {
  const __m256i lf = _mm256_set1_epi8('\n');
  const __m256i cr = _mm256_set1_epi8('\r');
  const __m256i nul = _mm256_setzero_si256();
  const __m256i end = _mm256_set1_epi8('\x1A');
  masks.lf |= Bits(bytes, lf) << (32 * k);
  masks.cr |= Bits(bytes, cr) << (32 * k);
  masks.stop |= Ones(_mm256_or_si256(_mm256_cmpeq_epi8(bytes, nul),
                                     _mm256_cmpeq_epi8(bytes, end)))
                << (32 * k);
}

inline __m256i Load(const char* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// A chunk as scanned for a move: its masks and its bytes, which the store
// of a whole chunk takes from the registers they were compared in.
struct Scanned : Masks {
  __m256i bytes[kChunk / 32];
};

inline Scanned Scan(const char* p) {
  Scanned scanned;
  scanned.lf = scanned.cr = scanned.stop = 0;
  for (std::ptrdiff_t k = 0; k < kChunk / 32; ++k) {
    scanned.bytes[k] = Load(p + 32 * k);
    AddMasks(scanned, scanned.bytes[k], k);
  }
  return scanned;
}

// The masks alone, for a run: nothing keeps the bytes.
inline Masks ScanMasks(const char* p) {
  Masks masks{0, 0, 0};
  for (std::ptrdiff_t k = 0; k < kChunk / 32; ++k) {
    AddMasks(masks, Load(p + 32 * k), k);
  }
  return masks;
}

inline bool JoinsRun(const char* p, Mask& lfs) {
  lfs = 0;
  __m256i apart = _mm256_setzero_si256();
  for (std::ptrdiff_t k = 0; k < kChunk / 32; ++k) {
    const __m256i bytes = Load(p + 32 * k);
    const __m256i lf = _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('\n'));
    const __m256i cr_before =
        _mm256_cmpeq_epi8(Load(p + 32 * k - 1), _mm256_set1_epi8('\r'));
    apart = _mm256_or_si256(
        apart, _mm256_or_si256(
                   _mm256_andnot_si256(cr_before, lf),
                   _mm256_or_si256(
                       _mm256_cmpeq_epi8(bytes, _mm256_setzero_si256()),
                       _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('\x1A')))));
    lfs |= Ones(lf) << (32 * k);
  }
  return _mm256_testz_si256(apart, apart) != 0;
}

// A chunk's bytes stored at `to`, 32 at a time.
inline void StoreChunk(char* to, const __m256i* bytes) {
  for (std::ptrdiff_t k = 0; k < kChunk / 32; ++k) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + 32 * k), bytes[k]);
  }
}

// The chunk at `p` stored at `to`, 32 bytes at a time.
inline void CopyChunk(char* to, const char* p) {
  __m256i bytes[kChunk / 32];
  for (std::ptrdiff_t k = 0; k < kChunk / 32; ++k) {
    bytes[k] = Load(p + 32 * k);
  }
  StoreChunk(to, bytes);
}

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
inline void StoreExpanded(char* to, const char* p, const Scanned& scanned,
                          Mask lone) {
  if ((lone & (lone - 1)) == 0) {
    // One lone LF or none (then its place is just past the chunk), the most
    // that lines of usual lengths give a chunk: two stores and the CR,
    // which read a chunk from up to kChunk bytes in and store it up to
    // kChunk + 1 bytes in.
    const int lf = std::countr_zero(lone);
    StoreChunk(to, scanned.bytes);
    to[lf] = '\r';
    CopyChunk(to + lf + 1, p + lf);
    return;
  }
  // Each 16-byte store lands 8 bytes and their CRs further on.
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
static_assert(kChunk <= kReadAhead);
static_assert(kChunk + 1 + kChunk <= kStoreReach);
static_assert((kChunk - 8) + (kChunk - 8) + 16 <= kStoreReach);

inline void StoreWhole(char* to, const char*, const Scanned& scanned) {
  StoreChunk(to, scanned.bytes);
}

// In a long line a chunk with no LF is stored alone, without the second
// store of one with an LF.
constexpr bool kKeepLongBranch = true;

#include "chunks/lines.inc"
#include "chunks/walk.inc"

}  // namespace
}  // namespace avx2
}  // namespace quorl::chunks
QUORL_AVX2_END

namespace quorl::chunks {
// In the 32-bit build too: there, with the run's whole chunks in a loop of
// their own (JoinWhole) and tested against the bytes before them, the DLL
// took 1.11 and 1.15 x the time of a copy with its reads and writes under
// Wine in two runs (bench/run_wine.sh, inside the process), where the SSE2
// path took 1.25 x and runs found line by line 1.26 x.
const Kernels kAvx2Kernels{Path::kAvx2, avx2::MoveLines, avx2::FindRun};
}  // namespace quorl::chunks
#endif
