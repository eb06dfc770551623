// The quorl command run as a user runs it: a child process with an explicit
// argument list and environment, no shell between, its output and exit
// status taken as they come.
//
// On Windows the command writes its standard streams in text mode (each LF
// as CR LF) and shows messages in the ANSI code page, or as UTF-8 where that
// code page cannot show Japanese.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "quorl.h"
#include "support/process.h"
#include "support/temp_dir.h"
#if defined(_WIN32)
#include "support/windows_names.h"
#endif

namespace quorl::testing {
namespace {

// 正常終了
constexpr char kSuccessUtf8[] =
    "\xE6\xAD\xA3\xE5\xB8\xB8\xE7\xB5\x82\xE4\xBA\x86";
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

// Win32 error codes, named here so that the tables build everywhere.
constexpr unsigned kFileNotFound = 2;  // ERROR_FILE_NOT_FOUND
constexpr unsigned kPathNotFound = 3;  // ERROR_PATH_NOT_FOUND
constexpr unsigned kAccessDenied = 5;  // ERROR_ACCESS_DENIED

// The system's words for a failure, as the command gives them after the
// step and the path: on Windows the system's message for `windows_error`
// where one is given, else the C runtime's text, the same everywhere.
std::string ReasonText(const char* posix, unsigned windows_error) {
#if defined(_WIN32)
  if (windows_error != 0) {
    char text[512];
    DWORD length = FormatMessageA(
        FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        windows_error, 0, text, sizeof text, nullptr);
    while (length > 0 &&
           (text[length - 1] == '\n' || text[length - 1] == '\r' ||
            text[length - 1] == ' ')) {
      --length;
    }
    return std::string(text, length);
  }
#else
  static_cast<void>(windows_error);
#endif
  return posix;
}

// Whether `path` opens for writing, which leaves it as it is.
bool OpensForWriting(const std::string& path) {
#if defined(_WIN32)
  const HANDLE handle =
      CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  CloseHandle(handle);
  return true;
#else
  return ::access(path.c_str(), W_OK) == 0;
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
    std::filesystem::create_directory(Path("folder"));
    WriteFile(Path("read-only.txt"), kInput);
    std::filesystem::permissions(Path("read-only.txt"),
                                 std::filesystem::perms::owner_read |
                                     std::filesystem::perms::group_read |
                                     std::filesystem::perms::others_read);
  }

