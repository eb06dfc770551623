// The edit through the exports: header forms, the copy's edge cases, refused
// arguments and the files they must leave as they were, and concurrency.
#include <gtest/gtest.h>

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "edit/result_messages.h"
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

namespace fs = std::filesystem;

#if defined(_WIN32)
constexpr char kNullDevice[] = "NUL";

// Files of the folder that something still holds: a file opened with no
// sharing at all succeeds only when no other handle is open on it.
std::vector<std::string> FilesHeldOpen(const std::string& folder) {
  std::vector<std::string> held;
  std::error_code ec;
  for (const auto& entry : fs::recursive_directory_iterator(folder, ec)) {
    if (!entry.is_regular_file(ec)) continue;
    const std::string path = entry.path().string();
    const HANDLE file =
        ::CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      held.push_back(path);
    } else {
      ::CloseHandle(file);
    }
  }
  return held;
}

#else
constexpr char kNullDevice[] = "/dev/null";

int OpenDescriptors() {
  int count = 0;
  if (DIR* d = ::opendir("/proc/self/fd")) {
    while (::readdir(d) != nullptr) ++count;
    ::closedir(d);
  }
  return count;
}
#endif

void MakeFolder(const std::string& path) {
  std::error_code ec;
  ASSERT_TRUE(fs::create_directory(path, ec)) << path << ": " << ec.message();
}

class EditTest : public testing::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    input_ = Path("input.txt");
    output_ = Path("output.txt");
#if !defined(_WIN32)
    descriptors_ = OpenDescriptors();
#endif
  }
  void TearDown() override {
#if defined(_WIN32)
    EXPECT_EQ(FilesHeldOpen(dir()), std::vector<std::string>{})
        << "a file was left open";
#else
    EXPECT_EQ(OpenDescriptors(), descriptors_) << "a file was left open";
#endif
    TempDirTest::TearDown();
  }

  std::string input_;
  std::string output_;
  int descriptors_ = 0;
};

// ---- Header forms --------------------------------------------------------

TEST_F(EditTest, OneLineHeader) {
  WriteFile(input_, "");
  EXPECT_EQ(
      HILIGHTEDIT("\x8B\xAD\x92\xB2 mark", input_.c_str(), output_.c_str()),
      msg::kSuccess);
  EXPECT_EQ(ReadFile(output_), StoredHeader({"\x8B\xAD\x92\xB2 mark"}));
}

TEST_F(EditTest, FiveLineHeaderKeepsTheOrder) {
  WriteFile(input_, "body\n");
  EXPECT_EQ(HILIGHTEDIT2(input_.c_str(), output_.c_str(), "one", "two", "",
                         "four", "five"),
            msg::kSuccess);
  EXPECT_EQ(ReadFile(output_),
            StoredHeader({"one", "two", "", "four", "five"}) + "body\r\n");
}

TEST_F(EditTest, FiveLineFormIsTheOneLineFormWithFourMoreEmptyLines) {
  WriteFile(input_, "a\r\nb\n");
  const std::string one = Path("one.txt");
  const std::string five = Path("five.txt");
  ASSERT_EQ(HILIGHTEDIT("mark", input_.c_str(), one.c_str()), msg::kSuccess);
  ASSERT_EQ(HILIGHTEDIT2(input_.c_str(), five.c_str(), "mark", "", "", "", ""),
            msg::kSuccess);
  std::string expected = ReadFile(one);
  const std::string closing_rule = "mark\r\n";
  expected.insert(expected.find(closing_rule) + closing_rule.size(),
                  "\r\n\r\n\r\n\r\n");
  EXPECT_EQ(ReadFile(five), expected);
}

TEST_F(EditTest, LineFeedInAHighlightLineEndsAnOutputLine) {
  WriteFile(input_, "");
  ASSERT_EQ(HILIGHTEDIT("top\nbottom", input_.c_str(), output_.c_str()),
            msg::kSuccess);
  EXPECT_EQ(ReadFile(output_), StoredHeader({"top", "bottom"}));
}

// ---- The copy ------------------------------------------------------------

struct CopyCase {
  const char* name;
  std::string input;
  std::string body;  // what follows the header, as stored
};

void PrintTo(const CopyCase& c, std::ostream* os) { *os << c.name; }

std::string Repeat(std::size_t n, char c) { return std::string(n, c); }

