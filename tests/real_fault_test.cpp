// Faults the system really produces: a full disk, a failing read, an open
// interrupted by signals, files the caller may not read or write.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "edit/result_messages.h"
#include "os/os_file.h"
#include "quorl.h"
#include "support/temp_dir.h"

namespace quorl {
namespace {

using testing::FileExists;
using testing::ReadFile;
using testing::Stored;
using testing::StoredHeader;
using testing::WriteFile;

namespace msg = messages;

class RealFaultTest : public testing::TempDirTest {
 protected:
  // Real files on a real disk: their subject is what the system does.
  RealFaultTest() : TempDirTest(testing::Storage::kDisk) {}

  void SetUp() override {
    TempDirTest::SetUp();
    input_ = Path("input.txt");
  }
  std::string input_;
};

// /dev/full takes no byte: where the failure shows depends on when the
// 4096-byte output buffer is handed to it.
TEST_F(RealFaultTest, FullDisk) {
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full here";
  const std::string long_line(1023, 'L');
  std::string big_input;
  while (big_input.size() < 3 * 4096) big_input += "a line of the input\r\n";

  WriteFile(input_, "small\n");
  // Header and copy fit the buffer: only the close can fail.
  EXPECT_EQ(HILIGHTEDIT("h", input_.c_str(), "/dev/full"),
            msg::kOutputCloseFailed);

  WriteFile(input_, big_input);
  // The buffer fills during the copy.
  EXPECT_EQ(HILIGHTEDIT("h", input_.c_str(), "/dev/full"),
            msg::kCopyWriteFailed);

  // Five lines of 1023 bytes do not fit the buffer: the header fails.
  const char* l = long_line.c_str();
  EXPECT_EQ(HILIGHTEDIT2(input_.c_str(), "/dev/full", l, l, l, l, l),
            msg::kHeaderWriteFailed);
  EXPECT_EQ(ReadFile(input_), big_input);
}

// The first page of a process's memory is not mapped, so reading
// /proc/self/mem from byte 0 fails with EIO.
TEST_F(RealFaultTest, ReadErrorEndsTheCopy) {
  const int fd = ::open("/proc/self/mem", O_RDONLY);
  if (fd < 0) GTEST_SKIP() << "/proc/self/mem cannot be opened here";
  char byte;
  const bool fails = ::read(fd, &byte, 1) < 0;
  ::close(fd);
  if (!fails) GTEST_SKIP() << "/proc/self/mem reads from byte 0 here";

  const std::string output = Path("out.txt");
  EXPECT_EQ(HILIGHTEDIT("h", "/proc/self/mem", output.c_str()),
            msg::kReadFailed);
  // What was written before the failure stays on disk.
  EXPECT_EQ(ReadFile(output), StoredHeader({"h"}));
}

// Opening a FIFO blocks until its other end is opened; a signal whose
// handler was installed without SA_RESTART cuts that open short.
class InterruptedOpen : public RealFaultTest {
 protected:
  static void CountSignal(int) { signals_.fetch_add(1); }

  void SetUp() override {
    RealFaultTest::SetUp();
    fifo_ = Path("fifo");
    ASSERT_EQ(::mkfifo(fifo_.c_str(), 0600), 0);
    struct sigaction action {};
    action.sa_handler = CountSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART
    ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous_), 0);
    signals_ = 0;
  }

  void TearDown() override {
    StopSignalling();
    ::sigaction(SIGUSR1, &previous_, nullptr);
    RealFaultTest::TearDown();
  }