  void TearDown() override {
    std::filesystem::permissions(Path("read-only.txt"),
                                 std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
    TempDirTest::TearDown();
  }

  // The path an argument stands for: "@in" an existing input, "@missing" an
  // input that does not exist, "@out" a new output, "@no-folder" an output
  // in a folder that does not exist, "@folder" a folder, "@read-only" a
  // file without write permission; anything else is itself.
  std::string Expand(const std::string& arg) const {
    if (arg == "@in") return Path("in.txt");
    if (arg == "@folder") return Path("folder");
    if (arg == "@read-only") return Path("read-only.txt");
    if (arg == "@missing") return Path("missing.txt");
    if (arg == "@out") return Path("out.txt");
    if (arg == "@no-folder") return Path("no-folder/out.txt");
    return arg;
  }

  // Runs the command from the test's folder, `input` on its standard input. On
  // Linux its environment is `env` alone, by default a UTF-8 locale. On Windows
  // it is this process's environment with `env` set in it and the library's
  // folder first in PATH, where the command finds Quorl.dll (installed, it lies
  // beside it).
  ProcessResult Quorl(const std::vector<std::string>& args,
                      const std::vector<std::string>& env = kDefaultEnv,
                      const std::string& input = "") const {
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
    return RunProcess(QUORL_COMMAND_FILE, expanded, child_env, dir(), input);
#else
    return RunProcess(QUORL_COMMAND_FILE, expanded, env, dir(), input);
#endif
  }

#if defined(_WIN32)
  // As Quorl, with the arguments given as UTF-8 and passed in UTF-16, as
  // a Windows shell passes what the user typed.
  ProcessResult QuorlUtf8(const std::vector<std::string>& args) const {
    std::vector<std::string> expanded;
    for (const std::string& arg : args) expanded.push_back(Expand(arg));
    const char* const path = std::getenv("PATH");
    const std::vector<std::string> child_env =
        WithVariable(CurrentEnvironment(), "PATH=" + LibraryFolder() + ";" +
                                               (path != nullptr ? path : ""));
    return RunProcessUtf8(QUORL_COMMAND_FILE, expanded, child_env, dir());
  }

  static inline const std::vector<std::string> kDefaultEnv = {};

  // An edit with the options of `c` before @in @out: it writes `written`
  // as the highlight line, or, where `named` is set, is refused with
  // status 64 and that reason, and writes nothing.
  struct LineCase {
    std::vector<std::string> args;
    const char* named;  // null when the edit succeeds
    std::string written;
  };
  void ExpectLineCase(const LineCase& c) {
    SCOPED_TRACE(c.args.back());
    std::vector<std::string> args = {"edit"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back("@in");
    args.push_back("@out");
    const ProcessResult run = QuorlUtf8(args);
    if (c.named == nullptr) {
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(ReadFile(Path("out.txt")),
                StoredHeader({c.written}) + std::string(kStoredBody));
      std::filesystem::remove(Path("out.txt"));
    } else {
      EXPECT_EQ(run.status, 64);
      EXPECT_TRUE(run.err.starts_with("quorl: " + std::string(c.named)))
          << run.err;
      EXPECT_FALSE(FileExists(Path("out.txt")));
    }
  }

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

// --version and --help win over everything else on the line, wherever
// they stand, as in GNU tools.
TEST_F(CliTest, VersionAndHelpOptions) {
  const std::string kVersionLine =
      "quorl " QUORL_PACKAGE_VERSION " (library 101)\n";
  const struct {
    std::vector<std::string> args;
    std::string starts;
  } cases[] = {
      {{"--version"}, kVersionLine},
      {{"-V"}, kVersionLine},
      {{"edit", "@in", "-V"}, kVersionLine},
      {{"--vers"}, kVersionLine},
      {{"--help"}, "Usage: quorl edit"},
      {{"-h"}, "Usage: quorl edit"},
      {{"help"}, "Usage: quorl edit"},
      {{"edit", "--help"}, "Usage: quorl edit"},
      {{"edit", "@in", "@out", "--bogus", "-h"}, "quorl: unknown option"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " ... " + c.args.back());
    const ProcessResult run = Quorl(c.args);
    const bool refused = c.starts.starts_with("quorl: ");
    EXPECT_EQ(run.status, refused ? 64 : 0);
    EXPECT_TRUE((refused ? run.err : run.out).starts_with(Printed(c.starts)))
        << run.out << run.err;
    if (c.starts.ends_with("\n")) {
      EXPECT_EQ(run.out, Printed(c.starts));
    }
    if (!refused) {
      EXPECT_EQ(run.err, "");
    }
    EXPECT_FALSE(FileExists(Path("out.txt")));
  }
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

// Each outcome of an edit: its exit status, its message on stdout and the
// one line on stderr that explains a failure: the step, the path and, where
// the command can see it, the system's reason.
struct OutcomeCase {
  const char* name;
  std::vector<std::string> args;
  int status;
  const char* message_utf8;
  const char* message_shift_jis;
  // What stderr says, with the path the argument stands for after it.
  const char* explained = nullptr;
  const char* path = nullptr;
  const char* reason = nullptr;  // strerror's words, or the command's own
  unsigned windows_error = 0;    // the Win32 error whose text Windows gives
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
  ProcessResult run;
  if (c.path != nullptr && std::string(c.path) == "@read-only" &&
      OpensForWriting(Expand(c.path))) {
#if defined(_WIN32)
    GTEST_SKIP() << "this user may write a file without write permission "
                    "(Wine run as root does)";
#else
    // Root writes any file: the command runs as the user nobody instead.
    ASSERT_EQ(::chmod(dir().c_str(), 0755), 0);
    std::vector<std::string> args = {"--reuid=65534", "--regid=65534",
                                     "--clear-groups", QUORL_COMMAND_FILE};
    for (const std::string& arg : c.args) args.push_back(Expand(arg));
    run = RunProcess("/usr/bin/setpriv", args, kDefaultEnv, dir());
    if (run.status == 126 || run.status == 127 ||
        run.err.starts_with("setpriv:")) {
      GTEST_SKIP() << "the command cannot run as the user nobody: " << run.err;
    }
#endif
  } else {
    run = Quorl(c.args);
  }
  EXPECT_EQ(run.status, c.status) << run.err;
  EXPECT_EQ(run.out, Printed(message + "\n"));
  std::string explained;
  if (c.explained != nullptr) {
    explained =
        "quorl: " + std::string(c.explained) + " '" + Expand(c.path) + "'" +
        (c.reason == nullptr ? ""
                             : ": " + ReasonText(c.reason, c.windows_error)) +
        "\n";
  }
  EXPECT_EQ(run.err, Printed(explained));
  EXPECT_EQ(ReadFile(Path("in.txt")), kInput);
  EXPECT_EQ(ReadFile(Path("read-only.txt")), kInput);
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
                    QUORL_MSG_SUCCESS},
        OutcomeCase{"MissingInput",
                    {"edit", "@missing", "@out"},
                    1,
                    kInputOpenFailedUtf8,
                    QUORL_MSG_INPUT_OPEN_FAILED,
                    "cannot open input",
                    "@missing",
                    "No such file or directory",
                    kFileNotFound},
        // Windows says "access denied" for a folder: the command names it.
        OutcomeCase{"InputIsAFolder",
                    {"edit", "@folder", "@out"},
                    1,
                    kInputOpenFailedUtf8,
                    QUORL_MSG_INPUT_OPEN_FAILED,
                    "cannot open input",
                    "@folder",
                    "Is a directory"},
        OutcomeCase{"OutputFolderMissing",
                    {"edit", "@in", "@no-folder"},
                    2,
                    kOutputOpenFailedUtf8,
                    QUORL_MSG_OUTPUT_OPEN_FAILED,
                    "cannot open output",
                    "@no-folder",
                    "No such file or directory",
                    kPathNotFound},
        OutcomeCase{"OutputIsAFolder",
                    {"edit", "@in", "@folder"},
                    2,
                    kOutputOpenFailedUtf8,
                    QUORL_MSG_OUTPUT_OPEN_FAILED,
                    "cannot open output",
                    "@folder",
                    "Is a directory"},
        OutcomeCase{"OutputNotWritable",
                    {"edit", "@in", "@read-only"},
                    2,
                    kOutputOpenFailedUtf8,
                    QUORL_MSG_OUTPUT_OPEN_FAILED,
                    "cannot open output",
                    "@read-only",
                    "Permission denied",
                    kAccessDenied},
        // The library refuses to empty its own input; stderr says why.
        OutcomeCase{"OutputIsTheInput",
                    {"edit", "@in", "@in"},
                    2,
                    kOutputOpenFailedUtf8,
                    QUORL_MSG_OUTPUT_OPEN_FAILED,
                    "cannot open output",
                    "@in",
                    "it is the input, which is left as it was"},
        // /dev/full takes the open and refuses the bytes, which stay
        // buffered until the close. No reason can be seen in the path.
        OutcomeCase{"FullDisk",
                    {"edit", "@in", "/dev/full"},
                    6,
                    kOutputCloseFailedUtf8,
                    QUORL_MSG_OUTPUT_CLOSE_FAILED,
                    "cannot close output",
                    "/dev/full",
                    nullptr,
                    0,
                    "Windows has no device that takes an open for writing "
                    "and refuses the bytes, as /dev/full does"}),
    [](const auto& info) { return std::string(info.param.name); });

// Command lines the command refuses before calling the library: one line
// that names what was wrong, and where to look; never the whole usage.
struct UsageCase {
  const char* name;
  std::vector<std::string> args;
  const char* named;  // what the line must name

  friend void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.name; }
};

class CliUsageTest : public CliTest,
                     public ::testing::WithParamInterface<UsageCase> {};

TEST_P(CliUsageTest, ExitsWithAShortUsageErrorOnStderr) {
  const UsageCase& c = GetParam();
  const ProcessResult run = Quorl(c.args);
  EXPECT_EQ(run.status, 64);
  EXPECT_EQ(run.out, "");
  const std::string try_help =
      Printed("\nTry 'quorl --help' for more information.\n");
  ASSERT_TRUE(run.err.starts_with("quorl: ")) << run.err;
  ASSERT_TRUE(run.err.ends_with(try_help)) << run.err;
  const std::string problem =
      run.err.substr(0, run.err.size() - try_help.size());
  EXPECT_NE(problem.find(c.named), std::string::npos) << problem;
  EXPECT_EQ(problem.find('\n'), std::string::npos) << problem;
  EXPECT_FALSE(FileExists(Path("out.txt")));
}

INSTANTIATE_TEST_SUITE_P(
    UsageErrors, CliUsageTest,
    ::testing::Values(
        UsageCase{"NoCommand", {}, "no command"},
        UsageCase{"UnknownCommand", {"frobnicate"}, "'frobnicate'"},
        UsageCase{"EditWithoutPaths", {"edit"}, "INPUT and OUTPUT"},
        UsageCase{"EditWithOnePath", {"edit", "@in"}, "OUTPUT"},
        UsageCase{
            "EditWithThreePaths", {"edit", "@in", "@out", "third"}, "'third'"},
        // The options come after the paths: still the paths that are
        // missing, not a complaint about the options.
        UsageCase{"OptionsAfterOnePath", {"edit", "@in", "-l", "x"}, "OUTPUT"},
        UsageCase{"SixLines",
                  {"edit", "-l", "1", "-l", "2", "-l", "3", "-l", "4", "-l",
                   "5", "-l", "6", "@in", "@out"},
                  "five"},
        UsageCase{
            "LineOptionWithoutText", {"edit", "@in", "@out", "-l"}, "'-l'"},
        UsageCase{"LongLineOptionWithoutText", {"edit", "--line"}, "'--line'"},
        UsageCase{
            "UnknownOption", {"edit", "--bogus", "@in", "@out"}, "'--bogus'"},
        UsageCase{"UnknownShortOption", {"edit", "@in", "@out", "-x"}, "'-x'"},
        UsageCase{"UnknownInACluster", {"edit", "-hz", "@in", "@out"}, "'-z'"},
        UsageCase{
            "ValueForAFlag", {"edit", "--raw=yes", "@in", "@out"}, "'--raw'"},
        UsageCase{"VersionWithAnOperand", {"version", "x"}, "version"},
        // The library takes at most 1023 bytes an argument: the command
        // says which one is longer, by how much, before any file is opened.
        UsageCase{
            "LineOf1024Bytes",
            {"edit", "-l", "x", "-l", std::string(1024, 'x'), "@in", "@out"},
            "highlight line 2 in Shift_JIS is 1024 bytes long; the "
            "limit is 1023"},
        UsageCase{
            "RawLineOf1024Bytes",
            {"edit", "--raw", "-l", std::string(1024, 'x'), "@in", "@out"},
            "highlight line 1 is 1024 bytes long; the limit is 1023"},
        UsageCase{"InputPathOf1024Bytes",
                  {"edit", std::string(1024, 'i'), "@out"},
                  "INPUT path is 1024 bytes long; the limit is 1023"},
        UsageCase{"OutputPathOf1024Bytes",
                  {"edit", "@in", std::string(1024, 'o')},
                  "OUTPUT path is 1024 bytes long; the limit is 1023"}),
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
                                  std::string(QUORL_MSG_SUCCESS) + "\r\n"}),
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
                                  std::string(QUORL_MSG_SUCCESS) + "\n"},
                      // ASCII cannot show the text, so it falls back to UTF-8.
                      MessageCase{"AsciiLocale",
                                  {"LC_ALL=C"},
                                  {"edit", "@in", "@out"},
                                  std::string(kSuccessUtf8) + "\n"}),
    [](const auto& info) { return std::string(info.param.name); });