std::string CrLines(std::size_t total) {
  std::string s;
  while (s.size() < total) s += "ab\r";
  s.resize(total);
  return s;
}

const CopyCase kCopyCases[] = {
    {"EmptyInputGivesHeaderAlone", "", ""},
    {"CrLfLinesStayCrLf", "one\r\ntwo\r\n", "one\r\ntwo\r\n"},
    {"LfLinesBecomeCrLf", "one\ntwo\n", "one\r\ntwo\r\n"},
    {"LastLineGetsALineEnd", "one\ntwo", "one\r\ntwo\r\n"},
    {"EmptyLinesKept", "\n\r\n\n", "\r\n\r\n\r\n"},
    {"LineOf5000BytesSplitsIntoThree", Repeat(5000, 'x') + "\n",
     Repeat(2047, 'x') + "\r\n" + Repeat(2047, 'x') + "\r\n" +
         Repeat(906, 'x') + "\r\n"},
    // The line end of a line of exactly 2047 bytes comes as a piece of its
    // own, an empty line.
    {"LineOf2047BytesThenItsLineEnd", Repeat(2047, 'y') + "\r\nz\r\n",
     Repeat(2047, 'y') + "\r\n\r\nz\r\n"},
    {"NulEndsWhatIsWrittenOfAPiece", std::string("ab\0cd\nnext\n", 11),
     "ab\r\nnext\r\n"},
    {"NulFirstGivesAnEmptyLine", std::string("\0x\n", 3), "\r\n"},
    {"EndOfTextInTheThirdLine",
     "l1\nl2\nab\x1A"
     "cd\nl4\n",
     "l1\r\nl2\r\nab\r\n"},
    {"EndOfTextStartingTheThirdLine",
     "l1\nl2\n\x1A"
     "cd\nl4\n",
     "l1\r\nl2\r\n"},
    {"CrOnlyLinesAreOneLongLine", CrLines(5000),
     CrLines(5000).substr(0, 2047) + "\r\n" + CrLines(5000).substr(2047, 2047) +
         "\r\n" + CrLines(5000).substr(4094) + "\r\n"},
    {"ShiftJisPassesThrough", "\x93\xFA\x96\x7B\x8C\xEA\r\n\x83\x5C\x83\x74\n",
     "\x93\xFA\x96\x7B\x8C\xEA\r\n\x83\x5C\x83\x74\r\n"},
};

class Copy : public EditTest, public ::testing::WithParamInterface<CopyCase> {};

TEST_P(Copy, BothFormsWriteTheBody) {
  const CopyCase& c = GetParam();
  WriteFile(input_, c.input);
  EXPECT_EQ(HILIGHTEDIT("h", input_.c_str(), output_.c_str()), msg::kSuccess);
  EXPECT_EQ(ReadFile(output_), StoredHeader({"h"}) + c.body);
  EXPECT_EQ(
      HILIGHTEDIT2(input_.c_str(), output_.c_str(), "1", "2", "3", "4", "5"),
      msg::kSuccess);
  EXPECT_EQ(ReadFile(output_),
            StoredHeader({"1", "2", "3", "4", "5"}) + c.body);
  EXPECT_EQ(ReadFile(input_), c.input) << "the input is only read";
}

INSTANTIATE_TEST_SUITE_P(Cases, Copy, ::testing::ValuesIn(kCopyCases),
                         [](const auto& info) { return info.param.name; });

TEST_F(EditTest, LargeInputCopiedWhole) {
  std::string input;
  std::string body;
  for (int i = 0; i < 20000; ++i) {
    const std::string line = "line " + std::to_string(i) + Repeat(i % 300, 'q');
    input += line + (i % 2 ? "\r\n" : "\n");
    body += line + "\r\n";
  }
  WriteFile(input_, input);
  EXPECT_EQ(HILIGHTEDIT("h", input_.c_str(), output_.c_str()), msg::kSuccess);
  EXPECT_EQ(ReadFile(output_), StoredHeader({"h"}) + body);
}

// ---- Arguments -----------------------------------------------------------

// Paths of exactly `length` bytes, made of folders the system accepts: the
// folders are made under `folder`, and the two names differ in their last
// byte. Windows takes paths of its ANSI functions only up to its classic
// limit, so there the paths stay short and only the lines are long.
std::pair<std::string, std::string> PathsOfLength(std::string folder,
                                                  std::size_t length) {
#if defined(_WIN32)
  (void)length;
  return {folder + "/in", folder + "/out"};
#else
  while (folder.size() + 1 + 200 < length) {
    folder += "/" + Repeat(200, 'd');
    MakeFolder(folder);
  }
  const std::string stem =
      folder + "/" + Repeat(length - folder.size() - 2, 'f');
  return {stem + "i", stem + "o"};
#endif
}