  // Sends SIGUSR1 to this thread every 200 microseconds, on and on.
  void StartSignalling() {
    const pthread_t target = ::pthread_self();
    stop_ = false;
    signaller_ = std::thread([this, target] {
      while (!stop_) {
        ::pthread_kill(target, SIGUSR1);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    });
  }

  void StopSignalling() {
    stop_ = true;
    if (signaller_.joinable()) signaller_.join();
  }

  static inline std::atomic<int> signals_{0};
  std::string fifo_;
  struct sigaction previous_ {};
  std::atomic<bool> stop_{false};
  std::thread signaller_;
};

TEST_F(InterruptedOpen, GivesUpAfterOneHundredAttempts) {
  const std::string output = Path("out.txt");
  StartSignalling();
  const char* result = HILIGHTEDIT("h", fifo_.c_str(), output.c_str());
  StopSignalling();
  EXPECT_EQ(result, msg::kInputOpenFailed);
  EXPECT_GE(signals_.load(), 100) << "each attempt needs an interruption";
  EXPECT_FALSE(FileExists(output));
}

TEST_F(InterruptedOpen, RetriesUntilTheOtherEndArrives) {
  const std::string output = Path("out.txt");
  // The writer arrives after a few interruptions and then writes slowly,
  // so that reads are interrupted too and must be resumed.
  std::thread writer([this] {
    while (signals_.load() < 5) std::this_thread::yield();
    const int fd = ::open(fifo_.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    for (const char* part : {"first line\r\n", "second ", "line\n"}) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      ASSERT_GT(::write(fd, part, std::strlen(part)), 0);
    }
    ::close(fd);
  });
  StartSignalling();
  const char* result = HILIGHTEDIT("h", fifo_.c_str(), output.c_str());
  StopSignalling();
  writer.join();
  EXPECT_EQ(result, msg::kSuccess);
  EXPECT_EQ(ReadFile(output),
            StoredHeader({"h"}) + "first line\r\nsecond line\r\n");
}

// A disk of our own that really fills: the write that finds it full stores
// what still fits and then fails with ENOSPC, and the road shows where.
class SmallDisk : public RealFaultTest {
 protected:
  void SetUp() override {
    RealFaultTest::SetUp();
    disk_ = Path("disk");
    ASSERT_EQ(::mkdir(disk_.c_str(), 0700), 0);
    if (::mount("tmpfs", disk_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                "size=256k") != 0) {
      GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    }
    mounted_ = true;
  }

  void TearDown() override {
    if (mounted_) ::umount2(disk_.c_str(), MNT_DETACH);
    RealFaultTest::TearDown();
  }

  // Fills the disk, then frees exactly `room` bytes (whole pages) of it.
  void LeaveRoom(std::size_t room) {
    const std::string filler = disk_ + "/filler";
    const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    const std::string chunk(65536, 'f');
    off_t size = 0;
    for (;;) {
      const ssize_t n = ::write(fd, chunk.data(), chunk.size());
      if (n <= 0) break;
      size += n;
    }
    ASSERT_EQ(errno, ENOSPC);
    ASSERT_EQ(::ftruncate(fd, size - static_cast<off_t>(room)), 0);
    ::close(fd);
    struct statvfs vfs;
    ASSERT_EQ(::statvfs(disk_.c_str(), &vfs), 0);
    ASSERT_EQ(vfs.f_bavail * vfs.f_bsize, room);
  }

  std::string disk_;
  bool mounted_ = false;
};

TEST_F(SmallDisk, FillsAtTheHeaderACopyWriteOrTheClose) {
  std::string big_input;
  for (int i = 0; big_input.size() < 40000; ++i) {
    big_input += "line " + std::to_string(i) + " of the input\r\n";
  }
  const std::string big_body = Stored([&] {
    std::string s = big_input;
    for (std::size_t at; (at = s.find("\r\n")) != std::string::npos;) {
      s.erase(at, 1);
    }
    return s;
  }());
  const std::string long_line(1023, 'L');
  const char* l = long_line.c_str();
  const std::string out = disk_ + "/out.txt";
  struct Case {
    const char* name;
    std::size_t room;
    bool big;
    bool five_long_lines;
    const char* message;
  } cases[] = {
      // What fits the room is written whole.
      {"room enough", 4096, false, false, msg::kSuccess},
      // Header and copy fit the output buffer: only its close meets the disk.
      {"close", 0, false, false, msg::kOutputCloseFailed},
      {"copy write", 8192, true, false, msg::kCopyWriteFailed},
      {"header write", 4096, true, true, msg::kHeaderWriteFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::unlink(out.c_str());
    LeaveRoom(c.room);
    if (HasFatalFailure()) return;
    const std::string input = c.big ? big_input : "small\n";
    WriteFile(input_, input);
    const char* result =
        c.five_long_lines
            ? HILIGHTEDIT2(input_.c_str(), out.c_str(), l, l, l, l, l)
            : HILIGHTEDIT("h", input_.c_str(), out.c_str());
    EXPECT_EQ(result, c.message);
    EXPECT_EQ(ReadFile(input_), input);
    const std::string expected =
        c.five_long_lines
            ? StoredHeader({l, l, l, l, l}) + big_body
            : StoredHeader({"h"}) + (c.big ? big_body : "small\r\n");
    const std::string written = ReadFile(out);
    if (c.message == msg::kSuccess) {
      EXPECT_EQ(written, expected);
    } else {
      // What the disk took is the start of the file, without a gap.
      EXPECT_LE(written.size(), c.room);
      EXPECT_EQ(written, expected.substr(0, written.size()));
    }
  }
}

// Root may read and write any file, so these run the edit in a child that
// has become the user nobody; as another user the child stays who it is.
class Unprivileged : public RealFaultTest {
 protected:
  static constexpr int kCannotSwitchUser = 100;
  static constexpr int kCannotReachFolder = 101;

  // The message the edit returns in the child, as its index in kMessages,
  // or one of the codes above.
  int RunInChild(const std::function<const char*()>& edit) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 ||
                               ::setgid(65534) != 0 || ::setuid(65534) != 0)) {
        ::_exit(kCannotSwitchUser);
      }
      if (::access(dir().c_str(), X_OK) != 0) ::_exit(kCannotReachFolder);
      const char* result = edit();
      for (int i = 0; i < 8; ++i) {
        if (result == kMessages[i]) ::_exit(i);
      }
      ::_exit(99);
    }
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, 0), pid);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  static constexpr const char* kMessages[8] = {
      msg::kSuccess,           msg::kInputOpenFailed, msg::kOutputOpenFailed,
      msg::kHeaderWriteFailed, msg::kReadFailed,      msg::kCopyWriteFailed,
      msg::kOutputCloseFailed, msg::kInputCloseFailed};
};

