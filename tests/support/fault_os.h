// The fault-injecting os layer: the library's own os layer for the platform
// with every system call it makes counted, and the chosen ones failed. Link
// quorl_fault_os in place of quorl_os to use it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quorl::testing::fault {

// The system calls the os layers make, each kind named by what it does;
// CallName gives the platform's own name. A kind the platform's layer does
// not use is never counted.
enum class Call : std::uint8_t {
  kOpen,            // open, CreateFileW
  kFileType,        // GetFileType (on POSIX the type comes with the identity)
  kIdentity,        // fstat, NtQueryInformationFile: a step of its own
                    // although it happens inside an open
  kTruncate,        // ftruncate, SetEndOfFile
  kRead,            // read, ReadFile
  kWrite,           // write, WriteFile
  kSeek,            // lseek, SetFilePointerEx (a rewind)
  kClose,           // close, CloseHandle
  kTakeScratch,     // mmap, VirtualAlloc: memory for a large copy
  kReleaseScratch,  // munmap, VirtualFree
};
inline constexpr int kCallKinds = 10;

const char* CallName(Call call);

enum class Effect : std::uint8_t {
  kError,    // the call fails with `error` and does nothing (a close still
             // releases the file, as both systems do)
  kShort,    // a read or write that moves only half of what was asked
  kNothing,  // a write that stores nothing and reports no error
  kEnd,      // a read that reports the end of the file (0 bytes) and
             // reads nothing, as when another program is still appending
};

struct Fault {
  Call call;
  int nth;  // which call of that kind is hit, counting from 1 since Arm
  Effect effect = Effect::kError;
  int error = 0;  // for kError: an errno value, or a Win32 error code
  int times = 1;  // how many calls in a row are hit, from the nth on
  // For kShort: at most this many bytes move; 0 for half of what was asked.
  std::size_t most = 0;
};

// Starts a run: forgets earlier calls and files, and arms `faults`.
void Arm(std::span<const Fault> faults);

// Calls of `call` since Arm, and how many of all calls were hit.
int Calls(Call call);
int Fired();

// Which read since Arm was the first to report the end of the file (0
// bytes), counting from 1; 0 when none did.
int EndOfFileRead();

// A read or a write as the layer asked it of the system: where in memory,
// at which file offset (-1 where the file has none), how many bytes. A
// gathering write is one transfer per piece.
struct Transfer {
  Call call;  // kRead or kWrite
  std::uintptr_t memory;
  std::int64_t offset;
  std::size_t size;
};

// Every read and write asked since Arm, in order.
std::vector<Transfer> Transfers();

// Every file opened since Arm that was not closed exactly once, and every
// close of a handle no open gave, described; empty when there is none.
std::string CloseProblems();

// Every block of scratch memory taken since Arm that was not given back
// exactly once with its size, and every release of memory no take gave,
// described; empty when there is none.
std::string ScratchProblems();

// For the wrappers of each platform's layer (fault_os_file*.cpp).
namespace detail {

// Counts the call; returns the fault that hits it, if one does.
std::optional<Fault> Hit(Call call);

// The layer is about to ask the system for a read or a write.
void Asked(Call call, const void* memory, std::int64_t offset,
           std::size_t size);

// An open gave `handle`; a close released it; a read met the end.
void Opened(std::intptr_t handle);
void Closed(std::intptr_t handle);
void ReadReachedEnd();

// Scratch memory was taken; was given back.
void ScratchTaken(const void* memory, std::size_t size);
void ScratchReleased(const void* memory, std::size_t size);

}  // namespace detail

}  // namespace quorl::testing::fault