TEST_F(EditTest, ArgumentsOf1022And1023BytesAreCopiedWhole) {
  for (const std::size_t length : {1022u, 1023u}) {
    SCOPED_TRACE(length);
    const std::string folder = Path(std::to_string(length));
    ASSERT_NO_FATAL_FAILURE(MakeFolder(folder));
    const auto [in_path, out_path] = PathsOfLength(folder, length);
#if !defined(_WIN32)
    ASSERT_EQ(in_path.size(), length);
#endif
    WriteFile(in_path, "text\n");
    const std::string line = Repeat(length - 1, 'L') + "!";
    EXPECT_EQ(HILIGHTEDIT(line.c_str(), in_path.c_str(), out_path.c_str()),
              msg::kSuccess);
    EXPECT_EQ(ReadFile(out_path), StoredHeader({line}) + "text\r\n");
    EXPECT_EQ(HILIGHTEDIT2(in_path.c_str(), out_path.c_str(), "", "", "", "",
                           line.c_str()),
              msg::kSuccess);
    EXPECT_EQ(ReadFile(out_path),
              StoredHeader({"", "", "", "", line}) + "text\r\n");
  }
}

#if defined(_WIN32)
// Beyond the system's 259 characters a path fails at the open like any
// other unusable one, and creates nothing.
TEST_F(EditTest, PathsBeyondTheSystemLimitFailAtTheOpen) {
  WriteFile(input_, "text\n");
  const std::string long_path = Path(Repeat(300, 'p'));
  EXPECT_EQ(HILIGHTEDIT("h", long_path.c_str(), output_.c_str()),
            msg::kInputOpenFailed);
  EXPECT_EQ(HILIGHTEDIT("h", input_.c_str(), long_path.c_str()),
            msg::kOutputOpenFailed);
  EXPECT_FALSE(FileExists(output_));
  EXPECT_EQ(ReadFile(input_), "text\n");
}
#endif

