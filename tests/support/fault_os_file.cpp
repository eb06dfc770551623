// The os layer for fault tests. It is the library's own POSIX layer,
// compiled once more with its system calls routed through the wrappers
// below: so what the tests see absorbed (EINTR, short writes) or reported is
// the product's own handling, not a copy of it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "stream/os_file.h"
#include "support/fault_os.h"

namespace quorl::testing::fault {
namespace {

struct OpenedFile {
  int fd;
  int closes;
};

struct State {
  std::mutex mutex;
  std::vector<Fault> faults;
  int calls[kCallKinds] = {};
  int fired = 0;
  int end_of_file_read = 0;
  std::vector<OpenedFile> files;
  int unknown_closes = 0;
};

State& Shared() {
  static State state;
  return state;
}

// Counts the call; returns the fault that hits it, if one does.
std::optional<Fault> Hit(Call call) {
  State& state = Shared();
  std::lock_guard lock(state.mutex);
  const int n = ++state.calls[static_cast<int>(call)];
  for (const Fault& fault : state.faults) {
    if (fault.call == call && n >= fault.nth && n < fault.nth + fault.times) {
      ++state.fired;
      return fault;
    }
  }
  return std::nullopt;
}

void Opened(int fd) {
  State& state = Shared();
  std::lock_guard lock(state.mutex);
  state.files.push_back({fd, 0});
}

void Closed(int fd) {
  State& state = Shared();
  std::lock_guard lock(state.mutex);
  // The latest open that gave this descriptor; a descriptor number is
  // reused once it is released.
  auto it = std::find_if(state.files.rbegin(), state.files.rend(),
                         [fd](const OpenedFile& f) { return f.fd == fd; });
  if (it == state.files.rend()) {
    ++state.unknown_closes;
  } else {
    ++it->closes;
  }
}

int Fail(int error) {
  errno = error;
  return -1;
}

}  // namespace

// The wrappers the os layer below calls instead of the system's.
namespace sys {

int Open(const char* path, int flags, mode_t mode) {
  if (auto fault = Hit(Call::kOpen)) return Fail(fault->error);
  const int fd = ::open(path, flags, mode);
  if (fd >= 0) Opened(fd);
  return fd;
}

int Fstat(int fd, struct stat* st) {
  if (auto fault = Hit(Call::kIdentity)) return Fail(fault->error);
  return ::fstat(fd, st);
}

int Ftruncate(int fd, off_t length) {
  if (auto fault = Hit(Call::kTruncate)) return Fail(fault->error);
  return ::ftruncate(fd, length);
}

ssize_t Read(int fd, void* buffer, size_t size) {
  if (auto fault = Hit(Call::kRead)) {
    if (fault->effect != Effect::kShort) return Fail(fault->error);
    size = std::max<size_t>(1, size / 2);
  }
  const ssize_t n = ::read(fd, buffer, size);
  if (n == 0) {
    State& state = Shared();
    std::lock_guard lock(state.mutex);
    if (state.end_of_file_read == 0) {
      state.end_of_file_read = state.calls[static_cast<int>(Call::kRead)];
    }
  }
  return n;
}

ssize_t Write(int fd, const void* data, size_t size) {
  if (auto fault = Hit(Call::kWrite)) {
    if (fault->effect == Effect::kNothing) return 0;
    if (fault->effect != Effect::kShort) return Fail(fault->error);
    size = std::max<size_t>(1, size / 2);
  }
  return ::write(fd, data, size);
}

off_t Lseek(int fd, off_t offset, int whence) {
  if (auto fault = Hit(Call::kSeek)) return Fail(fault->error);
  return ::lseek(fd, offset, whence);
}

int Close(int fd) {
  const auto fault = Hit(Call::kClose);
  Closed(fd);
  const int rc = ::close(fd);
  return fault ? Fail(fault->error) : rc;
}

}  // namespace sys

const char* CallName(Call call) {
  switch (call) {
    case Call::kOpen:
      return "open";
    case Call::kIdentity:
      return "identity";
    case Call::kTruncate:
      return "truncate";
    case Call::kRead:
      return "read";
    case Call::kWrite:
      return "write";
    case Call::kSeek:
      return "seek";
    case Call::kClose:
      return "close";
  }
  return "?";
}

void Arm(std::span<const Fault> faults) {
  State& state = Shared();
  std::lock_guard lock(state.mutex);
  state.faults.assign(faults.begin(), faults.end());
  std::fill(std::begin(state.calls), std::end(state.calls), 0);
  state.fired = 0;
  state.end_of_file_read = 0;
  state.files.clear();
  state.unknown_closes = 0;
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
    if (file.closes != 1) {
      problems += "open #" + std::to_string(i + 1) + " (descriptor " +
                  std::to_string(file.fd) + ") closed " +
                  std::to_string(file.closes) + " times; ";
    }
  }
  if (state.unknown_closes > 0) {
    problems += std::to_string(state.unknown_closes) +
                " closes of descriptors no open gave; ";
  }
  return problems;
}

}  // namespace quorl::testing::fault

// From here on the os layer's system calls are the wrappers above. The
// system headers are already in, so only the calls in its code are renamed.
#define open quorl::testing::fault::sys::Open
#define fstat quorl::testing::fault::sys::Fstat
#define ftruncate quorl::testing::fault::sys::Ftruncate
#define read quorl::testing::fault::sys::Read
#define write quorl::testing::fault::sys::Write
#define lseek quorl::testing::fault::sys::Lseek
#define close quorl::testing::fault::sys::Close

#include "stream/os_file_posix.cpp"  // NOLINT(bugprone-suspicious-include)
