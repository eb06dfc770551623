// Paths as the Win32 os layer names them to the system: the form each kind
// of path is given in, paths of every length up to the argument limit in
// every spelling, bytes that are not text in the file functions' code page,
// and names whose Shift_JIS trail byte is 0x5C. The suites named
// ...InCodePage932 and ...InCodePage1252 run in the ctest entries that set
// that code page (paths_in_code_page_932 and _1252).
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

#include "edit/result_messages.h"
#include "quorl.h"
#include "stream/os_path_win32.h"
#include "support/temp_dir.h"
#include "support/windows_names.h"

namespace quorl {
namespace {

using testing::ListingW;
using testing::MakeFolderW;
using testing::ReadFileW;
using testing::StoredHeader;
using testing::Utf8;
using testing::Wide;
using testing::WriteFileW;

namespace msg = messages;

constexpr std::string_view kInput = "first\r\nsecond\n";

const char* Edit(const std::string& input, const std::string& output) {
  return HILIGHTEDIT("h", input.c_str(), output.c_str());
}

std::string Expected() { return StoredHeader({"h"}) + "first\r\nsecond\r\n"; }

std::string Backslashed(std::string path) {
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

// `bytes` bytes of `unit` repeated, an ASCII 'x' making up an odd byte.
std::string Fill(std::string_view unit, std::size_t bytes) {
  std::string text;
  while (text.size() + unit.size() <= bytes) text += unit;
  return text + std::string(bytes - text.size(), 'x');
}

// A path below the test's folder, as folders of `unit` and a file named
// `role` + filler + ".txt", for a host path of `bytes` bytes that begins
// with `start` (which names the test's folder, or nothing for a relative
// path). `tail` is the part after `start`; the folders are made.
struct LongPath {
  std::string spelled;  // what the host passes
  std::string tail;     // below the test's folder
  std::string folder;   // the tail's folder, empty for the test's own
  std::string name;     // the file's name
};

class WindowsPathTest : public testing::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    folder_ = Backslashed(dir());
    // Relative paths are read from the test's folder.
    wchar_t previous[4096];
    const DWORD length = ::GetCurrentDirectoryW(4096, previous);
    ASSERT_GT(length, 0u);
    ASSERT_LT(length, 4096u);
    previous_ = previous;
    ASSERT_TRUE(::SetCurrentDirectoryW(Wide(folder_).c_str()));
  }

  void TearDown() override {
    if (!previous_.empty()) ::SetCurrentDirectoryW(previous_.c_str());
    TempDirTest::TearDown();
  }

  // The folder's path as this process's code page reads it, made wide.
  std::wstring Full(const std::string& tail, UINT code_page) const {
    return Wide(folder_ + "\\" + tail, code_page);
  }

  // A path of exactly `bytes` bytes, `start` + tail; its folders are made
  // (their names read in `code_page`), each beginning with `tag`, so that
  // paths of different tags share no folder.
  LongPath Make(const std::string& start, std::size_t bytes,
                std::string_view unit, char role, UINT code_page,
                char tag = 'a') {
    // Bytes of a folder's name: short enough that in UTF-8, as Wine keeps
    // names on Linux, even a Shift_JIS one stays within 255 bytes.
    constexpr std::size_t kFolder = 100;
    LongPath path;
    while (bytes - start.size() - path.tail.size() > kFolder + 6) {
      path.tail += tag + Fill(unit, kFolder - 1);
      EXPECT_TRUE(MakeFolderW(Full(path.tail, code_page)));
      path.tail += "\\";
    }
    path.folder =
        path.tail.empty() ? "" : path.tail.substr(0, path.tail.size() - 1);
    const std::size_t left = bytes - start.size() - path.tail.size();
    path.name = role + Fill(unit, left - 5) + ".txt";
    path.tail += path.name;
    path.spelled = start + path.tail;
    EXPECT_EQ(path.spelled.size(), bytes);
    return path;
  }

  // Each length an argument may have around MAX_PATH and up to its limit,
  // absolute, relative and in the host's own \\?\ form: the edit reads the
  // file named and writes the file named, and nothing else is made.
  void EditsPathsOfEveryLength(std::string_view unit, UINT code_page) {
    const struct {
      const char* name;
      std::string start;
    } spellings[] = {
        {"absolute", folder_ + "\\"},
        {"relative", ""},
        {"in the host's \\\\?\\ form", "\\\\?\\" + folder_ + "\\"},
    };
    char tag = 'A';
    for (const auto& spelling : spellings) {
      for (const std::size_t bytes : {259u, 260u, 261u, 300u, 1023u}) {
        SCOPED_TRACE(std::string(spelling.name) + ", " + std::to_string(bytes) +
                     " bytes");
        ++tag;
        const LongPath input =
            Make(spelling.start, bytes, unit, 'i', code_page, tag);
        const LongPath output =
            Make(spelling.start, bytes, unit, 'o', code_page, tag);
        ASSERT_EQ(input.folder, output.folder);
        WriteFileW(Full(input.tail, code_page), kInput);
        EXPECT_EQ(Edit(input.spelled, output.spelled), msg::kSuccess);
        EXPECT_EQ(ReadFileW(Full(output.tail, code_page)), Expected());
        EXPECT_EQ(ReadFileW(Full(input.tail, code_page)), kInput);
        EXPECT_EQ(ListingW(Full(input.folder, code_page)),
                  (std::set<std::wstring>{Wide(input.name, code_page),
                                          Wide(output.name, code_page)}));
      }
    }
  }

