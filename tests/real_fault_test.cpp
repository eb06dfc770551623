// Faults the system really produces: a full disk, a failing read, an open
// interrupted by signals.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "edit/result_messages.h"
#include "quorl.h"
#include "support/temp_dir.h"

namespace quorl {
namespace {

using testing::FileExists;
using testing::ReadFile;
using testing::StoredHeader;
using testing::WriteFile;

namespace msg = messages;

class RealFaultTest : public testing::TempDirTest {
 protected:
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

}  // namespace
}  // namespace quorl
