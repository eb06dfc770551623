// The os layer for fault tests on POSIX. It is the library's own POSIX
// layer, compiled once more with its system calls routed through the
// wrappers below: so what the tests see absorbed (EINTR, short writes) or
// reported is the product's own handling, not a copy of it.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "os/os_file.h"
#include "support/fault_os.h"

// The wrappers the os layer below calls instead of the system's.
namespace quorl::testing::fault::sys {
namespace {

using detail::Hit;

int Fail(int error) {
  errno = error;
  return -1;
}

}  // namespace

int Open(const char* path, int flags, mode_t mode) {
  if (auto fault = Hit(Call::kOpen)) return Fail(fault->error);
  const int fd = ::open(path, flags, mode);
  if (fd >= 0) detail::Opened(fd);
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

// The size a short read or write moves.
size_t Shortened(const Fault& fault, size_t size) {
  return fault.most > 0 ? std::min(size, fault.most)
                        : std::max<size_t>(1, size / 2);
}

// Where the file stands, -1 for a pipe or device.
std::int64_t Offset(int fd) { return ::lseek(fd, 0, SEEK_CUR); }

ssize_t Read(int fd, void* buffer, size_t size) {
  detail::Asked(Call::kRead, buffer, Offset(fd), size);
  if (auto fault = Hit(Call::kRead)) {
    if (fault->effect == Effect::kEnd) return 0;
    if (fault->effect != Effect::kShort) return Fail(fault->error);
    size = Shortened(*fault, size);
  }
  const ssize_t n = ::read(fd, buffer, size);
  if (n == 0) detail::ReadReachedEnd();
  return n;
}

ssize_t Write(int fd, const void* data, size_t size) {
  detail::Asked(Call::kWrite, data, Offset(fd), size);
  if (auto fault = Hit(Call::kWrite)) {
    if (fault->effect == Effect::kNothing) return 0;
    if (fault->effect != Effect::kShort) return Fail(fault->error);
    size = Shortened(*fault, size);
  }
  return ::write(fd, data, size);
}

// A gathering write counts as one write; a short one stores only the first
// part of its pieces.
ssize_t Writev(int fd, const struct iovec* pieces, int count) {
  std::int64_t offset = Offset(fd);
  for (int i = 0; i < count; ++i) {
    detail::Asked(Call::kWrite, pieces[i].iov_base, offset, pieces[i].iov_len);
    if (offset >= 0) offset += static_cast<std::int64_t>(pieces[i].iov_len);
  }
  if (auto fault = Hit(Call::kWrite)) {
    if (fault->effect == Effect::kNothing) return 0;
    if (fault->effect != Effect::kShort) return Fail(fault->error);
    size_t total = 0;
    for (int i = 0; i < count; ++i) total += pieces[i].iov_len;
    size_t left = Shortened(*fault, total);
    struct iovec cut[16];
    int kept = 0;
    for (int i = 0; i < count && kept < 16 && left > 0; ++i) {
      cut[kept] = pieces[i];
      cut[kept].iov_len = std::min(left, pieces[i].iov_len);
      left -= cut[kept++].iov_len;
    }
    return ::writev(fd, cut, kept);
  }
  return ::writev(fd, pieces, count);
}

off_t Lseek(int fd, off_t offset, int whence) {
  if (auto fault = Hit(Call::kSeek)) return Fail(fault->error);
  return ::lseek(fd, offset, whence);
}

int Close(int fd) {
  const auto fault = Hit(Call::kClose);
  detail::Closed(fd);
  const int rc = ::close(fd);
  return fault ? Fail(fault->error) : rc;
}

void* Mmap(void* address, size_t size, int protection, int flags, int fd,
           off_t offset) {
  if (auto fault = Hit(Call::kTakeScratch)) {
    errno = fault->error;
    return MAP_FAILED;
  }
  void* memory = ::mmap(address, size, protection, flags, fd, offset);
  if (memory != MAP_FAILED) detail::ScratchTaken(memory, size);
  return memory;
}

int Munmap(void* memory, size_t size) {
  Hit(Call::kReleaseScratch);
  detail::ScratchReleased(memory, size);
  return ::munmap(memory, size);
}

}  // namespace quorl::testing::fault::sys

// From here on the os layer's system calls are the wrappers above. The
// system headers are already in, so only the calls in its code are renamed.
#define open quorl::testing::fault::sys::Open
#define fstat quorl::testing::fault::sys::Fstat
#define ftruncate quorl::testing::fault::sys::Ftruncate
#define read quorl::testing::fault::sys::Read
#define write quorl::testing::fault::sys::Write
#define writev quorl::testing::fault::sys::Writev
#define lseek quorl::testing::fault::sys::Lseek
#define close quorl::testing::fault::sys::Close
#define mmap quorl::testing::fault::sys::Mmap
#define munmap quorl::testing::fault::sys::Munmap

#include "os/os_file_posix.cpp"  // NOLINT(bugprone-suspicious-include)