// A refused call touches no file: the input stays, an existing output stays,
// and a missing output is not created.
struct RefusedCase {
  const char* name;
  enum Slot { kInput, kOutput, kLine } slot;
  bool five_line_form;
  bool null_pointer;  // else an argument of `length` bytes
  const char* message;
  std::size_t length = 1024;
  int line_index = 2;  // which of the five lines is refused
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

const RefusedCase kRefusedCases[] = {
    {"NullInput", RefusedCase::kInput, false, true, msg::kInputOpenFailed},
    {"NullOutput", RefusedCase::kOutput, false, true, msg::kOutputOpenFailed},
    {"NullLine", RefusedCase::kLine, false, true, msg::kHeaderWriteFailed},
    {"NullInput2", RefusedCase::kInput, true, true, msg::kInputOpenFailed},
    {"NullOutput2", RefusedCase::kOutput, true, true, msg::kOutputOpenFailed},
    {"NullLine2", RefusedCase::kLine, true, true, msg::kHeaderWriteFailed},
    {"LongInput", RefusedCase::kInput, false, false, msg::kInputOpenFailed},
    {"LongOutput", RefusedCase::kOutput, false, false, msg::kOutputOpenFailed},
    {"LongLine", RefusedCase::kLine, false, false, msg::kHeaderWriteFailed},
    {"LongInput2", RefusedCase::kInput, true, false, msg::kInputOpenFailed},
    {"LongOutput2", RefusedCase::kOutput, true, false, msg::kOutputOpenFailed},
    {"LongLine2", RefusedCase::kLine, true, false, msg::kHeaderWriteFailed},
    {"NullFirstLine2", RefusedCase::kLine, true, true, msg::kHeaderWriteFailed,
     1024, 0},
    {"NullSecondLine2", RefusedCase::kLine, true, true, msg::kHeaderWriteFailed,
     1024, 1},
    {"NullFourthLine2", RefusedCase::kLine, true, true, msg::kHeaderWriteFailed,
     1024, 3},
    {"NullFifthLine2", RefusedCase::kLine, true, true, msg::kHeaderWriteFailed,
     1024, 4},
    {"HugeInput", RefusedCase::kInput, false, false, msg::kInputOpenFailed,
     100000},
    {"HugeOutput", RefusedCase::kOutput, false, false, msg::kOutputOpenFailed,
     100000},
    {"HugeLine", RefusedCase::kLine, false, false, msg::kHeaderWriteFailed,
     100000},
    {"HugeInput2", RefusedCase::kInput, true, false, msg::kInputOpenFailed,
     100000},
    {"HugeOutput2", RefusedCase::kOutput, true, false, msg::kOutputOpenFailed,
     100000},
    {"HugeFifthLine2", RefusedCase::kLine, true, false, msg::kHeaderWriteFailed,
     100000, 4},
};

class Refused : public EditTest,
                public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(Refused, BeforeAnyFileIsTouched) {
  const RefusedCase& c = GetParam();
  WriteFile(input_, "input\n");
  // Over-long paths whose first 1023 bytes name the real files: cutting
  // them would use those files.
  auto over_long = [&c](const std::string& path) {
    return Repeat(1023 - path.size(), '/') + path +
           Repeat(c.length - 1023, 'x');
  };
  const std::string long_input = over_long(input_);
  const std::string long_output = over_long(output_);
  ASSERT_EQ(long_input.size(), c.length);
  const std::string long_line = Repeat(c.length, 'L');
  for (bool output_exists : {false, true}) {
    if (output_exists) WriteFile(output_, "earlier output");
    auto pick = [&](RefusedCase::Slot slot, const std::string& good,
                    const std::string& long_value) -> const char* {
      if (slot != c.slot) return good.c_str();
      return c.null_pointer ? nullptr : long_value.c_str();
    };
    const char* in = pick(RefusedCase::kInput, input_, long_input);
    const char* out = pick(RefusedCase::kOutput, output_, long_output);
    const char* line = pick(RefusedCase::kLine, "mark", long_line);
    const char* five[] = {"a", "b", "c", "d", "e"};
    five[c.line_index] = line;
    const char* result =
        c.five_line_form
            ? HILIGHTEDIT2(in, out, five[0], five[1], five[2], five[3], five[4])
            : HILIGHTEDIT(line, in, out);
    EXPECT_EQ(result, c.message);
    EXPECT_EQ(ReadFile(input_), "input\n");
    if (output_exists) {
      EXPECT_EQ(ReadFile(output_), "earlier output");
    } else {
      EXPECT_FALSE(FileExists(output_));
    }
    EXPECT_FALSE(FileExists(Path("(null)")));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Refused, ::testing::ValuesIn(kRefusedCases),
                         [](const auto& info) { return info.param.name; });

// ---- Files that cannot be used --------------------------------------------

TEST_F(EditTest, SameFileUnderAnyNameIsRefusedAndKept) {
  const std::string content = "precious\r\ncontent\n";
  WriteFile(input_, content);
  ASSERT_NO_FATAL_FAILURE(MakeFolder(Path("sub")));
  std::vector<std::string> names = {input_, Path("sub/../input.txt"),
                                    Path("./input.txt")};
#if defined(_WIN32)
  // Names differ in letter case and separators, and a hard link is a name.
  std::string backslashed = input_;
  std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
  names.push_back(backslashed);
  names.push_back(Path("INPUT.TXT"));
  ASSERT_TRUE(::CreateHardLinkA(Path("hard").c_str(), input_.c_str(), nullptr));
  names.push_back(Path("hard"));
#else
  ASSERT_EQ(::link(input_.c_str(), Path("hard").c_str()), 0);
  ASSERT_EQ(::symlink(input_.c_str(), Path("soft").c_str()), 0);
  names.push_back(Path("hard"));
  names.push_back(Path("soft"));
  // An open descriptor's name, and the folder seen again through a bind
  // mount (where mounting is allowed).
  const int held = ::open(input_.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  names.push_back("/proc/self/fd/" + std::to_string(held));
  ASSERT_NO_FATAL_FAILURE(MakeFolder(Path("bound")));
  struct BindMount {
    std::string at;
    bool mounted;
    ~BindMount() {
      if (mounted) ::umount2(at.c_str(), MNT_DETACH);
    }
  } bound{Path("bound"), ::mount(dir().c_str(), Path("bound").c_str(), nullptr,
                                 MS_BIND, nullptr) == 0};
  if (bound.mounted) names.push_back(Path("bound/input.txt"));
#endif
  for (const std::string& other : names) {
    EXPECT_EQ(HILIGHTEDIT("h", input_.c_str(), other.c_str()),
              msg::kOutputOpenFailed)
        << other;
    EXPECT_EQ(HILIGHTEDIT2(other.c_str(), input_.c_str(), "", "", "", "", ""),
              msg::kOutputOpenFailed)
        << other;
    EXPECT_EQ(ReadFile(input_), content);
  }
#if !defined(_WIN32)
  ::close(held);
#endif
}

TEST_F(EditTest, UnusableInputLeavesTheOutputAlone) {
  ASSERT_NO_FATAL_FAILURE(MakeFolder(Path("folder")));
  for (const std::string& input : {Path("missing.txt"), Path("folder"),
                                   Path("no/such/file"), std::string()}) {
    WriteFile(output_, "earlier output");
    EXPECT_EQ(HILIGHTEDIT("h", input.c_str(), output_.c_str()),
              msg::kInputOpenFailed)
        << input;
    EXPECT_EQ(ReadFile(output_), "earlier output") << input;
  }
}

TEST_F(EditTest, UnusableOutput) {
  WriteFile(input_, "input\n");
  ASSERT_NO_FATAL_FAILURE(MakeFolder(Path("folder")));
  for (const std::string& output :
       {Path("folder"), Path("no/such/file"), std::string()}) {
    EXPECT_EQ(HILIGHTEDIT("h", input_.c_str(), output.c_str()),
              msg::kOutputOpenFailed)
        << output;
  }
  EXPECT_EQ(ReadFile(input_), "input\n");
}

TEST_F(EditTest, OutputMayBeANonRegularFile) {
  WriteFile(input_, "input\n");
  EXPECT_EQ(HILIGHTEDIT("h", input_.c_str(), kNullDevice), msg::kSuccess);
}

TEST_F(EditTest, NullDeviceAsInputAndAsBoth) {
  WriteFile(output_, "earlier output");
  EXPECT_EQ(HILIGHTEDIT("h", kNullDevice, output_.c_str()), msg::kSuccess);
  EXPECT_EQ(ReadFile(output_), StoredHeader({"h"}));
#if defined(_WIN32)
  // Windows gives a device no file identity, so nothing can show that the
  // two are one; nothing is lost by writing the null device either.
  EXPECT_EQ(HILIGHTEDIT("h", kNullDevice, kNullDevice), msg::kSuccess);
#else
  // One file by identity, like any other: refused.
  EXPECT_EQ(HILIGHTEDIT("h", kNullDevice, kNullDevice), msg::kOutputOpenFailed);
#endif
}

// ---- Unusual paths -------------------------------------------------------

std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Paths go to the system byte for byte: the files made are the ones named.
TEST_F(EditTest, PathsAreUsedByteForByte) {
  std::vector<std::string> names = {"with spaces .txt", " leading space"};
  // ソ表.txt in Shift_JIS: both trail bytes are 0x5C, a backslash in ASCII.
  const std::string shift_jis = "\x83\x5C\x95\x5C.txt";
#if defined(_WIN32)
  // The system reads the bytes in its ANSI code page: as a name of two
  // characters only where that is Shift_JIS. A line feed is no part of a
  // name there.
  if (::GetACP() == 932) names.push_back(shift_jis);
#else
  names.push_back(shift_jis);
  names.push_back("line\nfeed.txt");
#endif
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    ASSERT_NO_FATAL_FAILURE(MakeFolder(Path("case")));
    const std::string in = Path("case/in " + name);
    const std::string out = Path("case/out " + name);
    WriteFile(in, "body\n");
    EXPECT_EQ(HILIGHTEDIT("h", in.c_str(), out.c_str()), msg::kSuccess);
    EXPECT_EQ(FolderEntries(Path("case")),
              (std::vector<std::string>{"in " + name, "out " + name}));
    EXPECT_EQ(ReadFile(out), StoredHeader({"h"}) + "body\r\n");
    std::filesystem::remove_all(Path("case"));
  }
}

TEST_F(EditTest, TrailingSlashNamesAFolderOnly) {
  WriteFile(input_, "input\n");
  WriteFile(output_, "earlier output");
  EXPECT_EQ(HILIGHTEDIT("h", (input_ + "/").c_str(), Path("new.txt").c_str()),
            msg::kInputOpenFailed);
  EXPECT_EQ(HILIGHTEDIT("h", input_.c_str(), (output_ + "/").c_str()),
            msg::kOutputOpenFailed);
  EXPECT_EQ(HILIGHTEDIT("h", input_.c_str(), Path("new.txt/").c_str()),
            msg::kOutputOpenFailed);
  EXPECT_EQ(FolderEntries(dir()),
            (std::vector<std::string>{"input.txt", "output.txt"}));
  EXPECT_EQ(ReadFile(input_), "input\n");
  EXPECT_EQ(ReadFile(output_), "earlier output");
}

// ---- Inputs that change or trickle in --------------------------------------

// A pipe's reads end wherever the writer paused: a CR LF split between two
// of them is still one line end, and 0x1A still ends the content.
constexpr std::string_view kPipeParts[] = {"one\r", "\ntwo\r", "\r\n",
                                           "three\x1A"
                                           "not copied\n"};

#if defined(_WIN32)
TEST_F(EditTest, InputNamedPipe) {
  const std::string name = "\\\\.\\pipe\\quorl-" +
                           std::to_string(::GetCurrentProcessId()) + "-" +
                           fs::path(dir()).filename().string();
  const HANDLE pipe =
      ::CreateNamedPipeA(name.c_str(), PIPE_ACCESS_OUTBOUND,
                         PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
  std::thread writer([&] {
    if (!::ConnectNamedPipe(pipe, nullptr)) {
      ASSERT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_PIPE_CONNECTED));
    }
    for (const std::string_view part : kPipeParts) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      DWORD written = 0;
      ASSERT_TRUE(::WriteFile(pipe, part.data(),
                              static_cast<DWORD>(part.size()), &written,
                              nullptr));
      ASSERT_EQ(written, part.size());
    }
    ::FlushFileBuffers(pipe);
    ::CloseHandle(pipe);
  });
  const char* result = HILIGHTEDIT("h", name.c_str(), output_.c_str());
  writer.join();
  EXPECT_EQ(result, msg::kSuccess);
  EXPECT_EQ(ReadFile(output_),
            StoredHeader({"h"}) + "one\r\ntwo\r\r\nthree\r\n");
}

