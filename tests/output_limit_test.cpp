// Which write shows a failure, and what stays on disk: the output takes
// 4096 bytes as written (an LF is one) and hands them to the file when the
// next byte arrives, or at its close. Whether it writes each buffer alone
// or several together, every buffer must reach the file before the step
// that completed it (the header, the copy) tells its outcome, so the
// outcome is that of one write per buffer, which the Model below states.
//
// A file size limit (RLIMIT_FSIZE) makes the system refuse every byte past
// a chosen offset, so each offset around each hand-over gives the message
// of the write that met it: a header line, a copied line or the close, with
// the output cut at that offset. A small tmpfs does the same with the room
// left on it, in whole pages.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "edit/result_messages.h"
#include "quorl.h"
#include "stream/text_stream.h"
#include "support/temp_dir.h"
#include "support/text_model.h"

namespace quorl {
namespace {

using testing::ReadFile;
using testing::StoredHeader;
using testing::WriteFile;

namespace msg = messages;

constexpr std::size_t kBufferSize = 4096;

const char* Edit(const std::vector<std::string>& lines, const std::string& in,
                 const std::string& out) {
  return lines.size() == 1
             ? HILIGHTEDIT(lines[0].c_str(), in.c_str(), out.c_str())
             : HILIGHTEDIT2(in.c_str(), out.c_str(), lines[0].c_str(),
                            lines[1].c_str(), lines[2].c_str(),
                            lines[3].c_str(), lines[4].c_str());
}

class OutputLimitTest : public testing::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit_), 0);
    if (limit_.rlim_max != RLIM_INFINITY) {
      GTEST_SKIP() << "file sizes are limited here already";
    }
  }

  // One edit with the output limited to `limit` bytes.
  const char* EditWithin(std::size_t limit,
                         const std::vector<std::string>& lines,
                         const std::string& in, const std::string& out) {
    struct sigaction ignore {};
    struct sigaction previous {};
    ignore.sa_handler = SIG_IGN;  // a write past the limit then fails EFBIG
    ::sigaction(SIGXFSZ, &ignore, &previous);
    rlimit limited = limit_;
    limited.rlim_cur = limit;
    ::setrlimit(RLIMIT_FSIZE, &limited);
    const char* result = Edit(lines, in, out);
    ::setrlimit(RLIMIT_FSIZE, &limit_);
    ::sigaction(SIGXFSZ, &previous, nullptr);
    return result;
  }

  rlimit limit_{};
};

struct Expected {
  const char* message;
  std::size_t kept;  // bytes of the whole output left on disk
};

// Where the limit shows, from the bytes as written (`written`, LF as one)
// and how many of them the header is: one write per buffer, in order. The
// buffer that holds written bytes [k * 4096, (k + 1) * 4096) goes out when
// byte (k + 1) * 4096 arrives, or at the close for the last one; the first
// that reaches past the limit fails, at the step that byte belongs to.
class Model {
 public:
  Model(const std::string& written, std::size_t header) {
    std::size_t stored = 0;
    for (std::size_t i = 0; i < written.size(); ++i) {
      stored += written[i] == '\n' ? 2 : 1;
      const bool last = i + 1 == written.size();
      if ((i + 1) % kBufferSize == 0 || last) {
        const char* step = last             ? msg::kOutputCloseFailed
                           : i + 1 < header ? msg::kHeaderWriteFailed
                                            : msg::kCopyWriteFailed;
        buffers_.push_back({stored, step});
      }
    }
  }

  Expected At(std::size_t limit) const {
    for (const Buffer& buffer : buffers_) {
      if (buffer.stored_end > limit) return {buffer.failure, limit};
    }
    return {msg::kSuccess, buffers_.back().stored_end};
  }

 private:
  struct Buffer {
    std::size_t stored_end;  // where its last byte lies on disk, plus one
    const char* failure;     // the message when it does not fit
  };
  std::vector<Buffer> buffers_;
};

struct LimitCase {
  const char* name;
  std::vector<std::string> lines;  // one or five highlight lines
  std::string input;
};

void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

std::string Lines(std::size_t count, std::size_t length, const char* end) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    text += std::string(length, static_cast<char>('a' + i % 26)) + end;
  }
  return text;
}

// Lines that take exactly `written` bytes as written (each line's end
// counted as one), none long enough to be split.
std::string Fill(std::size_t written, const char* end) {
  std::string text;
  for (char c = 'a'; written > 0; c = c == 'z' ? 'a' : c + 1) {
    const std::size_t length = std::min<std::size_t>(written - 1, 1000);
    text += std::string(length, c) + end;
    written -= length + 1;
  }
  return text;
}

// The header "h" takes 118 bytes as written: four lines of 28 bytes, "h",
// their line ends. Five lines of 795 bytes make it 4096.
constexpr std::size_t kShortHeader = 118;
const std::string k795(795, 'L');
const std::string k1023(1023, 'L');