#endif

// The header written for each number of -l options, given as bytes
// (--raw).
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
  std::vector<std::string> args = {"edit", "--raw"};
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
        LinesCase{"LongestLine",
                  {std::string(1023, 'x')},
                  StoredHeader({std::string(1023, 'x')})},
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

// Options stand anywhere before "--", in every form getopt_long takes.
struct ArgumentOrderCase {
  const char* name;
  std::vector<std::string> args;
  std::string header;

  friend void PrintTo(const ArgumentOrderCase& c, std::ostream* os) {
    *os << c.name;
  }
};

class CliArgumentOrderTest
    : public CliTest,
      public ::testing::WithParamInterface<ArgumentOrderCase> {};

TEST_P(CliArgumentOrderTest, TakesTheOptionsWhereverTheyStand) {
  const ArgumentOrderCase& c = GetParam();
  WriteFile(Path("-l"), kInput);
  const ProcessResult run = Quorl(c.args);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(ReadFile(Path("out.txt")), c.header + std::string(kStoredBody));
}

INSTANTIATE_TEST_SUITE_P(
    ArgumentOrders, CliArgumentOrderTest,
    ::testing::Values(
        ArgumentOrderCase{"AfterThePaths",
                          {"edit", "@in", "@out", "-l", "x"},
                          StoredHeader({"x"})},
        ArgumentOrderCase{"BetweenThePaths",
                          {"edit", "@in", "-l", "x", "@out"},
                          StoredHeader({"x"})},
        ArgumentOrderCase{"BeforeTheCommand",
                          {"-l", "x", "edit", "@in", "@out"},
                          StoredHeader({"x"})},
        ArgumentOrderCase{"ValueAttached",
                          {"edit", "-lx", "-ly", "@in", "@out"},
                          StoredHeader({"x", "y", "", "", ""})},
        ArgumentOrderCase{"LongForms",
                          {"edit", "--line=x", "@in", "--line", "y", "@out"},
                          StoredHeader({"x", "y", "", "", ""})},
        ArgumentOrderCase{"LongNamesShortened",
                          {"edit", "--li=x", "@in", "@out"},
                          StoredHeader({"x"})},
        // A value may begin with '-' and may be empty.
        ArgumentOrderCase{
            "ValuesThatLookLikeOptions",
            {"edit", "-l", "--raw", "-l", "", "-l", "-", "@in", "@out"},
            StoredHeader({"--raw", "", "-", "", ""})},
        // After "--" everything is a path, also what looks like an option.
        ArgumentOrderCase{"DoubleDashEndsTheOptions",
                          {"edit", "-l", "x", "--", "-l", "@out"},
                          StoredHeader({"x"})}),
    [](const auto& info) { return std::string(info.param.name); });