TEST_F(Unprivileged, UnreadableAndUnwritableFiles) {
  // Everyone may pass through the test's folder and write in "open/", no
  // one may write in "closed/"; the files are root's (or the user's).
  ASSERT_EQ(::chmod(dir().c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(Path("open").c_str(), 0777), 0);
  ASSERT_EQ(::chmod(Path("open").c_str(), 0777), 0);
  ASSERT_EQ(::mkdir(Path("closed").c_str(), 0555), 0);
  WriteFile(input_, "readable\n");
  ASSERT_EQ(::chmod(input_.c_str(), 0644), 0);
  const std::string unreadable = Path("unreadable.txt");
  WriteFile(unreadable, "secret\n");
  ASSERT_EQ(::chmod(unreadable.c_str(), 0200), 0);
  const std::string locked = Path("open/locked.txt");
  WriteFile(locked, "locked output");
  ASSERT_EQ(::chmod(locked.c_str(), 0444), 0);
  const std::string fresh = Path("open/fresh.txt");
  const std::string barred = Path("closed/new.txt");

  const struct {
    const char* name;
    const std::string& input;
    const std::string& output;
    int message;
  } cases[] = {
      // The child can edit at all: the failures below are the files'.
      {"readable into a writable folder", input_, fresh, 0},
      {"unreadable input", unreadable, fresh, 1},
      {"unwritable output", input_, locked, 2},
      {"output in an unwritable folder", input_, barred, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int result = RunInChild(
        [&] { return HILIGHTEDIT("h", c.input.c_str(), c.output.c_str()); });
    if (result == kCannotSwitchUser) {
      GTEST_SKIP() << "the child cannot become the user nobody";
    }
    if (result == kCannotReachFolder) {
      GTEST_SKIP() << "the test folder " << dir()
                   << " cannot be reached as an unprivileged user";
    }
    EXPECT_EQ(result, c.message);
  }
  EXPECT_EQ(ReadFile(fresh), StoredHeader({"h"}) + "readable\r\n");
  EXPECT_EQ(ReadFile(locked), "locked output");
  EXPECT_FALSE(FileExists(barred));
  EXPECT_EQ(ReadFile(input_), "readable\n");
  ASSERT_EQ(::chmod(unreadable.c_str(), 0600), 0);
  EXPECT_EQ(ReadFile(unreadable), "secret\n");
}

// A socket whose peer has gone raises SIGPIPE in the writer, as a pipe
// does. No path opens a socket, so its handle is made here as the open makes
// one for a pipe or socket; the writes run in a child that keeps SIGPIPE at
// its default action, which a SIGPIPE reaching it would end.
TEST_F(RealFaultTest, SocketWhosePeerHasGoneFailsTheWriteQuietly) {
  constexpr int kStored = 10;
  constexpr int kMaskChanged = 11;
  constexpr int kLeftPending = 12;
  const struct {
    const char* name;
    bool peer_reads_first;  // it takes a little of a long write, then goes
  } cases[] = {{"peer gone before the write", false},
               {"peer gone during the write", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    if (!c.peer_reads_first) ::close(pair[1]);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::signal(SIGPIPE, SIG_DFL);
      if (c.peer_reads_first) ::close(pair[1]);
      sigset_t before;
      ::pthread_sigmask(SIG_BLOCK, nullptr, &before);
      os::FileHandle socket;
      socket.value = pair[0];
      socket.pipe = true;
      const std::string data(4 << 20, 'x');
      const bool stored = os::WriteAll(socket, data.data(), data.size());
      sigset_t after;
      sigset_t pending;
      ::pthread_sigmask(SIG_BLOCK, nullptr, &after);
      ::sigpending(&pending);
      if (stored) ::_exit(kStored);
      for (int signal = 1; signal < NSIG; ++signal) {
        if (sigismember(&before, signal) != sigismember(&after, signal)) {
          ::_exit(kMaskChanged);
        }
      }
      ::_exit(sigismember(&pending, SIGPIPE) == 1 ? kLeftPending : 0);
    }
    ASSERT_GT(pid, 0);
    ::close(pair[0]);
    if (c.peer_reads_first) {
      char some[4096];
      EXPECT_GT(::read(pair[1], some, sizeof some), 0);
      ::close(pair[1]);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status))
        << "the writer was ended by " << ::strsignal(WTERMSIG(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
}

// Closing a file opened for reading fails on Linux only where the file
// system says so at its flush: a network or stacked file system may. Here
// one of our own does (tests/support/flush_failing_fs.cpp, on libfuse3),
// mounted for the test.
class FlushFailingFs : public RealFaultTest {
 protected:
  void SetUp() override {
    RealFaultTest::SetUp();
#ifndef QUORL_FLUSH_FAILING_FS
    GTEST_SKIP() << "built without libfuse3: no file system whose flush fails";
#else
    if (::access("/dev/fuse", R_OK | W_OK) != 0) {
      GTEST_SKIP() << "no usable /dev/fuse here";
    }
    mount_ = Path("mnt");
    ASSERT_EQ(::mkdir(mount_.c_str(), 0755), 0);
    content_ = Path("content.txt");
#endif
  }

  void TearDown() override {
    if (pid_ > 0) {
      if (::umount2(mount_.c_str(), MNT_DETACH) != 0) {
        // Mounted through fusermount3 by a user that is not root.
        const pid_t helper = ::fork();
        if (helper == 0) {
          ::execlp("fusermount3", "fusermount3", "-uz", mount_.c_str(),
                   static_cast<char*>(nullptr));
          ::_exit(127);
        }
        ::waitpid(helper, nullptr, 0);
      }
      ::waitpid(pid_, nullptr, 0);
    }
    RealFaultTest::TearDown();
  }

  // Mounts the file system with `text` as its input.txt; returns the
  // file's path there, or an empty string when the mount was refused.
  std::string Mount(const std::string& text) {
#ifdef QUORL_FLUSH_FAILING_FS
    WriteFile(content_, text);
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) return "";
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(ready[1], 3);
      ::execl(QUORL_FLUSH_FAILING_FS, QUORL_FLUSH_FAILING_FS, content_.c_str(),
              mount_.c_str(), "3", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(ready[1]);
    char byte = 0;
    const bool mounted = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    if (!mounted) {
      // It ended without mounting.
      ::waitpid(pid_, nullptr, 0);
      pid_ = -1;
      return "";
    }
    return mount_ + "/input.txt";
#else
    (void)text;
    return "";
#endif
  }

  std::string mount_;
  std::string content_;
  pid_t pid_ = -1;
};

TEST_F(FlushFailingFs, InputCloseFailsAfterAWholeCopy) {
  const std::string text = "one\ntwo\r\nthree";
  const std::string input = Mount(text);
  if (input.empty())
    GTEST_SKIP() << "a FUSE file system cannot be mounted here";
  ASSERT_EQ(ReadFile(input), text);
  const std::string output = Path("out.txt");
  EXPECT_EQ(HILIGHTEDIT("h", input.c_str(), output.c_str()),
            msg::kInputCloseFailed);
  // The output was closed first, whole.
  EXPECT_EQ(ReadFile(output), StoredHeader({"h"}) + "one\r\ntwo\r\nthree\r\n");
}

}  // namespace
}  // namespace quorl