// Appends a line as one write, as another program would, beside the edit's
// own open (which lets others write).
class Appender {
 public:
  explicit Appender(const std::string& path)
      : file_(::CreateFileA(path.c_str(), FILE_APPEND_DATA,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~Appender() { ::CloseHandle(file_); }
  bool ok() const { return file_ != INVALID_HANDLE_VALUE; }
  bool Append(const std::string& line) {
    DWORD written = 0;
    return ::WriteFile(file_, line.data(), static_cast<DWORD>(line.size()),
                       &written, nullptr) &&
           written == line.size();
  }

 private:
  HANDLE file_;
};
#else
TEST_F(EditTest, InputFifo) {
  const std::string fifo = Path("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::thread writer([&] {
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    for (const std::string_view part : kPipeParts) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      ASSERT_EQ(::write(fd, part.data(), part.size()),
                static_cast<ssize_t>(part.size()));
    }
    ::close(fd);
  });
  const char* result = HILIGHTEDIT("h", fifo.c_str(), output_.c_str());
  writer.join();
  EXPECT_EQ(result, msg::kSuccess);
  EXPECT_EQ(ReadFile(output_),
            StoredHeader({"h"}) + "one\r\ntwo\r\r\nthree\r\n");
}

class Appender {
 public:
  explicit Appender(const std::string& path)
      : fd_(::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC)) {}
  ~Appender() { ::close(fd_); }
  bool ok() const { return fd_ >= 0; }
  bool Append(const std::string& line) {
    return ::write(fd_, line.data(), line.size()) ==
           static_cast<ssize_t>(line.size());
  }

 private:
  int fd_;
};
#endif