// An input past the size from which the copy borrows larger blocks, with
// lines of every length up to a few hundred bytes, a lone CR and a line
// longer than a piece.
std::string Large() {
  std::string text;
  for (int i = 0; text.size() < kLargeInput + 3 * kBufferSize; ++i) {
    text += std::string(static_cast<std::size_t>(i * 37 % 311), 'a' + i % 26);
    if (i == 40) text += "a\rb";
    if (i == 90) text += std::string(3000, 'y');
    text += i % 5 ? "\r\n" : "\n";
  }
  return text;
}

// A large input whose lines nearly all end with CR LF, so that long runs of
// them go out as they were read, broken now and then by a line that does
// not: an LF alone, a NUL, a line longer than a piece.
std::string LargeRuns() {
  std::string text;
  for (int i = 0; text.size() < kLargeInput + 3 * kBufferSize; ++i) {
    text += std::string(static_cast<std::size_t>(i * 53 % 400), 'a' + i % 26);
    if (i % 2000 == 1500) text += std::string("n\0ul", 4);
    if (i == 3000) text += std::string(3000, 'y');
    text += i % 900 == 450 ? "\n" : "\r\n";
  }
  return text;
}

std::vector<LimitCase> LimitCases() {
  std::string varied;
  for (int i = 0; varied.size() < 5 * kBufferSize; ++i) {
    varied += std::string(static_cast<std::size_t>(i * 7 % 130), 'a' + i % 26);
    varied += i % 4 ? "\r\n" : "\n";
  }
  return {
      {"VariedLines", {"h"}, varied},
      {"LongHeaderFailsInTheHeader",
       {k1023, k1023, k1023, k1023, k1023},
       varied},
      // A buffer that ends with a line end goes out with the next line.
      {"BufferEndsWithALine",
       {"h"},
       Fill(kBufferSize - kShortHeader, "\r\n") + Lines(200, 30, "\n")},
      // The header fills the buffer exactly: the copy's first byte sends it.
      {"HeaderFillsTheBuffer",
       {k795, k795, k795, k795, k795},
       Lines(300, 20, "\r\n")},
      // The last byte fills the buffer: only the close sends it.
      {"OutputEndsOnABufferEnd",
       {"h"},
       Fill(2 * kBufferSize - kShortHeader, "\n")},
      {"OnlyTheHeader", {k795, k795, k795, k795, k795}, ""},
      // Large enough for the copy to write several buffers at once.
      {"LargeCopy", {"h"}, Large()},
      {"LargeCopyAfterATwoBufferHeader",
       {k1023, k1023, k1023, k1023, k1023},
       Large()},
      {"LargeCopyOfCrLfRuns", {"h"}, LargeRuns()},
      // The last line of a run fills the last buffer: the close sends it.
      {"LargeCopyEndsOnABufferEnd",
       {"h"},
       Fill(300 * kBufferSize - kShortHeader, "\r\n")},
      {"LargeCopyOfCrLfRunsAfterATwoBufferHeader",
       {k1023, k1023, k1023, k1023, k1023},
       LargeRuns()},
  };
}

// A case's output: as stored, as written, and how much of it the header is.
struct Output {
  std::string stored;
  std::string written;
  std::size_t header = 0;  // as written
};

Output OutputOf(const LimitCase& c) {
  const std::string stored_header =
      c.lines.size() == 1 ? StoredHeader({c.lines[0]})
                          : StoredHeader({c.lines[0], c.lines[1], c.lines[2],
                                          c.lines[3], c.lines[4]});
  Output output;
  output.stored = stored_header + testing::model::Body(c.input);
  // Taking back each stored CR LF gives the bytes as written.
  output.written = testing::model::Delivered(output.stored);
  output.header = testing::model::Delivered(stored_header).size();
  return output;
}

class EachHandOver : public OutputLimitTest,
                     public ::testing::WithParamInterface<LimitCase> {};

// Under ThreadSanitizer, whose subject is threads and which makes each
// large copy many times slower, a copy of more than 16 buffers is swept at
// a fixed sample of its hand-overs: the first three, the last three and
// every seventh (7 shares no factor with the 32 buffers of a gathering
// write, so the sample meets every place in one). The other builds sweep
// every hand-over; QUORL_TEST_FULL_SWEEP=1 makes this one do so too.
#if defined(__SANITIZE_THREAD__)
#define QUORL_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QUORL_THREAD_SANITIZER 1
#endif
#endif

bool SweepsEveryHandOver() {
#ifdef QUORL_THREAD_SANITIZER
  const char* full = std::getenv("QUORL_TEST_FULL_SWEEP");
  return full != nullptr && std::string_view(full) == "1";
#else
  return true;
#endif
}

bool Swept(std::size_t hand_over, std::size_t hand_overs) {
  return SweepsEveryHandOver() || hand_overs <= 16 || hand_over <= 3 ||
         hand_over + 3 > hand_overs || hand_over % 7 == 0;
}

