// Which write shows a failure, and what stays on disk: the output takes
// 4096 bytes as written (an LF is one) and hands them to the file when the
// next byte arrives, or at its close. A file size limit (RLIMIT_FSIZE) makes
// the system refuse every byte past a chosen offset, so each offset around
// each hand-over gives the message of the write that met it: a header line,
// a copied line or the close, with the output cut at that offset.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "edit/result_messages.h"
#include "quorl.h"
#include "support/temp_dir.h"
#include "support/text_model.h"

namespace quorl {
namespace {

using testing::ReadFile;
using testing::StoredHeader;
using testing::WriteFile;

namespace msg = messages;

constexpr std::size_t kBufferSize = 4096;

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
    const char* result =
        lines.size() == 1
            ? HILIGHTEDIT(lines[0].c_str(), in.c_str(), out.c_str())
            : HILIGHTEDIT2(in.c_str(), out.c_str(), lines[0].c_str(),
                           lines[1].c_str(), lines[2].c_str(), lines[3].c_str(),
                           lines[4].c_str());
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

// Where the limit shows, from the bytes as written (`written`, LF as one),
// how many of them the header is, and the limit.
Expected Model(const std::string& written, std::size_t header,
               std::size_t stored_size, std::size_t limit) {
  if (limit >= stored_size) return {msg::kSuccess, stored_size};
  // The buffer that holds written bytes [k * 4096, (k + 1) * 4096) goes out
  // when byte (k + 1) * 4096 arrives, or at the close for the last one;
  // it fails when it reaches past the limit.
  std::size_t stored = 0;
  for (std::size_t i = 0; i < written.size(); ++i) {
    stored += written[i] == '\n' ? 2 : 1;
    const bool buffer_ends = (i + 1) % kBufferSize == 0;
    const bool last = i + 1 == written.size();
    if ((buffer_ends || last) && stored > limit) {
      if (last) return {msg::kOutputCloseFailed, limit};
      return {i + 1 < header ? msg::kHeaderWriteFailed : msg::kCopyWriteFailed,
              limit};
    }
  }
  return {msg::kSuccess, stored_size};  // not reached
}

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
  };
}

class EachHandOver : public OutputLimitTest,
                     public ::testing::WithParamInterface<LimitCase> {};

TEST_P(EachHandOver, ShowsAtItsWrite) {
  const LimitCase& c = GetParam();
  const std::string in = Path("in.txt");
  const std::string out = Path("out.txt");
  WriteFile(in, c.input);
  const std::string stored_header =
      c.lines.size() == 1 ? StoredHeader({c.lines[0]})
                          : StoredHeader({c.lines[0], c.lines[1], c.lines[2],
                                          c.lines[3], c.lines[4]});
  const std::string stored = stored_header + testing::model::Body(c.input);
  // Taking back each stored CR LF gives the bytes as written.
  const std::string written = testing::model::Delivered(stored);
  const std::size_t header = testing::model::Delivered(stored_header).size();
  // Each hand-over's end on disk, and one byte either side of it.
  std::vector<std::size_t> limits = {0, 1, stored.size() - 1, stored.size()};
  std::size_t at = 0;
  for (std::size_t i = 0; i < written.size(); ++i) {
    at += written[i] == '\n' ? 2 : 1;
    if ((i + 1) % kBufferSize == 0)
      limits.insert(limits.end(), {at - 1, at, at + 1});
  }
  for (std::size_t limit : limits) {
    const Expected expected = Model(written, header, stored.size(), limit);
    EXPECT_EQ(EditWithin(limit, c.lines, in, out), expected.message)
        << "limit " << limit;
    EXPECT_EQ(ReadFile(out), stored.substr(0, expected.kept))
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

}  // namespace
}  // namespace quorl
