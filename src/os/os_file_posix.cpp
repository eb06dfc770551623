#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "os/os_file.h"

namespace quorl::os {
namespace {

int Fd(FileHandle file) { return static_cast<int>(file.value); }

FileInfo Describe(const struct stat& st) {
  FileInfo info;
  if (S_ISREG(st.st_mode)) {
    info.kind = FileKind::kRegular;
  } else if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) {
    info.kind = FileKind::kPipe;
  } else if (S_ISCHR(st.st_mode)) {
    info.kind = FileKind::kCharDevice;
  }
  info.identified = true;
  info.device = static_cast<std::uint64_t>(st.st_dev);
  info.index = static_cast<std::uint64_t>(st.st_ino);
  info.size = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  return info;
}

// Keeps from the host the SIGPIPE that a write to a pipe or socket raises
// in the writing thread once the reader has gone: a host that leaves SIGPIPE
// at its default action would be ended by it. For the writes the signal is
// blocked in the calling thread; afterwards one that they raised is taken
// from the thread's pending signals, unless one was pending before (that
// one is the host's), and the thread's mask is put back. Linux raises it
// also for a write that stored part of its bytes before the reader went and
// returns that count, so it is looked for after every write, not only after
// EPIPE. The process's dispositions are never touched.
class SigpipeShield {
 public:
  SigpipeShield() {
    sigemptyset(&sigpipe_);
    sigaddset(&sigpipe_, SIGPIPE);
    shielded_ = ::pthread_sigmask(SIG_BLOCK, &sigpipe_, &saved_mask_) == 0;
    if (!shielded_) return;
    // Even where the thread did not block it, a SIGPIPE sent to the process
    // may have arrived between the call's start and the block.
    sigset_t pending;
    pending_before_ =
        ::sigpending(&pending) != 0 || sigismember(&pending, SIGPIPE) == 1;
  }

  ~SigpipeShield() {
    if (!shielded_) return;
    if (!pending_before_) {
      const timespec no_wait{};
      while (::sigtimedwait(&sigpipe_, nullptr, &no_wait) < 0 &&
             errno == EINTR) {
      }
    }
    ::pthread_sigmask(SIG_SETMASK, &saved_mask_, nullptr);
  }

  SigpipeShield(const SigpipeShield&) = delete;
  SigpipeShield& operator=(const SigpipeShield&) = delete;

 private:
  sigset_t sigpipe_;
  sigset_t saved_mask_;
  bool shielded_ = false;
  bool pending_before_ = false;
};

bool WriteEach(int fd, const char* p, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return false;  // nothing stored and no error: give up
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool WriteEachGathered(int fd, iovec* pieces, int count) {
  while (count > 0) {
    if (pieces->iov_len == 0) {
      ++pieces;
      --count;
      continue;
    }
    const ssize_t n = ::writev(fd, pieces, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return false;  // nothing stored and no error: give up
    // Past what was stored: whole pieces, then part of the next one.
    auto stored = static_cast<std::size_t>(n);
    while (count > 0 && stored >= pieces->iov_len) {
      stored -= pieces->iov_len;
      ++pieces;
      --count;
    }
    if (stored > 0) {
      pieces->iov_base = static_cast<char*>(pieces->iov_base) + stored;
      pieces->iov_len -= stored;
    }
  }
  return true;
}

OpenResult Open(const char* path, int flags, FileHandle* file, FileInfo* info,
                bool refuse_directory) {
  // A FIFO's open blocks until its other end appears, and a signal may cut
  // it short: that is reported, not retried, so the caller decides. A
  // terminal opened by a host without one must not become its controlling
  // terminal, whose hang-up would end the host.
  const int fd = ::open(path, flags | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) {
    return errno == EINTR ? OpenResult::kInterrupted : OpenResult::kFailed;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || (refuse_directory && S_ISDIR(st.st_mode))) {
    ::close(fd);
    return OpenResult::kFailed;
  }
  file->value = fd;
  file->pipe = S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode);
  *info = Describe(st);
  return OpenResult::kOpened;
}

}  // namespace

// Paths here are bytes: the system has no other names.
OpenResult OpenForRead(PathName path, FileHandle* file, FileInfo* info) {
  if (path.bytes == nullptr) return OpenResult::kFailed;
  return Open(path.bytes, O_RDONLY, file, info, /*refuse_directory=*/true);
}

OpenResult OpenForWrite(PathName path, FileHandle* file, FileInfo* info) {
  if (path.bytes == nullptr) return OpenResult::kFailed;
  // A directory cannot be opened for writing, so it fails at the open.
  return Open(path.bytes, O_WRONLY | O_CREAT, file, info,
              /*refuse_directory=*/true);
}

bool SameFile(FileHandle, const FileInfo& a_info, FileHandle,
              const FileInfo& b_info) {
  return a_info.device == b_info.device && a_info.index == b_info.index;
}

bool Truncate(FileHandle file) {
  int rc;
  do {
    rc = ::ftruncate(Fd(file), 0);
  } while (rc != 0 && errno == EINTR);
  return rc == 0;
}

std::ptrdiff_t Read(FileHandle file, void* buffer, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(Fd(file), buffer, size);
    if (n >= 0) return n;
    if (errno != EINTR) return -1;
  }
}

bool WriteAll(FileHandle file, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  // Files and devices raise no SIGPIPE: their writes pay nothing for it.
  if (!file.pipe) return WriteEach(Fd(file), p, size);
  const SigpipeShield shield;
  return WriteEach(Fd(file), p, size);
}

bool WriteAllGathered(FileHandle file, const Piece* pieces, std::size_t count) {
  if (count > kMaxPieces) return false;
  iovec gathered[kMaxPieces];
  for (std::size_t i = 0; i < count; ++i) {
    gathered[i].iov_base = const_cast<void*>(pieces[i].data);
    gathered[i].iov_len = pieces[i].size;
  }
  const int n = static_cast<int>(count);
  if (!file.pipe) return WriteEachGathered(Fd(file), gathered, n);
  const SigpipeShield shield;
  return WriteEachGathered(Fd(file), gathered, n);
}

void* TakeScratch(std::size_t size) {
  int flags = MAP_PRIVATE | MAP_ANONYMOUS;
#ifdef MAP_POPULATE
  // Every page is used at once: one fault in place of one per page.
  flags |= MAP_POPULATE;
#endif
  void* memory = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, flags, -1, 0);
  return memory == MAP_FAILED ? nullptr : memory;
}

void ReleaseScratch(void* memory, std::size_t size) { ::munmap(memory, size); }

bool SeekToStart(FileHandle file) {
  return ::lseek(Fd(file), 0, SEEK_SET) == 0;
}

bool Close(FileHandle file) {
  // On Linux the descriptor is released even when close reports EINTR, so
  // it must not be closed again; an interruption loses nothing here.
  return ::close(Fd(file)) == 0 || errno == EINTR;
}

}  // namespace quorl::os