// Another program appends lines while the input is copied. Whatever the
// timing, the copy is the input as far as the copy's reads found it: line
// for line, at least the lines there at the start, the last one perhaps cut
// where the file ended at that moment (an append can be seen half done) and
// ended once. The rest of a cut line never follows as a line of its own.
TEST_F(EditTest, InputAppendedWhileCopied) {
  std::string original;
  for (int i = 0; original.size() < (1u << 20); ++i) {
    original += "original line " + std::to_string(i) + "\n";
  }
  WriteFile(input_, original);
  std::atomic<bool> done{false};
  int appended = 0;
  std::thread appender([&] {
    Appender file(input_);
    ASSERT_TRUE(file.ok());
    while (!done && appended < 100000) {
      ASSERT_TRUE(file.Append("appended " + std::to_string(appended) + "\n"));
      ++appended;
    }
  });
  const char* result = HILIGHTEDIT("h", input_.c_str(), output_.c_str());
  done = true;
  appender.join();
  EXPECT_EQ(result, msg::kSuccess);
  const std::string input = ReadFile(input_);
  ASSERT_TRUE(input.starts_with(original));
  const std::string header = StoredHeader({"h"});
  const std::string output = ReadFile(output_);
  ASSERT_TRUE(output.starts_with(header));
  // The input has no CR of its own: every CR LF written was an LF.
  std::string copied;
  for (std::size_t at = header.size(); at < output.size(); ++at) {
    if (output[at] != '\r') copied += output[at];
  }
  ASSERT_TRUE(copied.ends_with("\n"));
  EXPECT_GE(copied.size(), original.size());
  // Without the LF the copy gave its last line, the copy is the start of
  // the input: every earlier line whole, the last one whole or cut.
  const std::string_view lines(copied.data(), copied.size() - 1);
  std::size_t differ = 0;
  while (differ < lines.size() && differ < input.size() &&
         lines[differ] == input[differ]) {
    ++differ;
  }
  EXPECT_EQ(differ, lines.size())
      << "the copy leaves the input at byte " << differ << ": copy \""
      << lines.substr(differ > 20 ? differ - 20 : 0, 40) << "\", input \""
      << input.substr(differ > 20 ? differ - 20 : 0, 40) << "\"";
  std::cout << "[ appended ] " << appended << " lines during the edit, "
            << copied.size() - original.size() << " bytes of them copied\n";
}