  std::string folder_;  // the test's folder, with backslashes
  std::wstring previous_;
};

// Which form the system is given for each kind of path. Under Wine every
// form opens, so only here does it show that a long path would reach
// Windows in its \\?\ form.
TEST_F(WindowsPathTest, EachKindOfPathGetsItsForm) {
  wchar_t cwd[4096];
  ASSERT_GT(::GetCurrentDirectoryW(4096, cwd), 0u);
  const std::string a300(300, 'a');
  std::string dotted = "C:\\";
  for (int i = 0; i < 60; ++i) dotted += "x\\..\\";
  const struct {
    const char* name;
    std::string path;
    std::wstring form;
  } cases[] = {
      {"a relative name, as given", "in.txt", L"in.txt"},
      {"a device, as given", "NUL", L"NUL"},
      {"the console, as given", "CONOUT$", L"CONOUT$"},
      {"\\\\?\\, as given", "\\\\?\\C:\\a\\..\\b", L"\\\\?\\C:\\a\\..\\b"},
      {"\\\\.\\, as given", "\\\\.\\pipe\\p", L"\\\\.\\pipe\\p"},
      {"\\??\\, as given", "\\??\\C:\\x", L"\\??\\C:\\x"},
      {"258 units, as given", "C:\\" + std::string(255, 'a'),
       L"C:\\" + std::wstring(255, L'a')},
      {"259 units, in the \\\\?\\ form", "C:\\" + std::string(256, 'a'),
       L"\\\\?\\C:\\" + std::wstring(256, L'a')},
      {"long, with slashes, . and ..", "C:/" + a300 + "/./b/../c.txt",
       L"\\\\?\\C:\\" + std::wstring(300, L'a') + L"\\c.txt"},
      {"long UNC", "\\\\server\\share\\" + a300,
       L"\\\\?\\UNC\\server\\share\\" + std::wstring(300, L'a')},
      {"long, relative", "sub/" + a300,
       L"\\\\?\\" + std::wstring(cwd) + L"\\sub\\" + std::wstring(300, L'a')},
      {"long, full and short", dotted + "in.txt", L"C:\\in.txt"},
      {"long //?/", "//?/C:/" + a300, L"\\\\?\\C:\\" + std::wstring(300, L'a')},
      {"1023 bytes", "C:\\" + std::string(1020, 'a'),
       L"\\\\?\\C:\\" + std::wstring(1020, L'a')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    os::win32::WidePathRoom room;
    const wchar_t* form = os::win32::WidePath(c.path.c_str(), room);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(std::wstring(form), c.form) << Utf8(form);
  }
  os::win32::WidePathRoom room;
  EXPECT_EQ(os::win32::WidePath("", room), nullptr);
}

TEST_F(WindowsPathTest, AsciiPathsOfEveryLength) {
  EditsPathsOfEveryLength("a", CP_ACP);
}

// The input under a long spelling, or a long input under a short one, is
// still the input: refused as the output before anything is emptied.
TEST_F(WindowsPathTest, ALongSpellingOfTheInputIsRefused) {
  const LongPath input = Make(folder_ + "\\", 300, "a", 'i', CP_ACP);
  WriteFileW(Full(input.tail, CP_ACP), kInput);
  std::string upper = input.spelled;
  for (char& c : upper) c = c == 'a' ? 'A' : c;
  std::string forward = input.spelled;
  for (char& c : forward) c = c == '\\' ? '/' : c;
  std::string dotted = folder_;
  const std::string first = input.tail.substr(0, input.tail.find('\\'));
  for (int i = 0; i < 6; ++i) dotted += "\\" + first + "\\..";
  dotted += "\\" + input.tail;
  const std::string spellings[] = {
      "\\\\?\\" + input.spelled, input.tail, upper, forward, dotted,
  };
  for (const std::string& spelling : spellings) {
    SCOPED_TRACE(spelling);
    ASSERT_EQ(Edit(spelling, "probe.txt"), msg::kSuccess);
    EXPECT_EQ(ReadFileW(Wide(folder_ + "\\probe.txt")), Expected());
    EXPECT_EQ(Edit(input.spelled, spelling), msg::kOutputOpenFailed);
    EXPECT_EQ(Edit(spelling, input.spelled), msg::kOutputOpenFailed);
    EXPECT_EQ(ReadFileW(Full(input.tail, CP_ACP)), kInput);
  }
  EXPECT_EQ(ListingW(Full(input.folder, CP_ACP)),
            (std::set<std::wstring>{Wide(input.name)}));
  EXPECT_EQ(ListingW(Wide(folder_)),
            (std::set<std::wstring>{Wide(first), L"probe.txt"}));
}

class WindowsPathInCodePage932Test : public WindowsPathTest {
 protected:
  void SetUp() override {
    testing::RequireCodePage(932, "ja_JP.UTF-8");
    if (HasFatalFailure() || IsSkipped()) return;
    WindowsPathTest::SetUp();
  }
};

// 表, whose Shift_JIS trail byte is 0x5C, a backslash in ASCII.
TEST_F(WindowsPathInCodePage932Test, ShiftJisPathsOfEveryLength) {
  EditsPathsOfEveryLength("\x95\x5C", 932);
}

// 表 95 5C, ソ 83 5C, 十 8F 5C and 能 94 5C in folder and file names: the
// names made are those characters, never a folder cut at the 0x5C.
TEST_F(WindowsPathInCodePage932Test, NamesWithA5CTrailByte) {
  const std::string folder = "\x95\x5C\x83\x5C";                // 表ソ
  const std::string input = folder + "\\\x8F\x5C\x94\x5C.txt";  // 十能.txt
  const std::string output = folder + "/\x94\x5C\x8F\x5C.txt";  // 能十.txt
  ASSERT_TRUE(MakeFolderW(Full(folder, 932)));
  WriteFileW(Full(input, 932), kInput);
  EXPECT_EQ(Edit(input, output), msg::kSuccess);
  EXPECT_EQ(Edit(folder_ + "\\" + input, folder_ + "\\" + output),
            msg::kSuccess);
  EXPECT_EQ(ListingW(Wide(folder_)), (std::set<std::wstring>{L"\u8868\u30BD"}));
  EXPECT_EQ(ListingW(Full(folder, 932)),
            (std::set<std::wstring>{L"\u5341\u80FD.txt", L"\u80FD\u5341.txt"}));
  EXPECT_EQ(ReadFileW(Full(folder + "\\\x94\x5C\x8F\x5C.txt", 932)),
            Expected());
}

// Bytes that are no Shift_JIS text are refused with the message of their
// role, and nothing is made: the system's own conversion would drop them
// and name another file.
TEST_F(WindowsPathInCodePage932Test, InvalidBytesAreRefused) {
  ASSERT_TRUE(MakeFolderW(Full("dir", 932)));
  WriteFileW(Full("in.txt", 932), kInput);
  WriteFileW(Full("a", 932), "kept");
  const struct {
    const char* name;
    std::string path;
  } cases[] = {
      {"a lone lead byte at the end", "a\x95"},
      {"an invalid trail byte", "a\x81\x20.txt"},
      {"a lead byte before a folder separator", "dir\x95/x.txt"},
      {"a pair Shift_JIS does not assign", "\x85\x40.txt"},
  };
  const std::set<std::wstring> before = ListingW(Wide(folder_));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Edit(c.path, "out.txt"), msg::kInputOpenFailed);
    EXPECT_EQ(Edit("in.txt", c.path), msg::kOutputOpenFailed);
    EXPECT_EQ(ListingW(Wide(folder_)), before);
    EXPECT_TRUE(ListingW(Full("dir", 932)).empty());
    EXPECT_EQ(ReadFileW(Full("a", 932)), "kept");
  }
}

