// The fault-injecting os layer: the library's own POSIX layer with every
// system call it makes counted, and the chosen ones failed. Link
// quorl_fault_os in place of quorl_os to use it.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace quorl::testing::fault {

// The system calls the os layer makes. The identity query (fstat) is a step
// of its own although it happens inside an open.
enum class Call : std::uint8_t {
  kOpen,
  kIdentity,
  kTruncate,
  kRead,
  kWrite,
  kSeek,
  kClose,
};
inline constexpr int kCallKinds = 7;

const char* CallName(Call call);

enum class Effect : std::uint8_t {
  kError,    // the call fails with `error` and does nothing (a close still
             // releases the descriptor, as Linux does)
  kShort,    // a read or write that moves only half of what was asked
  kNothing,  // a write that stores nothing and reports no error
};

struct Fault {
  Call call;
  int nth;  // which call of that kind is hit, counting from 1 since Arm
  Effect effect = Effect::kError;
  int error = 0;  // errno, for kError
  int times = 1;  // how many calls in a row are hit, from the nth on
};

// Starts a run: forgets earlier calls and files, and arms `faults`.
void Arm(std::span<const Fault> faults);

// Calls of `call` since Arm, and how many of all calls were hit.
int Calls(Call call);
int Fired();

// Which read since Arm was the first to report the end of the file (return
// 0), counting from 1; 0 when none did.
int EndOfFileRead();

// Every file opened since Arm that was not closed exactly once, and every
// close of a descriptor no open gave, described; empty when there is none.
std::string CloseProblems();

}  // namespace quorl::testing::fault