TEST_P(EachHandOver, ShowsAtItsWrite) {
  const LimitCase& c = GetParam();
  const std::string in = Path("in.txt");
  const std::string out = Path("out.txt");
  WriteFile(in, c.input);
  const Output output = OutputOf(c);
  const std::string& stored = output.stored;
  const std::string& written = output.written;
  const Model model(written, output.header);
  // Each hand-over's end on disk, and a few bytes either side of it.
  std::vector<std::size_t> limits = {0, 1, stored.size() - 1, stored.size()};
  const std::size_t hand_overs = written.size() / kBufferSize;
  std::size_t at = 0;
  for (std::size_t i = 0; i < written.size(); ++i) {
    at += written[i] == '\n' ? 2 : 1;
    if ((i + 1) % kBufferSize == 0 &&
        Swept((i + 1) / kBufferSize, hand_overs)) {
      limits.insert(limits.end(), {at - 2, at - 1, at, at + 1, at + 2});
    }
  }
  for (std::size_t limit : limits) {
    const Expected expected = model.At(limit);
    EXPECT_EQ(EditWithin(limit, c.lines, in, out), expected.message)
        << "limit " << limit;
    EXPECT_EQ(ReadFile(out), std::string_view(stored).substr(0, expected.kept))
        << "limit " << limit;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, EachHandOver, ::testing::ValuesIn(LimitCases()),
                         [](const auto& info) { return info.param.name; });

// The write past the limit raises SIGXFSZ, whose default action ends the
// process. That is the host's own policy, and the library leaves it be: at
// the default the host ends, as any program does; a host that ignores
// SIGXFSZ gets the message of the write that met the limit.
TEST_F(OutputLimitTest, SignalOfTheLimitIsTheHostsToChoose) {
  const std::string in = Path("in.txt");
  const std::string out = Path("out.txt");
  const std::string input = Lines(1000, 40, "\n");
  WriteFile(in, input);
  constexpr std::size_t kLimit = 2 * kBufferSize;
  for (const bool ignored : {false, true}) {
    SCOPED_TRACE(ignored ? "SIGXFSZ ignored" : "SIGXFSZ at its default");
    const pid_t pid = ::fork();
    if (pid == 0) {
      const rlimit no_core{0, 0};
      ::setrlimit(RLIMIT_CORE, &no_core);
      ::signal(SIGXFSZ, ignored ? SIG_IGN : SIG_DFL);
      rlimit limited = limit_;
      limited.rlim_cur = kLimit;
      ::setrlimit(RLIMIT_FSIZE, &limited);
      const char* result = HILIGHTEDIT("h", in.c_str(), out.c_str());
      ::_exit(result == msg::kCopyWriteFailed ? 0 : 1);
    }
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    if (ignored) {
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), 0) << "not the copy write's message";
    } else {
      ASSERT_TRUE(WIFSIGNALED(status));
      EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
    }
    // Either way the file holds what went out before the limit.
    const std::string stored = StoredHeader({"h"}) + testing::Stored(input);
    EXPECT_EQ(ReadFile(out), stored.substr(0, kLimit));
  }
}

// The same on a disk that really fills: a tmpfs of our own (mounting one
// needs root; skipped otherwise), remounted with each size in turn. Its
// room comes in whole pages, so every room from one page to more than the
// output needs is tried (a size of none would be no limit at all; the file
// size limit above shows that one).
class EachRoomLeft : public testing::TempDirTest,
                     public ::testing::WithParamInterface<LimitCase> {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    disk_ = Path("disk");
    ASSERT_EQ(::mkdir(disk_.c_str(), 0700), 0);
    if (::mount("tmpfs", disk_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                "size=4k") != 0) {
      GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    }
    mounted_ = true;
  }

  void TearDown() override {
    if (mounted_) ::umount2(disk_.c_str(), MNT_DETACH);
    TempDirTest::TearDown();
  }

  // An empty disk with `pages` pages of room.
  void Resize(std::size_t pages) {
    const std::string size = "size=" + std::to_string(pages * 4) + "k";
    ASSERT_EQ(::mount("tmpfs", disk_.c_str(), "tmpfs",
                      MS_REMOUNT | MS_NOSUID | MS_NODEV, size.c_str()),
              0)
        << std::strerror(errno);
    struct statvfs vfs;
    ASSERT_EQ(::statvfs(disk_.c_str(), &vfs), 0);
    ASSERT_EQ(vfs.f_bavail * vfs.f_bsize, pages * kBufferSize);
  }

  std::string disk_;
  bool mounted_ = false;
};

TEST_P(EachRoomLeft, ShowsAtItsWrite) {
  const LimitCase& c = GetParam();
  const std::string in = Path("in.txt");
  const std::string out = disk_ + "/out.txt";
  WriteFile(in, c.input);
  const Output output = OutputOf(c);
  const Model model(output.written, output.header);
  const std::size_t pages = output.stored.size() / kBufferSize + 2;
  for (std::size_t room = 1; room < pages; ++room) {
    ::unlink(out.c_str());
    Resize(room);
    if (HasFatalFailure()) return;
    const Expected expected = model.At(room * kBufferSize);
    EXPECT_EQ(Edit(c.lines, in, out), expected.message) << room << " pages";
    EXPECT_EQ(ReadFile(out),
              std::string_view(output.stored).substr(0, expected.kept))
        << room << " pages";
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, EachRoomLeft, ::testing::ValuesIn(LimitCases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace quorl
