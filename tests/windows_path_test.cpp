// Paths as the Win32 os layer names them to the system: the form each kind
// of path is given in, paths of every length up to the argument limit in
// every spelling, bytes that are not text in the file functions' code page,
// names whose Shift_JIS trail byte is 0x5C, reserved device names from a
// deep current folder, and the wide functions, which take UTF-16. The
// suites named ...InCodePage932 and ...InCodePage1252 run in the ctest
// entries that set that code page (paths_in_code_page_932 and _1252).
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

#include "edit/result_messages.h"
#include "os/os_path_win32.h"
#include "quorl.h"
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

// A reserved device name from a current folder too deep for MAX_PATH is
// opened as the device, never in the \\?\ form as a disk file of that
// name; any other name there gets the \\?\ form. The same for a path given
// in UTF-16, which holds at most 1023 units.
TEST_F(WindowsPathTest, DevicesFromADeepFolderGetTheDeviceForm) {
  std::wstring deep = Wide(folder_, CP_ACP);
  for (char tag : {'p', 'q', 'r'}) {
    deep += L"\\" + std::wstring(1, static_cast<wchar_t>(tag)) +
            std::wstring(99, L'd');
    ASSERT_TRUE(MakeFolderW(deep));
  }
  ASSERT_TRUE(MakeFolderW(deep + L"\\sub"));
  ASSERT_TRUE(::SetCurrentDirectoryW(deep.c_str()));
  const struct {
    const char* path;
    std::wstring form;
  } cases[] = {
      {"CONOUT$", L"\\\\.\\CONOUT$"},
      {"conin$", L"\\\\.\\conin$"},
      {"NUL", L"\\\\.\\NUL"},
      {"sub\\aux", L"\\\\.\\aux"},
      {"COM1", L"\\\\.\\COM1"},
      {"lpt9", L"\\\\.\\lpt9"},
      {"CONOUT$.txt", L"\\\\?\\" + deep + L"\\CONOUT$.txt"},
      {"COM0", L"\\\\?\\" + deep + L"\\COM0"},
      {"sub\\nul1", L"\\\\?\\" + deep + L"\\sub\\nul1"},
  };
  // The device form, or the name as given where the system itself makes
  // it a device (Wine does, for a short one).
  const auto device = [](const std::wstring& given, const wchar_t* form,
                         const std::wstring& expected) {
    if (::CompareStringOrdinal(form, -1, expected.c_str(), -1, TRUE) ==
        CSTR_EQUAL) {
      return true;
    }
    wchar_t full[MAX_PATH];
    const DWORD length =
        ::GetFullPathNameW(given.c_str(), MAX_PATH, full, nullptr);
    return given == form && length > 0 && length < MAX_PATH &&
           std::wstring_view(full).starts_with(L"\\\\.\\");
  };
  std::string climbing;
  for (int i = 0; i < 40; ++i) climbing += "sub\\..\\";
  const struct {
    const char* what;
    std::string path;
    std::wstring form;
  } long_cases[] = {
      {"a long relative spelling", climbing + "CONOUT$", L"\\\\.\\CONOUT$"},
      {"a long absolute spelling", folder_ + "\\" + climbing + "sub\\nul",
       L"\\\\.\\nul"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    os::win32::WidePathRoom room;
    const std::wstring units = Wide(c.path);
    const wchar_t* form = os::win32::WidePath(c.path, room);
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(device(units, form, c.form)) << Utf8(form);
    form = os::win32::WidePath(units.c_str(), room);
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(device(units, form, c.form)) << Utf8(form);
  }
  // Given longer than MAX_PATH, never as given: the device form.
  for (const auto& c : long_cases) {
    SCOPED_TRACE(c.what);
    os::win32::WidePathRoom room;
    const std::wstring units = Wide(c.path);
    const wchar_t* form = os::win32::WidePath(units.c_str(), room);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(::CompareStringOrdinal(form, -1, c.form.c_str(), -1, TRUE),
              CSTR_EQUAL)
        << Utf8(form);
  }
  // Written to from there, NUL takes the bytes and no file of that name is
  // made.
  WriteFileW(deep + L"\\in.txt", kInput);
  EXPECT_EQ(HILIGHTEDITW(L"h", L"in.txt", L"NUL"), msg::kSuccess);
  EXPECT_EQ(HILIGHTEDIT("h", "in.txt", "NUL"), msg::kSuccess);
  EXPECT_EQ(ListingW(deep), (std::set<std::wstring>{L"in.txt", L"sub"}));
  ASSERT_TRUE(::SetCurrentDirectoryW(Wide(folder_, CP_ACP).c_str()));

  // A wide path of 1023 units is taken, one of 1024 is not.
  const std::wstring longest = L"C:\\" + std::wstring(1020, L'a');
  os::win32::WidePathRoom room;
  const wchar_t* form = os::win32::WidePath(longest.c_str(), room);
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(std::wstring(form), L"\\\\?\\" + longest);
  EXPECT_EQ(os::win32::WidePath((longest + L"a").c_str(), room), nullptr);
  EXPECT_EQ(os::win32::WidePath(static_cast<const wchar_t*>(nullptr), room),
            nullptr);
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

// The wide functions, in the code page whose walls they take down: names
// that code page lacks, lines converted to Shift_JIS exactly or refused,
// the bounds in units and in bytes, null pointers, the input under other
// spellings, and the byte functions' very messages.
class WideExportsInCodePage932Test : public WindowsPathInCodePage932Test {
 protected:
  std::wstring WideFolder() const { return Wide(folder_, CP_ACP); }

  // What HILIGHTEDITW(L"h", ...) writes for kInput.
  static const char* EditW(const std::wstring& input,
                           const std::wstring& output) {
    return HILIGHTEDITW(L"h", input.c_str(), output.c_str());
  }

  // A path of exactly `units` UTF-16 units, `start` + folders of `unit`
  // (each beginning with `tag`) + a file named `role` + filler + ".txt";
  // the folders are made. `unit` is a few characters outside code page 932,
  // an emoji among them, whose UTF-8 form (as Wine keeps names) stays
  // within 255 bytes for a folder of 97 units.
  LongPath MakeWide(const std::wstring& start, std::size_t units,
                    const std::wstring& unit, char role, char tag) {
    constexpr std::size_t kFolder = 96;
    std::wstring tail;
    std::wstring folder;
    const auto fill = [&](std::size_t count) {
      std::wstring text;
      while (text.size() + unit.size() <= count) text += unit;
      return text + std::wstring(count - text.size(), L'x');
    };
    while (units - start.size() - tail.size() > kFolder + 7) {
      tail += static_cast<wchar_t>(tag) + fill(kFolder);
      EXPECT_TRUE(MakeFolderW(WideFolder() + L"\\" + tail));
      folder = tail;
      tail += L"\\";
    }
    const std::size_t left = units - start.size() - tail.size();
    const std::wstring name =
        static_cast<wchar_t>(role) + fill(left - 5) + L".txt";
    tail += name;
    EXPECT_EQ(start.size() + tail.size(), units);
    wide_spelled_ = start + tail;
    return {Utf8(start + tail), Utf8(tail), Utf8(folder), Utf8(name)};
  }

  std::wstring wide_spelled_;  // the last MakeWide's path, as passed
};

// Each name is opened exactly as given, as input and as output, beside the
// file the ANSI road would have reached by a best fit (left untouched);
// the byte functions cannot name these files at all.
TEST_F(WideExportsInCodePage932Test, NamesOutsideTheCodePage) {
  const struct {
    const char* what;
    std::wstring name;
    std::wstring look_alike;
  } cases[] = {
      {"e acute", L"r\u00E9sum\u00E9.txt", L"resume.txt"},
      {"an emoji, a surrogate pair", L"\U0001F600.txt", L"_.txt"},
      {"U+20BB7, a surrogate pair", L"\U00020BB7\u91CE\u5BB6.txt",
       L"\u5409\u91CE\u5BB6.txt"},
      {"Hangul", L"\uD55C\uAE00.txt", L"_.txt"},
      {"Greek with tonos", L"\u03AC\u03AD.txt", L"\u03B1\u03B5.txt"},
      {"wave dash and minus sign", L"\u301C\u2212.txt", L"\uFF5E\uFF0D.txt"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::wstring dir = WideFolder() + L"\\c" + std::to_wstring(++n);
    ASSERT_TRUE(MakeFolderW(dir));
    const std::wstring input = dir + L"\\i" + c.name;
    const std::wstring output = dir + L"\\o" + c.name;
    WriteFileW(input, kInput);
    WriteFileW(dir + L"\\i" + c.look_alike, "look-alike");
    WriteFileW(dir + L"\\o" + c.look_alike, "look-alike");
    EXPECT_EQ(EditW(input, output), msg::kSuccess);
    EXPECT_EQ(ReadFileW(output), Expected());
    // Relative, from the test's folder, the other way round.
    const std::wstring relative = L"c" + std::to_wstring(n) + L"\\";
    EXPECT_EQ(EditW(relative + L"o" + c.name, relative + L"i" + c.name),
              msg::kSuccess);
    EXPECT_EQ(ReadFileW(input), StoredHeader({"h"}) + Expected());
    EXPECT_EQ(ReadFileW(dir + L"\\i" + c.look_alike), "look-alike");
    EXPECT_EQ(ReadFileW(dir + L"\\o" + c.look_alike), "look-alike");
    EXPECT_EQ(ListingW(dir), (std::set<std::wstring>{
                                 L"i" + c.name, L"o" + c.name,
                                 L"i" + c.look_alike, L"o" + c.look_alike}));
  }
}

// Long paths of such names, absolute, relative and in the host's own
// \\?\ form, up to 1023 units; 1024 units are refused by role before any
// file is made.
TEST_F(WideExportsInCodePage932Test, LongPathsAndTheUnitBound) {
  const std::wstring unit = L"\U0001F600\u00E9\uD55C";
  const std::wstring full = WideFolder() + L"\\";
  const struct {
    const char* name;
    std::wstring start;
  } spellings[] = {
      {"absolute", full},
      {"relative", L""},
      {"in the host's \\\\?\\ form", L"\\\\?\\" + full},
  };
  char tag = 'A';
  for (const auto& spelling : spellings) {
    for (const std::size_t units : {301u, 1023u}) {
      SCOPED_TRACE(std::string(spelling.name) + ", " + std::to_string(units) +
                   " units");
      ++tag;
      const LongPath input = MakeWide(spelling.start, units, unit, 'i', tag);
      const std::wstring wide_input = wide_spelled_;
      const LongPath output = MakeWide(spelling.start, units, unit, 'o', tag);
      const std::wstring wide_output = wide_spelled_;
      WriteFileW(full + Wide(input.tail), kInput);
      EXPECT_EQ(EditW(wide_input, wide_output), msg::kSuccess);
      EXPECT_EQ(ReadFileW(full + Wide(output.tail)), Expected());
      EXPECT_EQ(ReadFileW(full + Wide(input.tail)), kInput);
      EXPECT_EQ(ListingW(full + Wide(input.folder)),
                (std::set<std::wstring>{Wide(input.name), Wide(output.name)}));
    }
  }
  const LongPath input = MakeWide(full, 1023, unit, 'i', 'Z');
  const std::wstring wide_input = wide_spelled_;
  WriteFileW(wide_input, kInput);
  const std::wstring too_long =
      wide_input.substr(0, wide_input.size() - 4) + L"x.txt";
  ASSERT_EQ(too_long.size(), 1024u);
  const std::set<std::wstring> before = ListingW(full + Wide(input.folder));
  EXPECT_EQ(EditW(too_long, L"out.txt"), msg::kInputOpenFailed);
  EXPECT_EQ(EditW(wide_input, too_long), msg::kOutputOpenFailed);
  EXPECT_EQ(
      HILIGHTEDIT2W(too_long.c_str(), L"out.txt", L"", L"", L"", L"", L""),
      msg::kInputOpenFailed);
  EXPECT_EQ(HILIGHTEDIT2W(wide_input.c_str(), too_long.c_str(), L"", L"", L"",
                          L"", L""),
            msg::kOutputOpenFailed);
  EXPECT_EQ(ListingW(full + Wide(input.folder)), before);
  EXPECT_EQ(ReadFileW(wide_input), kInput);
  EXPECT_FALSE(ListingW(WideFolder()).contains(L"out.txt"));
}

// A line is written as its Shift_JIS bytes, exactly those the byte
// function writes when given them, Windows' own forms of the NEC and IBM
// extensions included; a line with no exact Shift_JIS form, or too long in
// it, is refused before any file is opened, the output left as it was.
TEST_F(WideExportsInCodePage932Test, LinesConvertExactlyOrAreRefused) {
  WriteFileW(WideFolder() + L"\\in.txt", kInput);
  const std::string a511 = [] {
    std::string bytes;
    for (int i = 0; i < 511; ++i) bytes += "\x82\xA0";  // あ
    return bytes;
  }();
  const struct {
    const char* what;
    std::wstring line;
    std::string bytes;
  } converted[] = {
      {"ASCII", L"line 1", "line 1"},
      {"kana and kanji", L"\u8868\u793A\u30C6\u30B9\u30C8",
       "\x95\x5C\x8E\xA6\x83\x65\x83\x58\x83\x67"},
      {"an IBM extension", L"\u9AD9", "\xFB\xFC"},
      {"a NEC special", L"\u2460", "\x87\x40"},
      {"fullwidth tilde", L"\uFF5E", "\x81\x60"},
      {"half-width katakana", L"\uFF76", "\xB6"},
      {"1023 units", std::wstring(1023, L'a'), std::string(1023, 'a')},
      {"1023 bytes", std::wstring(511, L'\u3042') + L"a", a511 + "a"},
      {"empty", L"", ""},
  };
  for (const auto& c : converted) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(HILIGHTEDITW(c.line.c_str(), L"in.txt", L"w.txt"), msg::kSuccess);
    EXPECT_EQ(HILIGHTEDIT(c.bytes.c_str(), "in.txt", "b.txt"), msg::kSuccess);
    const std::string written = ReadFileW(WideFolder() + L"\\w.txt");
    EXPECT_EQ(written, StoredHeader({c.bytes}) + "first\r\nsecond\r\n");
    EXPECT_EQ(written, ReadFileW(WideFolder() + L"\\b.txt"));
    const wchar_t* l = c.line.c_str();
    EXPECT_EQ(HILIGHTEDIT2W(L"in.txt", L"w5.txt", L"1", l, L"3", l, L"5"),
              msg::kSuccess);
    EXPECT_EQ(ReadFileW(WideFolder() + L"\\w5.txt"),
              StoredHeader({"1", c.bytes, "3", c.bytes, "5"}) +
                  "first\r\nsecond\r\n");
  }

  const struct {
    const char* what;
    std::wstring line;
  } refused[] = {
      {"an emoji", L"a\U0001F600"},
      {"wave dash U+301C", L"\u301C"},
      {"minus sign U+2212", L"\u2212"},
      {"e acute", L"caf\u00E9"},
      {"a lone high surrogate", std::wstring(L"a") + wchar_t(0xD800)},
      {"a lone low surrogate", wchar_t(0xDC00) + std::wstring(L"b")},
      {"a pair the wrong way round",
       std::wstring{wchar_t(0xDE00), wchar_t(0xD83D)}},
      {"1024 units", std::wstring(1024, L'a')},
      {"1024 bytes", std::wstring(512, L'\u3042')},
      {"1023 units in 2046 bytes", std::wstring(1023, L'\u3042')},
  };
  WriteFileW(WideFolder() + L"\\kept.txt", "kept");
  const std::set<std::wstring> before = ListingW(WideFolder());
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    const wchar_t* l = c.line.c_str();
    EXPECT_EQ(HILIGHTEDITW(l, L"in.txt", L"kept.txt"), msg::kHeaderWriteFailed);
    EXPECT_EQ(HILIGHTEDITW(l, L"in.txt", L"new.txt"), msg::kHeaderWriteFailed);
    for (int slot = 0; slot < 5; ++slot) {
      const wchar_t* lines[5] = {L"1", L"2", L"3", L"4", L"5"};
      lines[slot] = l;
      EXPECT_EQ(HILIGHTEDIT2W(L"in.txt", L"kept.txt", lines[0], lines[1],
                              lines[2], lines[3], lines[4]),
                msg::kHeaderWriteFailed)
          << "line " << slot + 1;
    }
    EXPECT_EQ(ReadFileW(WideFolder() + L"\\kept.txt"), "kept");
    EXPECT_EQ(ListingW(WideFolder()), before);
  }
}

// U+F8F0, which Windows' own conversion takes to the byte 0xA0 with no
// default character used: the way back decides. Where 0xA0 reads back as
// U+F8F0 the line is that byte; where the system refuses 0xA0 (Wine), the
// line is refused, never written as a byte that is no such text.
TEST_F(WideExportsInCodePage932Test, TheWayBackDecidesForAPrivateUseLine) {
  WriteFileW(WideFolder() + L"\\in.txt", kInput);
  wchar_t back[4] = {};
  const bool reads_back = ::MultiByteToWideChar(932, MB_ERR_INVALID_CHARS,
                                                "\xA0", 1, back, 4) == 1 &&
                          back[0] == 0xF8F0;
  const char* const result = HILIGHTEDITW(L"\uF8F0", L"in.txt", L"out.txt");
  if (reads_back) {
    EXPECT_EQ(result, msg::kSuccess);
    EXPECT_EQ(ReadFileW(WideFolder() + L"\\out.txt"),
              StoredHeader({"\xA0"}) + "first\r\nsecond\r\n");
  } else {
    EXPECT_EQ(result, msg::kHeaderWriteFailed);
    EXPECT_EQ(ListingW(WideFolder()), (std::set<std::wstring>{L"in.txt"}));
  }
}

// A null pointer is refused by its role, paths before lines as in the byte
// functions, with their very pointer, and nothing is made.
TEST_F(WideExportsInCodePage932Test, NullPointersByRole) {
  WriteFileW(WideFolder() + L"\\in.txt", kInput);
  const wchar_t* const in = L"in.txt";
  const wchar_t* const out = L"out.txt";
  EXPECT_EQ(HILIGHTEDITW(nullptr, in, out), msg::kHeaderWriteFailed);
  EXPECT_EQ(HILIGHTEDITW(L"h", nullptr, out), msg::kInputOpenFailed);
  EXPECT_EQ(HILIGHTEDITW(L"h", in, nullptr), msg::kOutputOpenFailed);
  EXPECT_EQ(HILIGHTEDITW(nullptr, nullptr, nullptr), msg::kInputOpenFailed);
  EXPECT_EQ(HILIGHTEDITW(nullptr, in, nullptr), msg::kOutputOpenFailed);
  EXPECT_EQ(HILIGHTEDIT2W(nullptr, out, L"", L"", L"", L"", L""),
            msg::kInputOpenFailed);
  EXPECT_EQ(HILIGHTEDIT2W(in, nullptr, L"", L"", L"", L"", L""),
            msg::kOutputOpenFailed);
  EXPECT_EQ(HILIGHTEDIT2W(in, nullptr, nullptr, L"", L"", L"", L""),
            msg::kOutputOpenFailed);
  for (int slot = 0; slot < 5; ++slot) {
    const wchar_t* lines[5] = {L"1", L"2", L"3", L"4", L"5"};
    lines[slot] = nullptr;
    EXPECT_EQ(HILIGHTEDIT2W(in, out, lines[0], lines[1], lines[2], lines[3],
                            lines[4]),
              msg::kHeaderWriteFailed)
        << "line " << slot + 1;
  }
  EXPECT_EQ(ListingW(WideFolder()), (std::set<std::wstring>{L"in.txt"}));
}

// The input under another spelling is still the input: refused as the
// output, whichever way round, before anything is emptied. In a folder on
// the system's temporary drive, where the files have 8.3 names (Wine gives
// none on the drive of the tests' folder in memory).
TEST_F(WideExportsInCodePage932Test, TheInputUnderAnotherSpellingIsRefused) {
  wchar_t temp[MAX_PATH];
  const DWORD temp_length = ::GetTempPathW(MAX_PATH, temp);
  ASSERT_GT(temp_length, 0u);
  ASSERT_LT(temp_length, static_cast<DWORD>(MAX_PATH));
  const std::wstring folder = std::wstring(temp) + L"quorl-wide-" +
                              std::to_wstring(::GetCurrentProcessId()) + L"-" +
                              std::to_wstring(::GetTickCount64());
  ASSERT_TRUE(::CreateDirectoryW(folder.c_str(), nullptr));
  ASSERT_TRUE(::SetCurrentDirectoryW(folder.c_str()));
  const std::wstring name = L"r\u00E9sum\u00E9 long name.txt";
  const std::wstring input = folder + L"\\" + name;
  WriteFileW(input, kInput);
  wchar_t short_name[4096];
  const DWORD length = ::GetShortPathNameW(input.c_str(), short_name, 4096);
  EXPECT_GT(length, 0u) << "no 8.3 name: " << ::GetLastError();
  EXPECT_LT(length, 4096u);
  if (length > 0 && length < 4096) {
    EXPECT_NE(std::wstring(short_name), input) << "no 8.3 name here";
  }
  const std::wstring spellings[] = {
      L"r\u00E9sum\u00E9 LONG NAME.TXT",                 // case
      L".\\" + name,                                     // .\ before it
      length > 0 && length < 4096 ? short_name : input,  // the 8.3 name
      L"\\\\?\\" + input,                                // long and verbatim
      folder + L"\\.\\x\\..\\" + name,
  };
  for (const std::wstring& spelling : spellings) {
    SCOPED_TRACE(Utf8(spelling));
    EXPECT_EQ(EditW(name, spelling), msg::kOutputOpenFailed);
    EXPECT_EQ(EditW(spelling, input), msg::kOutputOpenFailed);
    EXPECT_EQ(ReadFileW(input), kInput);
  }
  EXPECT_EQ(ListingW(folder), (std::set<std::wstring>{name}));
  ASSERT_TRUE(::SetCurrentDirectoryW(WideFolder().c_str()));
  for (const std::wstring& file : ListingW(folder)) {
    ::DeleteFileW((folder + L"\\" + file).c_str());
  }
  EXPECT_TRUE(::RemoveDirectoryW(folder.c_str()));
}

// Each outcome is the same pointer whichever function gave it.
TEST_F(WideExportsInCodePage932Test, TheByteFunctionsPointers) {
  WriteFileW(WideFolder() + L"\\in.txt", kInput);
  const struct {
    const char* what;
    std::string input, output, line;
  } cases[] = {
      {"success", "in.txt", "out.txt", "h"},
      {"no input", "missing.txt", "out.txt", "h"},
      {"no output folder", "in.txt", "none\\out.txt", "h"},
      {"the input as output", "in.txt", ".\\IN.TXT", "h"},
      {"a folder as output", "in.txt", ".", "h"},
      {"a line too long", "in.txt", "out.txt", std::string(1024, 'a')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::wstring input = Wide(c.input);
    const std::wstring output = Wide(c.output);
    const std::wstring line = Wide(c.line);
    const char* const bytes =
        HILIGHTEDIT(c.line.c_str(), c.input.c_str(), c.output.c_str());
    EXPECT_EQ(HILIGHTEDITW(line.c_str(), input.c_str(), output.c_str()), bytes);
    const char* const five = HILIGHTEDIT2(c.input.c_str(), c.output.c_str(),
                                          "1", c.line.c_str(), "3", "4", "5");
    EXPECT_EQ(HILIGHTEDIT2W(input.c_str(), output.c_str(), L"1", line.c_str(),
                            L"3", L"4", L"5"),
              five);
    EXPECT_EQ(five, bytes);
  }
  EXPECT_EQ(ReadFileW(WideFolder() + L"\\in.txt"), kInput);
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
