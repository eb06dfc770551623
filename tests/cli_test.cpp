// The quorl command run as a user runs it: a child process with an explicit
// argument list and environment, no shell between, its output and exit
// status taken as they come.
//
// On Windows the command writes its standard streams in text mode (each LF
// as CR LF) and shows messages in the ANSI code page, or as UTF-8 where that
// code page cannot show Japanese.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

#include "edit/result_messages.h"
#include "support/process.h"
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

// `text` as the command's standard streams carry it.
std::string Printed(std::string_view text) {
#if defined(_WIN32)
  return Stored(text);
#else
  return std::string(text);
#endif
}

// A message as the command shows it without --raw, given as its UTF-8 and
// Shift_JIS forms; empty, with `why` set, where that cannot be known. On
// Linux the tests run the command in a UTF-8 locale. On Windows it inherits
// this process's ANSI code page: Shift_JIS in code page 932, UTF-8 where a
// single-byte code page cannot show the text.
std::string Shown(std::string_view utf8, std::string_view shift_jis,
                  std::string* why) {
#if defined(_WIN32)
  const UINT code_page = GetACP();
  CPINFO about{};
  if (code_page == 932) return std::string(shift_jis);
  if (code_page == CP_UTF8 ||
      (GetCPInfo(code_page, &about) && about.MaxCharSize == 1)) {
    return std::string(utf8);
  }
  *why = "code page " + std::to_string(code_page) +
         " may show part of the message";
  return "";
#else
  static_cast<void>(shift_jis);
  static_cast<void>(why);
  return std::string(utf8);
#endif
}

