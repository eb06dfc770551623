// The quorl command run as a user runs it: a child process with an explicit
// argument list and environment, no shell between, its output and exit
// status taken as they come.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <ostream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace quorl::testing {
namespace {

// 正常終了
constexpr char kSuccessUtf8[] =
    "\xE6\xAD\xA3\xE5\xB8\xB8\xE7\xB5\x82\xE4\xBA\x86";
// 正常終了 in Shift_JIS, as the library returns it
constexpr char kSuccessShiftJis[] = "\x90\xB3\x8F\xED\x8F\x49\x97\xB9";
// ファイルオープンエラー（Ｒ）
constexpr char kInputOpenFailedUtf8[] =
    "\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB\xE3\x82\xAA\xE3\x83\xBC"
    "\xE3\x83\x97\xE3\x83\xB3\xE3\x82\xA8\xE3\x83\xA9\xE3\x83\xBC\xEF\xBC\x88"
    "\xEF\xBC\xB2\xEF\xBC\x89";
// ファイルオープンエラー（Ｗ
constexpr char kOutputOpenFailedUtf8[] =
    "\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB\xE3\x82\xAA\xE3\x83\xBC"
    "\xE3\x83\x97\xE3\x83\xB3\xE3\x82\xA8\xE3\x83\xA9\xE3\x83\xBC\xEF\xBC\x88"
    "\xEF\xBC\xB7";
// ファイルクローズエラー（Ｗ）
constexpr char kOutputCloseFailedUtf8[] =
    "\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB\xE3\x82\xAF\xE3\x83\xAD"
    "\xE3\x83\xBC\xE3\x82\xBA\xE3\x82\xA8\xE3\x83\xA9\xE3\x83\xBC\xEF\xBC\x88"
    "\xEF\xBC\xB7\xEF\xBC\x89";

// Small enough that the whole file stays in the output buffer until close.
constexpr char kInput[] = "one\r\ntwo\nthree";
constexpr char kStoredBody[] = "one\r\ntwo\r\nthree\r\n";

struct ChildResult {
  int status = -1;  // the exit status; -1 when the child did not exit
  std::string out;
  std::string err;
};

// Runs the command with `args` after its name, in `env` alone, from folder
// `cwd`, stdin from /dev/null.
ChildResult RunCommand(const std::vector<std::string>& args,
                       const std::vector<std::string>& env,
                       const std::string& cwd) {
  ChildResult run;
  // Everything the child needs is made before the fork.
  std::vector<std::string> owned = {QUORL_COMMAND_FILE};
  owned.insert(owned.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : owned) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_owned = env;
  std::vector<char*> envp;
  for (std::string& entry : env_owned) envp.push_back(entry.data());
  envp.push_back(nullptr);

  int out_pipe[2];
  int err_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe2 failed";
    return run;
  }
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
    ::close(out_pipe[0]);
    ::close(out_pipe[1]);
    ADD_FAILURE() << "pipe2 failed";
    return run;
  }
  const int null_in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);

  const pid_t pid = ::fork();
  if (pid == 0) {
    // Only async-signal-safe calls until execve.
    if (null_in < 0 || ::dup2(null_in, STDIN_FILENO) < 0 ||
        ::dup2(out_pipe[1], STDOUT_FILENO) < 0 ||
        ::dup2(err_pipe[1], STDERR_FILENO) < 0 || ::chdir(cwd.c_str()) != 0) {
      ::_exit(127);
    }
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  if (null_in >= 0) ::close(null_in);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  if (pid < 0) {
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    ADD_FAILURE() << "fork failed";
    return run;
  }

  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&run.out, &run.err};
  int open_count = 2;
  while (open_count > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      ADD_FAILURE() << "poll failed";
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  for (const pollfd& fd : fds) {
    if (fd.fd >= 0) ::close(fd.fd);
  }

  int wait_status = 0;
  while (::waitpid(pid, &wait_status, 0) < 0) {
    if (errno != EINTR) {
      ADD_FAILURE() << "waitpid failed";
      return run;
    }
  }
  if (WIFEXITED(wait_status)) {
    run.status = WEXITSTATUS(wait_status);
  } else {
    ADD_FAILURE() << "the command did not exit; wait status " << wait_status;
  }
  return run;
}

class CliTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    WriteFile(Path("in.txt"), kInput);
  }

  // The path an argument stands for: "@in" an existing input, "@missing" an
  // input that does not exist, "@out" a new output, "@no-folder" an output
  // in a folder that does not exist; anything else is itself.
  std::string Expand(const std::string& arg) const {
    if (arg == "@in") return Path("in.txt");
    if (arg == "@missing") return Path("missing.txt");
    if (arg == "@out") return Path("out.txt");
    if (arg == "@no-folder") return Path("no-folder/out.txt");
    return arg;
  }

  // Runs the command from the test's folder, by default in a UTF-8 locale.
  ChildResult Quorl(const std::vector<std::string>& args,
                    const std::vector<std::string>& env = {
                        "LC_ALL=C.UTF-8"}) const {
    std::vector<std::string> expanded;
    for (const std::string& arg : args) expanded.push_back(Expand(arg));
    return RunCommand(expanded, env, dir());
  }
};

TEST_F(CliTest, VersionPrintsTheLibraryVersion) {
  const ChildResult run = Quorl({"version"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "101\n");
  EXPECT_EQ(run.err, "");
}

TEST_F(CliTest, HelpPrintsUsageToStdout) {
  const ChildResult run = Quorl({"--help"});
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(run.out.starts_with("Usage:\n")) << run.out;
  EXPECT_NE(run.out.find("quorl edit"), std::string::npos) << run.out;
  EXPECT_EQ(run.err, "");
}

TEST_F(CliTest, DoubleDashLetsAPathBeginningWithDashThrough) {
  WriteFile(Path("-in.txt"), kInput);

  const ChildResult as_option = Quorl({"edit", "-in.txt", "-out.txt"});
  EXPECT_EQ(as_option.status, 64);
  EXPECT_FALSE(FileExists(Path("-out.txt")));

  const ChildResult as_paths = Quorl({"edit", "--", "-in.txt", "-out.txt"});
  EXPECT_EQ(as_paths.status, 0) << as_paths.err;
  EXPECT_EQ(ReadFile(Path("-out.txt")),
            StoredHeader({""}) + std::string(kStoredBody));
}

// Each outcome of an edit: its exit status and its message on stdout.
struct OutcomeCase {
  const char* name;
  std::vector<std::string> args;
  int status;
  std::string out;

  friend void PrintTo(const OutcomeCase& c, std::ostream* os) { *os << c.name; }
};

class CliOutcomeTest : public CliTest,
                       public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(CliOutcomeTest, ExitsWithTheStatusOfTheMessage) {
  const OutcomeCase& c = GetParam();
  const ChildResult run = Quorl(c.args);
  EXPECT_EQ(run.status, c.status) << run.err;
  EXPECT_EQ(run.out, c.out);
  EXPECT_EQ(run.err, "");
  if (c.status == 0) {
    EXPECT_EQ(ReadFile(Path("out.txt")),
              StoredHeader({""}) + std::string(kStoredBody));
  } else {
    // A failed open creates neither the output nor a folder for it.
    EXPECT_FALSE(FileExists(Path("out.txt")));
    EXPECT_FALSE(FileExists(Path("no-folder")));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, CliOutcomeTest,
    ::testing::Values(OutcomeCase{"Success",
                                  {"edit", "@in", "@out"},
                                  0,
                                  std::string(kSuccessUtf8) + "\n"},
                      OutcomeCase{"MissingInput",
                                  {"edit", "@missing", "@out"},
                                  1,
                                  std::string(kInputOpenFailedUtf8) + "\n"},
                      OutcomeCase{"OutputFolderMissing",
                                  {"edit", "@in", "@no-folder"},
                                  2,
                                  std::string(kOutputOpenFailedUtf8) + "\n"},
                      // /dev/full takes the open and refuses the bytes, which
                      // stay buffered until the close.
                      OutcomeCase{"FullDisk",
                                  {"edit", "@in", "/dev/full"},
                                  6,
                                  std::string(kOutputCloseFailedUtf8) + "\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Command lines the command refuses before calling the library.
struct UsageCase {
  const char* name;
  std::vector<std::string> args;

  friend void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.name; }
};

class CliUsageTest : public CliTest,
                     public ::testing::WithParamInterface<UsageCase> {};

TEST_P(CliUsageTest, ExitsWithUsageOnStderr) {
  const ChildResult help = Quorl({"--help"});
  ASSERT_EQ(help.status, 0);
  ASSERT_FALSE(help.out.empty());

  const ChildResult run = Quorl(GetParam().args);
  EXPECT_EQ(run.status, 64);
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(run.err.starts_with("quorl: ")) << run.err;
  EXPECT_TRUE(run.err.ends_with(help.out)) << run.err;
  EXPECT_FALSE(FileExists(Path("out.txt")));
}

INSTANTIATE_TEST_SUITE_P(
    UsageErrors, CliUsageTest,
    ::testing::Values(UsageCase{"NoCommand", {}},
                      UsageCase{"UnknownCommand", {"frobnicate"}},
                      UsageCase{"EditWithOnePath", {"edit", "@in"}},
                      UsageCase{"SixLines",
                                {"edit", "-l", "1", "-l", "2", "-l", "3", "-l",
                                 "4", "-l", "5", "-l", "6", "@in", "@out"}},
                      UsageCase{"LineOptionWithoutText", {"edit", "-l"}},
                      UsageCase{"UnknownOption",
                                {"edit", "--bogus", "@in", "@out"}}),
    [](const auto& info) { return std::string(info.param.name); });

// How the success message reaches stdout for each locale and --raw.
struct MessageCase {
  const char* name;
  std::vector<std::string> env;
  std::vector<std::string> args;
  std::string out;

  friend void PrintTo(const MessageCase& c, std::ostream* os) { *os << c.name; }
};

class CliMessageTest : public CliTest,
                       public ::testing::WithParamInterface<MessageCase> {};

TEST_P(CliMessageTest, PrintsTheMessageInTheLocalesCharacterSet) {
  const MessageCase& c = GetParam();
  const ChildResult run = Quorl(c.args, c.env);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, c.out);
}

INSTANTIATE_TEST_SUITE_P(
    Messages, CliMessageTest,
    ::testing::Values(MessageCase{"Utf8Locale",
                                  {"LC_ALL=C.UTF-8"},
                                  {"edit", "@in", "@out"},
                                  std::string(kSuccessUtf8) + "\n"},
                      MessageCase{"Raw",
                                  {"LC_ALL=C.UTF-8"},
                                  {"edit", "--raw", "@in", "@out"},
                                  std::string(kSuccessShiftJis) + "\n"},
                      // ASCII cannot show the text, so it falls back to UTF-8.
                      MessageCase{"AsciiLocale",
                                  {"LC_ALL=C"},
                                  {"edit", "@in", "@out"},
                                  std::string(kSuccessUtf8) + "\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// The header written for each number of -l options.
struct LinesCase {
  const char* name;
  std::vector<std::string> lines;
  std::string header;

  friend void PrintTo(const LinesCase& c, std::ostream* os) { *os << c.name; }
};

class CliLinesTest : public CliTest,
                     public ::testing::WithParamInterface<LinesCase> {};

TEST_P(CliLinesTest, WritesTheHeaderForTheLinesGiven) {
  const LinesCase& c = GetParam();
  std::vector<std::string> args = {"edit"};
  for (const std::string& line : c.lines) {
    args.push_back("-l");
    args.push_back(line);
  }
  args.push_back("@in");
  args.push_back("@out");

  const ChildResult run = Quorl(args);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadFile(Path("out.txt")), c.header + std::string(kStoredBody));
}

// "強調 line" in Shift_JIS: a line goes through as the bytes given.
constexpr char kShiftJisLine[] = "\x8B\xAD\x92\xB2 line";

INSTANTIATE_TEST_SUITE_P(
    LineCounts, CliLinesTest,
    ::testing::Values(
        LinesCase{"None", {}, StoredHeader({""})},
        LinesCase{"One", {kShiftJisLine}, StoredHeader({kShiftJisLine})},
        LinesCase{"Two",
                  {"alpha", "beta"},
                  StoredHeader({"alpha", "beta", "", "", ""})},
        LinesCase{"Five",
                  {"a", "b", "c", "d", "e"},
                  StoredHeader({"a", "b", "c", "d", "e"})}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorl::testing