// A highlight line arrives in the locale's character set (on Windows the
// ANSI code page) and is written as Shift_JIS.
struct LineConversionCase {
  const char* name;
  const char* utf8;            // the line in a UTF-8 locale
  const char* code_page_1252;  // the line in code page 1252, where it fits
  const char* code_page_932;   // the line in code page 932, where it fits
  const char* shift_jis;       // what is written

  friend void PrintTo(const LineConversionCase& c, std::ostream* os) {
    *os << c.name;
  }
};

// The line as this platform's command receives it; null where it cannot.
const char* GivenLine(const LineConversionCase& c, std::string* why) {
#if defined(_WIN32)
  const UINT code_page = GetACP();
  if (code_page == 1252 || code_page == 932) {
    const char* line = code_page == 932 ? c.code_page_932 : c.code_page_1252;
    if (line == nullptr)
      *why = "code page " + std::to_string(code_page) + " cannot hold the line";
    return line;
  }
  *why = "the cases are written for code pages 1252 and 932, not " +
         std::to_string(code_page);
  return nullptr;
#else
  static_cast<void>(why);
  return c.utf8;
#endif
}

class CliLineConversionTest
    : public CliTest,
      public ::testing::WithParamInterface<LineConversionCase> {};

TEST_P(CliLineConversionTest, WritesTheLineAsShiftJis) {
  const LineConversionCase& c = GetParam();
  std::string why;
  const char* line = GivenLine(c, &why);
  if (line == nullptr) GTEST_SKIP() << why;
  const ProcessResult run = Quorl({"edit", "-l", line, "@in", "@out"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadFile(Path("out.txt")),
            StoredHeader({c.shift_jis}) + std::string(kStoredBody));
}

INSTANTIATE_TEST_SUITE_P(
    LineConversions, CliLineConversionTest,
    ::testing::Values(
        LineConversionCase{"Ascii", "plain", "plain", "plain", "plain"},
        // 強調
        LineConversionCase{"Kanji", "\xE5\xBC\xB7\xE8\xAA\xBF", nullptr,
                           "\x8B\xAD\x92\xB2", "\x8B\xAD\x92\xB2"},
        // §, which code page 1252 holds as well
        LineConversionCase{"SectionSign", "\xC2\xA7", "\xA7", "\x81\x98",
                           "\x81\x98"},
        // ～ (U+FF5E): Shift_JIS as Windows code page 932 has it
        LineConversionCase{"FullwidthTilde", "\xEF\xBD\x9E", nullptr,
                           "\x81\x60", "\x81\x60"},
        // ｱ, a half-width katakana: one byte in Shift_JIS
        LineConversionCase{"HalfwidthKatakana", "\xEF\xBD\xB1", nullptr, "\xB1",
                           "\xB1"}),
    [](const auto& info) { return std::string(info.param.name); });

// A line that cannot be written as Shift_JIS is a usage error that names
// the character; the library is not called.
TEST_F(CliTest, RefusesALineThatShiftJisCannotHold) {
  const struct {
    const char* line;  // in a UTF-8 locale, or code page 1252 on Windows
    const char* named;
    bool posix_only;
  } cases[] = {
#if defined(_WIN32)
    {"caf\xE9", "U+00E9", false},  // é
#else
    {"caf\xC3\xA9", "'\xC3\xA9' (U+00E9)", false},               // é
    {"\xF0\x9F\x98\x80", "'\xF0\x9F\x98\x80' (U+1F600)", true},  // 😀
    {"ab\xFF", "'\\xFF' is not a character in UTF-8", true},
#endif
  };
#if defined(_WIN32)
  if (GetACP() != 1252) GTEST_SKIP() << "written for code page 1252";
#endif
  for (const auto& c : cases) {
    SCOPED_TRACE(c.named);
    const ProcessResult run =
        Quorl({"edit", "-l", "x", "-l", c.line, "@in", "@out"});
    EXPECT_EQ(run.status, 64);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(run.err.starts_with("quorl: highlight line 2: ")) << run.err;
    EXPECT_NE(run.err.find(c.named), std::string::npos) << run.err;
    EXPECT_FALSE(FileExists(Path("out.txt")));
  }
#if !defined(_WIN32)
  // The C locale's ASCII holds no byte above 0x7F: only --raw passes one.
  const ProcessResult ascii =
      Quorl({"edit", "-l", "\x8B\xAD", "@in", "@out"}, {"LC_ALL=C"});
  EXPECT_EQ(ascii.status, 64);
  EXPECT_NE(ascii.err.find("'\\x8B'"), std::string::npos) << ascii.err;
  EXPECT_NE(ascii.err.find("--raw"), std::string::npos) << ascii.err;
  const ProcessResult raw =
      Quorl({"edit", "--raw", "-l", "\x8B\xAD", "@in", "@out"}, {"LC_ALL=C"});
  EXPECT_EQ(raw.status, 0) << raw.err;
  EXPECT_EQ(ReadFile(Path("out.txt")),
            StoredHeader({"\x8B\xAD"}) + std::string(kStoredBody));
#endif
}

#if !defined(_WIN32)
// The C and POSIX locales, and what is left when the environment names no
// locale or one that is not installed, have ASCII: there a line is read as
// UTF-8, as the message is printed.
struct LocaleCase {
  const char* name;
  std::vector<std::string> env;

  friend void PrintTo(const LocaleCase& c, std::ostream* os) { *os << c.name; }
};

class CliAsciiLocaleTest : public CliTest,
                           public ::testing::WithParamInterface<LocaleCase> {};

TEST_P(CliAsciiLocaleTest, ReadsLinesAsUtf8) {
  const LocaleCase& c = GetParam();
  // 強調 and 表
  const ProcessResult run = Quorl({"edit", "-l", "\xE5\xBC\xB7\xE8\xAA\xBF",
                                   "-l", "\xE8\xA1\xA8", "@in", "@out"},
                                  c.env);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, std::string(kSuccessUtf8) + "\n");
  EXPECT_EQ(ReadFile(Path("out.txt")),
            StoredHeader({"\x8B\xAD\x92\xB2", "\x95\x5C", "", "", ""}) +
                std::string(kStoredBody));

  // A character Shift_JIS lacks is named as UTF-8 reads it; bytes that
  // are not UTF-8 are refused, and --raw passes them.
  const ProcessResult e_acute =
      Quorl({"edit", "-l", "caf\xC3\xA9", "@in", "@out"}, c.env);
  EXPECT_EQ(e_acute.status, 64);
  EXPECT_NE(e_acute.err.find("'\xC3\xA9' (U+00E9) has no Shift_JIS form"),
            std::string::npos)
      << e_acute.err;
  const ProcessResult not_utf8 =
      Quorl({"edit", "-l", "\x8B\xAD", "@in", "@out"}, c.env);
  EXPECT_EQ(not_utf8.status, 64);
  EXPECT_NE(not_utf8.err.find("'\\x8B' is not a character in UTF-8"),
            std::string::npos)
      << not_utf8.err;
  EXPECT_NE(not_utf8.err.find("--raw"), std::string::npos) << not_utf8.err;
  const ProcessResult raw =
      Quorl({"edit", "--raw", "-l", "\x8B\xAD", "@in", "@out"}, c.env);
  EXPECT_EQ(raw.status, 0) << raw.err;
  EXPECT_EQ(raw.out, std::string(QUORL_MSG_SUCCESS) + "\n");
  EXPECT_EQ(ReadFile(Path("out.txt")),
            StoredHeader({"\x8B\xAD"}) + std::string(kStoredBody));
}

