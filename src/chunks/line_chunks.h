// The copy's two walks over a read block, made a chunk of bytes at a time:
// one pass builds the masks of a chunk's LFs, CRs and NULs, and a chunk in
// which no line reaches a limit is taken whole, in a few instructions,
// without deciding line by line. Only a chunk where something happens (a
// NUL, a line that reaches the longest piece, the end of the room or of an
// output buffer) is walked line by line, as the plain loop would.
//
// Each path writes the same bytes for the same input: plain C++ (every
// build), SSE2 (every x86 build) and AVX2 (every x86 build, where the
// processor and the system have it). The best the processor has is chosen
// at the first block large enough to gain from it, the baseline (SSE2, or
// plain) taking the smaller ones; tests may choose another.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quorl::chunks {

// The bytes a chunk holds: one bit each in a word of the processor, 64 in a
// 64-bit build and 32 in a 32-bit one.
inline constexpr std::size_t kChunkSize = 8 * sizeof(std::uintptr_t);

// What a move may store past the 2 * room bytes its room can take as
// stored (an LF stored as CR LF): the kernels store chunks whole, and parts
// of them, ahead of the lines they move. Every buffer a move is given has
// this much more.
inline constexpr std::size_t kStoreSlack = kChunkSize;

enum class Path : std::uint8_t { kPlain, kSse2, kAvx2 };

// Whether this build on this processor can take `path`.
bool Available(Path path);

// The path taken now.
Path Current();

// For tests: take `path` from now on (it must be Available). Not for use
// while a copy runs in another thread.
void UseForTesting(Path path);

// What a processor answers to the two instructions that tell whether the
// AVX2 path may run: CPUID (the EAX, EBX, ECX and EDX of `leaf`, subleaf
// 0) and XGETBV 0 (XCR0). The choice asks the processor's own; tests give
// made-up answers.
struct Processor {
  void (*cpuid)(void* context, std::uint32_t leaf, std::uint32_t regs[4]);
  std::uint64_t (*xcr0)(void* context);
  void* context;
};

// Whether a processor that answers so has every instruction set the AVX2
// path is compiled for, and a system that saves the YMM registers whole.
// Asks each CPUID leaf once at most (the highest leaf of each range too),
// and XGETBV only where CPUID shows it. False in a build without the path.
bool Avx2Supported(const Processor& processor);

// For tests: forget the path chosen, and choose it again, when a block
// first asks, from the answers of `processor` (which must outlive its use),
// or of the processor itself where null. Not for use while a copy runs in
// another thread. Answers that claim AVX2 on a processor without it would
// let the path fault: give only answers that keep it off, or the real ones.
void ChooseAgainForTesting(const Processor* processor);

// Moving whole lines from an input block, where the bytes are as read (CR
// LF still a pair), to an output buffer that has `room` bytes as written
// left (an LF counts one byte, stored as CR LF).
struct Move {
  const char* from;  // the first byte not moved, where a line starts
  char* to;          // where the next stored byte goes
  std::size_t room;  // what is left of it
  // The LF of the line at `from` when only the room stopped it, else null.
  const char* lf_of_next;
  // Set when the line at `from` is longer than a piece and the room too
  // short for one: its next `want` bytes hold no LF, no NUL and no 0x1A,
  // and more of it follows them in [from, stop), so that they are the next
  // piece the reader would cut, whole.
  bool piece_next;
};

// Moves lines whole from [from, stop) while each has its LF there before
// any NUL or 0x1A (the reader may not have looked for the end of the
// content in the bytes it hands over: nothing from a 0x1A on moves, nor is
// told about), is no longer than `want` bytes as written (want > 0) and fits
// the room. Lines that end with CR LF are stored as they were read; an LF
// alone gets its CR. A line longer than a piece, of which more than `want`
// bytes are there, may be moved a piece at a time (each `want` bytes and a
// CR LF, as the reader cuts it) or left where it is. May store up to
// 2 * room + kStoreSlack bytes at `out`, past what it moved; reads nothing
// outside [from, stop).
Move MoveLines(const char* from, const char* stop, char* out, std::size_t room,
               std::size_t want);

// A run of lines that each end with CR LF and are no longer than a piece:
// their bytes as written are their bytes as read, so whole buffers of them
// can go to the file from the input's block.
struct Run {
  const char* end;  // where the first line not in the run starts
  // Where the last buffer that a byte of the run completes ends, or null;
  // `after` is what the run places past it (at least one byte as written).
  const char* boundary;
  std::size_t after;
};

// The run at `from`, before `stop` and any NUL or 0x1A, for an output buffer
// with `room` bytes as written left, in buffers of `buffer` bytes.
Run FindRun(const char* from, const char* stop, std::size_t room,
            std::size_t want, std::size_t buffer);

}  // namespace quorl::chunks