class CliTest : public TempDirTest {
 protected:
  void SetUp() override {
#if defined(_WIN32)
    // The command inherits this process's ANSI code page; ctest runs some
    // of these tests once more in code page 932 and says so here.
    if (const char* wanted = std::getenv("QUORL_TEST_CODE_PAGE")) {
      ASSERT_EQ(std::to_string(GetACP()), wanted)
          << "this run is meant for another ANSI code page";
    }
#endif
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

  // Runs the command from the test's folder. On Linux its environment is
  // `env` alone, by default a UTF-8 locale. On Windows it is this process's
  // environment with `env` set in it and the library's folder first in
  // PATH, where the command finds Quorl.dll (installed, it lies beside it).
  ProcessResult Quorl(const std::vector<std::string>& args,
                      const std::vector<std::string>& env = kDefaultEnv) const {
    std::vector<std::string> expanded;
    for (const std::string& arg : args) expanded.push_back(Expand(arg));
#if defined(_WIN32)
    std::vector<std::string> child_env = CurrentEnvironment();
    const char* const path = std::getenv("PATH");
    child_env = WithVariable(child_env, "PATH=" + LibraryFolder() + ";" +
                                            (path != nullptr ? path : ""));
    for (const std::string& entry : env) {
      child_env = WithVariable(child_env, entry);
    }
    return RunProcess(QUORL_COMMAND_FILE, expanded, child_env, dir());
#else
    return RunProcess(QUORL_COMMAND_FILE, expanded, env, dir());
#endif
  }

#if defined(_WIN32)
  static inline const std::vector<std::string> kDefaultEnv = {};

  // The library's folder as a full Windows path (a PATH entry must be one).
  static std::string LibraryFolder() {
    char full[MAX_PATH];
    char* name = nullptr;
    const DWORD length =
        GetFullPathNameA(QUORL_LIBRARY_FILE, MAX_PATH, full, &name);
    if (length == 0 || length >= MAX_PATH || name == nullptr) {
      ADD_FAILURE() << "no full path for " << QUORL_LIBRARY_FILE;
      return ".";
    }
    return std::string(full, name - full);
  }
#else
  static inline const std::vector<std::string> kDefaultEnv = {"LC_ALL=C.UTF-8"};
#endif
};

TEST_F(CliTest, VersionPrintsTheLibraryVersion) {
  const ProcessResult run = Quorl({"version"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, Printed("101\n"));
  EXPECT_EQ(run.err, "");
}

TEST_F(CliTest, HelpPrintsUsageToStdout) {
  const ProcessResult run = Quorl({"--help"});
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(run.out.starts_with(Printed("Usage:\n"))) << run.out;
  EXPECT_NE(run.out.find("quorl edit"), std::string::npos) << run.out;
  EXPECT_EQ(run.err, "");
}

TEST_F(CliTest, DoubleDashLetsAPathBeginningWithDashThrough) {
  WriteFile(Path("-in.txt"), kInput);

  const ProcessResult as_option = Quorl({"edit", "-in.txt", "-out.txt"});
  EXPECT_EQ(as_option.status, 64);
  EXPECT_FALSE(FileExists(Path("-out.txt")));

  const ProcessResult as_paths = Quorl({"edit", "--", "-in.txt", "-out.txt"});
  EXPECT_EQ(as_paths.status, 0) << as_paths.err;
  EXPECT_EQ(ReadFile(Path("-out.txt")),
            StoredHeader({""}) + std::string(kStoredBody));
}

// Each outcome of an edit: its exit status and its message on stdout.
struct OutcomeCase {
  const char* name;
  std::vector<std::string> args;
  int status;
  const char* message_utf8;
  const char* message_shift_jis;
  const char* windows_skip = nullptr;  // why Windows cannot run it

  friend void PrintTo(const OutcomeCase& c, std::ostream* os) { *os << c.name; }
};

class CliOutcomeTest : public CliTest,
                       public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(CliOutcomeTest, ExitsWithTheStatusOfTheMessage) {
  const OutcomeCase& c = GetParam();
#if defined(_WIN32)
  if (c.windows_skip != nullptr) GTEST_SKIP() << c.windows_skip;
#endif
  std::string why;
  const std::string message = Shown(c.message_utf8, c.message_shift_jis, &why);
  if (message.empty()) GTEST_SKIP() << why;
  const ProcessResult run = Quorl(c.args);
  EXPECT_EQ(run.status, c.status) << run.err;
  EXPECT_EQ(run.out, Printed(message + "\n"));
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
    ::testing::Values(
        OutcomeCase{"Success",
                    {"edit", "@in", "@out"},
                    0,
                    kSuccessUtf8,
                    kSuccessShiftJis},
        OutcomeCase{"MissingInput",
                    {"edit", "@missing", "@out"},
                    1,
                    kInputOpenFailedUtf8,
                    messages::kInputOpenFailed},
        OutcomeCase{"OutputFolderMissing",
                    {"edit", "@in", "@no-folder"},
                    2,
                    kOutputOpenFailedUtf8,
                    messages::kOutputOpenFailed},
        // /dev/full takes the open and refuses the bytes, which stay
        // buffered until the close.
        OutcomeCase{"FullDisk",
                    {"edit", "@in", "/dev/full"},
                    6,
                    kOutputCloseFailedUtf8,
                    messages::kOutputCloseFailed,
                    "Windows has no device that takes an open for writing "
                    "and refuses the bytes, as /dev/full does"}),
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
  const ProcessResult help = Quorl({"--help"});
  ASSERT_EQ(help.status, 0);
  ASSERT_FALSE(help.out.empty());

  const ProcessResult run = Quorl(GetParam().args);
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
  const ProcessResult run = Quorl(c.args, c.env);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, c.out);
}

#if defined(_WIN32)
// The message shown in the ANSI code page is checked by the outcomes above.
INSTANTIATE_TEST_SUITE_P(
    Messages, CliMessageTest,
    ::testing::Values(MessageCase{"Raw",
                                  {},
                                  {"edit", "--raw", "@in", "@out"},
                                  std::string(kSuccessShiftJis) + "\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });
#else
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
#endif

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

  const ProcessResult run = Quorl(args);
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
                  StoredHeader({"a", "b", "c", "d", "e"})},
        // Each argument arrives whole: on Windows the command line is one
        // text that the command's C runtime splits by its quoting rules.
        LinesCase{"BlanksQuotesBackslashesAndEmpty",
                  {"two words\tand a tab", "say \"hi\"", "ends in \\",
                   "\\\"\\\\\"", ""},
                  StoredHeader({"two words\tand a tab", "say \"hi\"",
                                "ends in \\", "\\\"\\\\\"", ""})},
        // 表 is 95 5C in Shift_JIS: in code page 932 that 0x5C is no
        // backslash, even right before the closing quote.
        LinesCase{"ShiftJisTrailByte5C",
                  {"\x95\x5C \x95\x5C"},
                  StoredHeader({"\x95\x5C \x95\x5C"})}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorl::testing