class WindowsPathInCodePage1252Test : public WindowsPathTest {
 protected:
  void SetUp() override {
    testing::RequireCodePage(1252, "en_US.UTF-8");
    if (HasFatalFailure() || IsSkipped()) return;
    WindowsPathTest::SetUp();
  }
  void TearDown() override {
    ::SetFileApisToANSI();
    WindowsPathTest::TearDown();
  }
};

// The bytes are read in the code page the file functions use: the ANSI
// one, or the OEM one (437 here) once the host has called SetFileApisToOEM.
TEST_F(WindowsPathInCodePage1252Test, ThePathIsReadInTheFileFunctionsCodePage) {
  WriteFileW(Full("in.txt", CP_ACP), kInput);
  const std::string name = "\x82t\xE9.txt";
  EXPECT_EQ(Edit("in.txt", name), msg::kSuccess);  // ‚té.txt
  ::SetFileApisToOEM();
  EXPECT_EQ(Edit("in.txt", name), msg::kSuccess);  // étΘ.txt
  ::SetFileApisToANSI();
  EXPECT_EQ(ListingW(Wide(folder_)),
            (std::set<std::wstring>{L"in.txt", L"\u201At\u00E9.txt",
                                    L"\u00E9t\u0398.txt"}));
}

}  // namespace
}  // namespace quorl