// ---- Concurrency ---------------------------------------------------------

TEST_F(EditTest, ThreadsEditDifferentFilesAtOnce) {
  constexpr int kThreads = 16;
  constexpr int kEditsEach = 200;
  // Each thread has two inputs of its own, one of many short lines and one
  // of several buffers with a line longer than a piece, and writes three
  // outputs in turn.
  struct Own {
    std::string inputs[2];
    std::string bodies[2];
  };
  std::vector<Own> own(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    Own& o = own[t];
    for (int i = 0; i < 300 + t * 50; ++i) {
      std::string line = std::to_string(t);
      line += ':';
      line += std::to_string(i);
      line.append(static_cast<std::size_t>(i % 97), 'w');
      o.inputs[0] += line + "\n";
      o.bodies[0] += line + "\r\n";
    }
    const std::string long_line = Repeat(5000 + t, static_cast<char>('a' + t));
    o.inputs[1] = "head\r\n" + long_line + "\r\n" + o.inputs[0] + "tail";
    o.bodies[1] = "head\r\n" + long_line.substr(0, 2047) + "\r\n" +
                  long_line.substr(2047, 2047) + "\r\n" +
                  long_line.substr(4094) + "\r\n" + o.bodies[0] + "tail\r\n";
    for (int k = 0; k < 2; ++k) {
      WriteFile(Path("in" + std::to_string(t) + "-" + std::to_string(k)),
                o.inputs[k]);
    }
  }
  std::vector<int> mismatches(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const std::string mark = "thread " + std::to_string(t);
      for (int i = 0; i < kEditsEach; ++i) {
        const int k = i % 2;
        const bool five = (i / 2) % 2 == 1;
        const std::string in =
            Path("in" + std::to_string(t) + "-" + std::to_string(k));
        const std::string out =
            Path("out" + std::to_string(t) + "-" + std::to_string(i % 3));
        const char* result =
            five ? HILIGHTEDIT2(in.c_str(), out.c_str(), mark.c_str(), "", "",
                                "", mark.c_str())
                 : HILIGHTEDIT(mark.c_str(), in.c_str(), out.c_str());
        const std::string expected =
            (five ? StoredHeader({mark, "", "", "", mark})
                  : StoredHeader({mark})) +
            own[t].bodies[k];
        if (result != msg::kSuccess || ReadFile(out) != expected) {
          ++mismatches[t];
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[t], 0) << t;
  std::cout << "[ threads  ] " << kThreads << " threads x " << kEditsEach
            << " edits, each compared byte for byte\n";
}

}  // namespace
}  // namespace quorl