INSTANTIATE_TEST_SUITE_P(
    AsciiLocales, CliAsciiLocaleTest,
    ::testing::Values(LocaleCase{"C", {"LC_ALL=C"}},
                      LocaleCase{"Posix", {"LANG=POSIX"}},
                      LocaleCase{"Unset", {}},
                      LocaleCase{"NotInstalled", {"LC_ALL=xx_XX.UTF-8"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Standard output is checked at exit, as coreutils' close_stdout does: what
// could not be written there gives one line on stderr and status 74, unless
// the edit failed, whose own status says more.
TEST_F(CliTest, ReportsAWriteErrorOnStandardOutput) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {"Help", {"--help"}, 74, ""},
      {"Version", {"version"}, 74, ""},
      {"SuccessfulEdit", {"edit", "@in", "@out"}, 74, ""},
      {"FailedEdit",
       {"edit", "@missing", "@out"},
       1,
       "quorl: cannot open input '" + Expand("@missing") +
           "': No such file or directory\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"-c", "exec \"$0\" \"$@\" >/dev/full",
                                     QUORL_COMMAND_FILE};
    for (const std::string& arg : c.args) args.push_back(Expand(arg));
    const ProcessResult run = RunProcess("/bin/sh", args, kDefaultEnv, dir());
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err,
              c.err + "quorl: write error: " + std::strerror(ENOSPC) + "\n");
    // The edit itself is done: only its message was lost.
    if (c.args[0] == "edit" && c.status == 74) {
      EXPECT_EQ(ReadFile(Path("out.txt")),
                StoredHeader({""}) + std::string(kStoredBody));
    }
  }

  // Closed before the command starts and never written to, it is no error.
  const ProcessResult closed =
      RunProcess("/bin/sh",
                 {"-c", "exec \"$0\" -q edit \"$1\" \"$2\" >&-",
                  QUORL_COMMAND_FILE, Path("in.txt"), Path("out.txt")},
                 kDefaultEnv, dir());
  EXPECT_EQ(closed.status, 0) << closed.err;
  EXPECT_EQ(closed.err, "");
}
#endif

// --quiet keeps a success silent; a failure still says what it is.
TEST_F(CliTest, QuietPrintsNothingOnSuccess) {
  for (const char* quiet : {"-q", "--quiet", "--qu"}) {
    SCOPED_TRACE(quiet);
    const ProcessResult run = Quorl({"edit", quiet, "-l", "x", "@in", "@out"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(ReadFile(Path("out.txt")),
              StoredHeader({"x"}) + std::string(kStoredBody));
  }

  std::string why;
  const std::string message =
      Shown(kInputOpenFailedUtf8, QUORL_MSG_INPUT_OPEN_FAILED, &why);
  if (message.empty()) GTEST_SKIP() << why;
  const ProcessResult failed = Quorl({"edit", "-q", "@missing", "@out"});
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.out, Printed(message + "\n"));
  EXPECT_EQ(
      failed.err,
      Printed("quorl: cannot open input '" + Expand("@missing") + "': " +
              ReasonText("No such file or directory", kFileNotFound) + "\n"));
}

// The help ends by saying where the whole manual is.
TEST_F(CliTest, HelpPointsToTheManualPages) {
  const ProcessResult run = Quorl({"--help"});
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(run.out.ends_with(Printed(
      "\nFull documentation: man quorl; the library's C API: man 3 quorl.\n")))
      << run.out;
}

// '-' for INPUT reads standard input, '-' for OUTPUT writes standard
// output, and the message then goes to stderr. Windows refuses both.
struct StandardStreamCase {
  const char* name;
  std::vector<std::string> args;
  std::string input;          // on standard input
  bool output_on_stdout;      // else in out.txt
  const char* windows_named;  // what Windows' refusal names

  friend void PrintTo(const StandardStreamCase& c, std::ostream* os) {
    *os << c.name;
  }
};

class CliStandardStreamTest
    : public CliTest,
      public ::testing::WithParamInterface<StandardStreamCase> {};

TEST_P(CliStandardStreamTest, DashIsTheStandardStream) {
  const StandardStreamCase& c = GetParam();
  const ProcessResult run = Quorl(c.args, kDefaultEnv, c.input);
#if defined(_WIN32)
  EXPECT_EQ(run.status, 64);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find(c.windows_named), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("Windows"), std::string::npos) << run.err;
  EXPECT_FALSE(FileExists(Path("out.txt")));
#else
  EXPECT_EQ(run.status, 0) << run.err;
  const std::string written = StoredHeader({"x"}) + std::string(kStoredBody);
  const std::string message = std::string(kSuccessUtf8) + "\n";
  if (c.output_on_stdout) {
    EXPECT_EQ(run.out, written);
    EXPECT_EQ(run.err, message);
  } else {
    EXPECT_EQ(ReadFile(Path("out.txt")), written);
    EXPECT_EQ(run.out, message);
    EXPECT_EQ(run.err, "");
  }
#endif
}

INSTANTIATE_TEST_SUITE_P(
    StandardStreams, CliStandardStreamTest,
    ::testing::Values(
        // A pipe cannot be rewound: the input is read once, from its start.
        StandardStreamCase{"InputFromAPipe",
                           {"edit", "-l", "x", "-", "@out"},
                           kInput,
                           false,
                           "'-' as INPUT"},
        StandardStreamCase{"OutputToAPipe",
                           {"edit", "-l", "x", "@in", "-"},
                           "",
                           true,
                           "'-' as OUTPUT"},
        StandardStreamCase{"Both",
                           {"edit", "-l", "x", "-", "-"},
                           kInput,
                           true,
                           "'-' as INPUT"}),
    [](const auto& info) { return std::string(info.param.name); });

#if defined(_WIN32)
// Every spelling of the input as OUTPUT is refused by the library, and the
// explanation says that it is the input, found by the files' identity as
// the library finds it.
TEST_F(CliTest, EverySpellingOfTheInputIsExplainedAsTheInput) {
  const std::string name = "spelled input.txt";  // no 8.3 name itself
  const std::string input = Path(name);
  WriteFile(input, kInput);
  std::string backslashed = input;
  for (char& c : backslashed) c = c == '/' ? '\\' : c;
  std::string upper = backslashed;
  for (char& c : upper) c = static_cast<char>(std::toupper(c));
  const bool linked =
      CreateHardLinkA(Path("link.txt").c_str(), input.c_str(), nullptr) != 0;
  char short_name[MAX_PATH] = "";
  const DWORD short_length =
      GetShortPathNameA(input.c_str(), short_name, MAX_PATH);
  std::filesystem::create_directory(Path("x"));
  std::string long_spelling =
      backslashed.substr(0, backslashed.size() - name.size() - 1);
  while (long_spelling.size() < 300) long_spelling += "\\x\\..";
  long_spelling += "\\" + name;
  // Wine's Z: drive reaches the same file through the Unix root.
  std::string unix_spelling;
  using UnixName = char*(CDECL*)(LPCWSTR);
  if (const auto unix_name =
          reinterpret_cast<UnixName>(reinterpret_cast<void*>(GetProcAddress(
              GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")))) {
    if (char* got = unix_name(Wide(backslashed).c_str())) {
      unix_spelling = std::string("Z:") + got;
      for (char& c : unix_spelling) c = c == '/' ? '\\' : c;
      HeapFree(GetProcessHeap(), 0, got);
    }
  }
  const struct {
    const char* what;
    std::string spelling;
    const char* missing;  // why it cannot be made here
  } cases[] = {
      {"relative", ".\\" + name, nullptr},
      {"forward slashes", "./" + name, nullptr},
      {"backslashes", backslashed, nullptr},
      {"another letter case", upper, nullptr},
      {"a trailing dot", backslashed + ".", nullptr},
      {"through a missing folder", "missing\\..\\" + name, nullptr},
      {"the \\\\?\\ form", "\\\\?\\" + backslashed, nullptr},
      {"longer than MAX_PATH", long_spelling, nullptr},
      {"a hard link", Path("link.txt"), linked ? nullptr : "no hard link"},
      {"the short name", short_name,
       short_length > 0 && short_length < MAX_PATH ? nullptr : "no short name"},
      {"Wine's Z: drive", unix_spelling,
       unix_spelling.empty() ? "not under Wine" : nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.what) + ": " + c.spelling);
    if (c.missing != nullptr) {
      std::cout << "[ skipped  ] " << c.what << ": " << c.missing << "\n";
      continue;
    }
    const ProcessResult run = Quorl({"edit", name, c.spelling});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err,
              Printed("quorl: cannot open output '" + c.spelling +
                      "': it is the input, which is left as it was\n"));
    EXPECT_EQ(ReadFile(input), kInput);
  }
}

// Arguments the ANSI code page 932 cannot hold: never replaced by a
// character that looks like them, so never another file than the one
// named, never a folder cut at a yen sign, never other text.
class CliInCodePage932 : public CliTest {
 protected:
  void SetUp() override {
    RequireCodePage(932, "ja_JP.UTF-8");
    if (HasFatalFailure() || IsSkipped()) return;
    CliTest::SetUp();
  }
};

TEST_F(CliInCodePage932, RefusesAPathTheCodePageWouldReplace) {
  WriteFile(Path("resume.txt"), "kept");
  WriteFile(Path("cafe.txt"), "kept");
  std::filesystem::create_directory(Path("o_yen"));
  const struct {
    const char* what;
    std::vector<std::string> args;
    const char* named;
  } cases[] = {
      {"r\xC3\xA9sum\xC3\xA9 as OUTPUT",
       {"edit", "@in", "r\xC3\xA9sum\xC3\xA9.txt"},
       "OUTPUT path: U+00E9 "},
      {"caf\xC3\xA9 as INPUT",
       {"edit", "caf\xC3\xA9.txt", "@out"},
       "INPUT path: U+00E9 "},
      {"a yen sign",
       {"edit", "@in", "o_yen\xC2\xA5victim.txt"},
       "OUTPUT path: U+00A5 "},
      {"a character beyond the BMP",
       {"edit", "@in", "\xF0\xA0\xAE\xB7/out.txt"},
       "OUTPUT path: U+20BB7 "},
  };
  const std::set<std::wstring> before = ListingW(Wide(dir()));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ProcessResult run = QuorlUtf8(c.args);
    EXPECT_EQ(run.status, 64);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(run.err.starts_with("quorl: " + std::string(c.named)))
        << run.err;
    EXPECT_NE(run.err.find("rename the file"), std::string::npos) << run.err;
    EXPECT_EQ(ListingW(Wide(dir())), before);
    EXPECT_TRUE(ListingW(Wide(Path("o_yen"))).empty());
    EXPECT_EQ(ReadFile(Path("resume.txt")), "kept");
    EXPECT_EQ(ReadFile(Path("cafe.txt")), "kept");
  }
}

// The short name the refusal offers for an existing file opens that file.
TEST_F(CliInCodePage932, TheShortNameOfferedOpensTheFile) {
  WriteFileW(Wide(Path("caf\xC3\xA9.txt")), "caf\xC3\xA9\n");
  const ProcessResult refused = QuorlUtf8({"edit", "caf\xC3\xA9.txt", "@out"});
  EXPECT_EQ(refused.status, 64);
  const std::size_t at = refused.err.find("(here '");
  if (at == std::string::npos) {
    CannotRun("this volume gives the file no short name: " + refused.err);
    return;
  }
  const std::size_t end = refused.err.find("')", at);
  ASSERT_NE(end, std::string::npos);
  const std::string short_name = refused.err.substr(at + 7, end - at - 7);
  const ProcessResult run = Quorl({"edit", short_name, "@out"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadFile(Path("out.txt")),
            StoredHeader({""}) + std::string("caf\xC3\xA9\r\n"));
}

// Names the code page holds, 0x5C trail bytes among them, and one that
// fills the library's 1023 bytes only as Shift_JIS: the files made are
// the ones named.
TEST_F(CliInCodePage932, PassesNamesTheCodePageHolds) {
  // 表ソ/十能.txt, then 能十.txt beside it
  const std::string folder = "\xE8\xA1\xA8\xE3\x82\xBD";
  std::filesystem::create_directory(Wide(Path(folder)));
  WriteFileW(Wide(Path(folder + "/\xE5\x8D\x81\xE8\x83\xBD.txt")), kInput);
  const ProcessResult run =
      QuorlUtf8({"edit", folder + "\\\xE5\x8D\x81\xE8\x83\xBD.txt",
                 folder + "/\xE8\x83\xBD\xE5\x8D\x81.txt"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ListingW(Wide(Path(folder))),
            (std::set<std::wstring>{L"\u5341\u80FD.txt", L"\u80FD\u5341.txt"}));
  EXPECT_EQ(ReadFileW(Wide(Path(folder + "/\xE8\x83\xBD\xE5\x8D\x81.txt"))),
            StoredHeader({""}) + std::string(kStoredBody));

  // 表 is three bytes of UTF-8 and two of Shift_JIS: the limit counts the
  // two. Folders of 60 of them, then a file, to 1023 and 1024 bytes.
  const std::string in = Path("in.txt");
  for (const std::size_t bytes : {1023u, 1024u}) {
    SCOPED_TRACE(bytes);
    std::string utf8 = dir() + "/";
    std::size_t sjis = utf8.size();
    while (bytes - sjis > 130) {
      utf8 += std::string(bytes == 1023 ? "a" : "b");
      for (int i = 0; i < 60; ++i) utf8 += "\xE8\xA1\xA8";
      sjis += 121 + 1;
      ASSERT_TRUE(MakeFolderW(Wide(utf8)));
      utf8 += "/";
    }
    std::string name;
    for (; bytes - sjis - name.size() / 3 * 2 > 5;) name += "\xE8\xA1\xA8";
    const std::size_t used = sjis + name.size() / 3 * 2;
    utf8 += name + std::string(bytes - used, 'x');
    const ProcessResult long_run = QuorlUtf8({"edit", in, utf8});
    if (bytes == 1023) {
      EXPECT_EQ(long_run.status, 0) << long_run.err;
      EXPECT_EQ(ReadFileW(Wide(utf8)),
                StoredHeader({""}) + std::string(kStoredBody));
    } else {
      EXPECT_EQ(long_run.status, 64);
      EXPECT_NE(long_run.err.find("OUTPUT path is 1024 bytes long"),
                std::string::npos)
          << long_run.err;
    }
  }
}

// A highlight line goes to Shift_JIS from the characters typed: what
// Shift_JIS lacks is refused, and --raw passes the code page's bytes.
TEST_F(CliInCodePage932, LinesAreNeverReplaced) {
  const LineCase cases[] = {
      {{"-l",
        "A\xF0\x9F\x98\x80"
        "B\xE2\x82\xAC"
        "C"},
       "highlight line 1: U+1F600 has no Shift_JIS form",
       ""},
      {{"-l", "x", "-l", "\xE2\x82\xAC"},
       "highlight line 2: U+20AC has no Shift_JIS form",
       ""},
      {{"-l", "\xF0\xA0\xAE\xB7\xE9\x87\x8E\xE5\xAE\xB6"},
       "highlight line 1: U+20BB7 has no Shift_JIS form",
       ""},
      {{"--raw", "-l", "\xE8\xA1\xA8"}, nullptr, "\x95\x5C"},
      {{"--raw", "-l", "caf\xC3\xA9"},
       "highlight line 1: --raw passes a line in the ANSI code page (932), "
       "which has no U+00E9",
       ""},
  };
  for (const LineCase& c : cases) ExpectLineCase(c);
}

// The same from code page 1252, which holds no Japanese: lines still
// reach Shift_JIS whole, and paths are whatever 1252 holds.
class CliInCodePage1252 : public CliTest {
 protected:
  void SetUp() override {
    RequireCodePage(1252, "en_US.UTF-8");
    if (HasFatalFailure() || IsSkipped()) return;
    CliTest::SetUp();
  }
};

TEST_F(CliInCodePage1252, LinesAreNeverReplaced) {
  const LineCase cases[] = {
      // 日本語
      {{"-l", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"},
       nullptr,
       "\x93\xFA\x96\x7B\x8C\xEA"},
      {{"-l", "\xF0\x9F\x98\x80"},
       "highlight line 1: U+1F600 has no Shift_JIS form",
       ""},
      {{"-l", "\xE2\x82\xAC"},
       "highlight line 1: U+20AC has no Shift_JIS form",
       ""},
      {{"--raw", "-l", "\xC3\xA9\xE2\x82\xAC"}, nullptr, "\xE9\x80"},
      {{"--raw", "-l", "\xE6\x97\xA5"},
       "highlight line 1: --raw passes a line in the ANSI code page (1252), "
       "which has no U+65E5",
       ""},
  };
  for (const LineCase& c : cases) ExpectLineCase(c);
}

TEST_F(CliInCodePage1252, PathsAreWhatTheCodePageHolds) {
  // résumé.txt and o_yen¥victim.txt are names 1252 holds; 日 it has not.
  const ProcessResult accented =
      QuorlUtf8({"edit", "@in", "r\xC3\xA9sum\xC3\xA9.txt"});
  EXPECT_EQ(accented.status, 0) << accented.err;
  const ProcessResult yen =
      QuorlUtf8({"edit", "@in", "o_yen\xC2\xA5victim.txt"});
  EXPECT_EQ(yen.status, 0) << yen.err;
  const ProcessResult kanji = QuorlUtf8({"edit", "@in", "\xE6\x97\xA5.txt"});
  EXPECT_EQ(kanji.status, 64);
  EXPECT_TRUE(kanji.err.starts_with("quorl: OUTPUT path: U+65E5 "))
      << kanji.err;
  EXPECT_EQ(ListingW(Wide(dir())),
            (std::set<std::wstring>{L"folder", L"in.txt", L"read-only.txt",
                                    L"r\u00E9sum\u00E9.txt",
                                    L"o_yen\u00A5victim.txt"}));
}
#endif

#if !defined(_WIN32)
// Opened by name, standard output is written from its start: a file it
// appends to (>>) is refused, not overwritten.
TEST_F(CliTest, RefusesToOverwriteAFileStandardOutputAppendsTo) {
  const std::string kept = "kept\n";
  WriteFile(Path("log.txt"), kept);
  const ProcessResult run =
      RunProcess("/bin/sh",
                 {"-c", "exec \"$0\" edit \"$1\" - >>\"$2\"",
                  QUORL_COMMAND_FILE, Path("in.txt"), Path("log.txt")},
                 kDefaultEnv, dir());
  EXPECT_EQ(run.status, 64);
  EXPECT_NE(run.err.find("cannot append"), std::string::npos) << run.err;
  EXPECT_EQ(ReadFile(Path("log.txt")), kept);
}
#endif

}  // namespace
}  // namespace quorl::testing
