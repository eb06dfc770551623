// The bookkeeping of the fault layers, the same on every platform: which
// calls were made, which were hit, and which files were opened and closed.
#include "support/fault_os.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace quorl::testing::fault {
namespace {

// One record per open, not per handle value, so a handle the system hands out twice has two
// records. The count is kept, not a flag, so that a second close shows.
struct OpenedFile {
  std::intptr_t handle;
  int closes;
};

struct TakenScratch {
  const void* memory;
  std::size_t size;
  int releases;
};

// The mutex guards every other field. Each function below locks it for itself, and it is not
// recursive, so none of them may call another while holding it.
struct State {
  std::mutex mutex;
  std::vector<Fault> faults;
  int calls[kCallKinds] = {};
  int fired = 0;
  int end_of_file_read = 0;
  std::vector<OpenedFile> files;
  int unknown_closes = 0;
  std::vector<TakenScratch> scratch;
  int unknown_releases = 0;
  std::vector<Transfer> transfers;
};

// Built on first use, which C++ makes safe even when several threads arrive at once.
State& Shared() {
  static State state;
  return state;
}

}  // namespace

namespace detail {

// The call is counted before the faults are searched, so the first call is number 1 and calls that
// are hit count too. The fault is returned as a copy, since a later Arm replaces the list.
std::optional<Fault> Hit(Call call) {
  State& state = Shared();
  std::lock_guard lock(state.mutex);
  const int n = ++state.calls[static_cast<int>(call)];
  for (const Fault& fault : state.faults) {
    // The window is half open: nth 3 with times 2 hits calls 3 and 4, not 5. Where windows
    // overlap, the fault armed first wins and the call counts once as fired.
    if (fault.call == call && n >= fault.nth && n < fault.nth + fault.times) {
      ++state.fired;
      return fault;
    }
  }
  return std::nullopt;
}

void Asked(Call call, const void* memory, std::int64_t offset,
           std::size_t size) {
  State& state = Shared();
  std::lock_guard lock(state.mutex);
  // The address is stored as a number and never followed, so the record may outlive the buffer.
  state.transfers.push_back(
      {call, reinterpret_cast<std::uintptr_t>(memory), offset, size});
}

void Opened(std::intptr_t handle) {
  State& state = Shared();
  std::lock_guard lock(state.mutex);
  state.files.push_back({handle, 0});
}

void Closed(std::intptr_t handle) {
  State& state = Shared();
  std::lock_guard lock(state.mutex);
  // The latest open that gave this handle; a handle's value is reused once
  // it is released.
  auto it = std::find_if(
      state.files.rbegin(), state.files.rend(),
      [handle](const OpenedFile& f) { return f.handle == handle; });
  // A second close of a known handle does not land here: it raises that record's count to 2.
  if (it == state.files.rend()) {
    ++state.unknown_closes;
  } else {
    ++it->closes;
  }
}

void ReadReachedEnd() {
  State& state = Shared();
  std::lock_guard lock(state.mutex);
  // Zero means no end was met yet, so later ends leave the first number alone. That number is the
  // current count of reads, so Hit must already have counted this read.
  if (state.end_of_file_read == 0) {
    state.end_of_file_read = state.calls[static_cast<int>(Call::kRead)];
  }
}

void ScratchTaken(const void* memory, std::size_t size) {
  State& state = Shared();
  std::lock_guard lock(state.mutex);
  state.scratch.push_back({memory, size, 0});
}

void ScratchReleased(const void* memory, std::size_t size) {
  State& state = Shared();
  std::lock_guard lock(state.mutex);
  auto it = std::find_if(state.scratch.rbegin(), state.scratch.rend(),
                         [&](const TakenScratch& taken) {
                           // The size must match as well: giving back half of a block counts as an
                           // unknown release and leaves the block itself with 0 releases.
                           return taken.memory == memory && taken.size == size;
                         });
  if (it == state.scratch.rend()) {
    ++state.unknown_releases;
  } else {
    ++it->releases;
  }
}

}  // namespace detail

const char* CallName(Call call) {
#ifdef _WIN32
  // Both lists must follow the order of the enumerators in Call, which are used as the index.
  constexpr const char* kNames[kCallKinds] = {
      "CreateFileW",  "GetFileType", "NtQueryInformationFile", "SetEndOfFile",
      "ReadFile",     "WriteFile",   "SetFilePointerEx",       "CloseHandle",
      "VirtualAlloc", "VirtualFree"};
#else
  constexpr const char* kNames[kCallKinds] = {
      "open",  "file type", "fstat", "ftruncate", "read",
      "write", "lseek",     "close", "mmap",      "munmap"};
#endif
  const auto i = static_cast<int>(call);
  return i < kCallKinds ? kNames[i] : "?";
}

void Arm(std::span<const Fault> faults) {
  State& state = Shared();
  std::lock_guard lock(state.mutex);
  // The faults are copied, so the caller's span need not outlive this call.
  state.faults.assign(faults.begin(), faults.end());
  std::fill(std::begin(state.calls), std::end(state.calls), 0);
  state.fired = 0;
  state.end_of_file_read = 0;
  // A file opened before this point and closed after it counts as an unknown close.
  state.files.clear();
  state.unknown_closes = 0;
  state.scratch.clear();
  state.unknown_releases = 0;
  state.transfers.clear();
}

std::vector<Transfer> Transfers() {
  State& state = Shared();
  std::lock_guard lock(state.mutex);
  return state.transfers;
}

int Calls(Call call) {
  State& state = Shared();
  std::lock_guard lock(state.mutex);
  return state.calls[static_cast<int>(call)];
}

int Fired() {
  State& state = Shared();
  std::lock_guard lock(state.mutex);
  return state.fired;
}

int EndOfFileRead() {
  State& state = Shared();
  std::lock_guard lock(state.mutex);
  return state.end_of_file_read;
}

std::string CloseProblems() {
  State& state = Shared();
  std::lock_guard lock(state.mutex);
  std::string problems;
  for (std::size_t i = 0; i < state.files.size(); ++i) {
    const OpenedFile& file = state.files[i];
    // Catches both a file left open (0) and one closed twice (2). Ask only after the run has
    // closed its files, or those still open are listed.
    if (file.closes != 1) {
      problems += "open #" + std::to_string(i + 1) + " (handle " +
                  std::to_string(file.handle) + ") closed " +
                  std::to_string(file.closes) + " times; ";
    }
  }
  if (state.unknown_closes > 0) {
    problems += std::to_string(state.unknown_closes) +
                " closes of handles no open gave; ";
  }
  return problems;
}

}  // namespace quorl::testing::fault

namespace quorl::testing::fault {

std::string ScratchProblems() {
  State& state = Shared();
  std::lock_guard lock(state.mutex);
  std::string problems;
  for (std::size_t i = 0; i < state.scratch.size(); ++i) {
    if (state.scratch[i].releases != 1) {
      problems += "scratch #" + std::to_string(i + 1) + " (" +
                  std::to_string(state.scratch[i].size) +
                  " bytes) given back " +
                  std::to_string(state.scratch[i].releases) + " times; ";
    }
  }
  if (state.unknown_releases > 0) {
    problems += std::to_string(state.unknown_releases) +
                " releases of memory no take gave (or of another size); ";
  }
  return problems;
}

}  // namespace quorl::testing::fault
