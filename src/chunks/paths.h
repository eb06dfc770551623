// What the paths of line_chunks.h share inside the library: the chunk and
// its masks, how far past a chunk a kernel may read and store, each path's
// entry points, and the instruction sets the AVX2 path is compiled for.
#pragma once

#include <cstddef>
#include <cstdint>

#include "chunks/line_chunks.h"

// SSE2 wherever the build has it (every x86-64 build, and the 32-bit
// Windows build, made with -msse2); AVX2 in every x86 build of GCC or
// clang, compiled in a region of its own and reached only through the
// check of line_chunks.cpp.
#if defined(__SSE2__)
#define QUORL_CHUNKS_SSE2 1
#if (defined(__x86_64__) || defined(__i386__)) && \
    (defined(__GNUC__) || defined(__clang__))
#define QUORL_CHUNKS_AVX2 1
#endif
#endif

namespace quorl::chunks {

using Mask = std::uintptr_t;
constexpr std::ptrdiff_t kChunk = kChunkSize;
static_assert(kChunkSize == 8 * sizeof(Mask));

// How far past a chunk's end a kernel may read: a chunk is taken whole only
// where the block holds this much after it.
constexpr std::ptrdiff_t kReadAhead = kChunk;

// How far from where a chunk's first byte goes a kernel may store: the
// chunk as stored (at most 2 * kChunk bytes, when every byte is an LF that
// gets its CR) and kStoreSlack past it. A chunk is taken whole only when
// the lines so far and the chunk fit the room as read (reach <= room, so
// room >= kChunk); each byte moved before it took at most two of the
// output, so its stores end at most
//   2 * (room0 - room) + (reach - kChunk) + kStoreReach
//     <= 2 * room0 - room - kChunk + kStoreReach <= 2 * room0 + kStoreSlack
// past the move's start: the bound of MoveLines.
constexpr std::ptrdiff_t kStoreReach = 2 * kChunk + kStoreSlack;

// A chunk's LFs, CRs and stops: the bytes a walk stops at, NUL and 0x1A
// (where the reader has not yet looked for the end of the content, a walk
// must not move past one).
struct Masks {
  Mask lf;
  Mask cr;
  Mask stop;
};

// One path's MoveLines and FindRun.
struct Kernels {
  Path path;
  Move (*move)(const char*, const char*, char*, std::size_t, std::size_t);
  Run (*find)(const char*, const char*, std::size_t, std::size_t, std::size_t);
};

extern const Kernels kPlainKernels;  // line_chunks.cpp
#if defined(QUORL_CHUNKS_SSE2)
extern const Kernels kSse2Kernels;  // chunks/sse2.cpp
#endif
#if defined(QUORL_CHUNKS_AVX2)
extern const Kernels kAvx2Kernels;  // chunks/avx2.cpp
#endif

// The instruction sets the AVX2 path is compiled for, each with where CPUID
// shows it (leaf, register, bit): the target of chunks/avx2.cpp and
// the check that chooses the path are both made from this list. AVX2 brings
// AVX and the SSE sets before it; the bit instructions come from BMI1,
// BMI2, POPCNT and LZCNT (std::countl_zero: where LZCNT is missing, its
// bytes run as BSR and count otherwise).
#define QUORL_AVX2_FEATURES(X) \
  X("sse3", 1, kEcx, 0)        \
  X("ssse3", 1, kEcx, 9)       \
  X("sse4.1", 1, kEcx, 19)     \
  X("sse4.2", 1, kEcx, 20)     \
  X("popcnt", 1, kEcx, 23)     \
  X("avx", 1, kEcx, 28)        \
  X("avx2", 7, kEbx, 5)        \
  X("bmi", 7, kEbx, 3)         \
  X("bmi2", 7, kEbx, 8)        \
  X("lzcnt", 0x80000001, kEcx, 5)

// The region of the AVX2 path: every function defined between these two is
// compiled for the list's instruction sets.
#define QUORL_PRAGMA_TEXT(text) _Pragma(#text)
#define QUORL_PRAGMA(text) QUORL_PRAGMA_TEXT(text)
#if defined(__clang__)
#define QUORL_AVX2_TARGET_NAME(name, leaf, reg, bit) "," name
#define QUORL_AVX2_BEGIN                                                \
  QUORL_PRAGMA(clang attribute push(                                    \
      __attribute__((                                                   \
          target("sse2" QUORL_AVX2_FEATURES(QUORL_AVX2_TARGET_NAME)))), \
      apply_to = function))
#define QUORL_AVX2_END QUORL_PRAGMA(clang attribute pop)
#else
#define QUORL_AVX2_TARGET_NAME(name, leaf, reg, bit) , name
#define QUORL_AVX2_BEGIN         \
  QUORL_PRAGMA(GCC push_options) \
  QUORL_PRAGMA(GCC target("sse2" QUORL_AVX2_FEATURES(QUORL_AVX2_TARGET_NAME)))
#define QUORL_AVX2_END QUORL_PRAGMA(GCC pop_options)
#endif

}  // namespace quorl::chunks
