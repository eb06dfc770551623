// Faults the Win32 system really produces: files other handles hold with
// or without sharing, read-only and mapped files, names it refuses, folders,
// one file under many names, the NUL device, and pipes whose other end has
// gone. Where Wine differs from Windows the case says so and is skipped.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <thread>

#include "edit/result_messages.h"
#include "quorl.h"
#include "support/pipe_server.h"
#include "support/temp_dir.h"

namespace quorl {
namespace {

using testing::FileExists;
using testing::PipeServer;
using testing::ReadFile;
using testing::Stored;
using testing::StoredHeader;
using testing::WriteFile;

namespace msg = messages;

constexpr std::string_view kInput = "first\r\nsecond\n";
constexpr std::string_view kEarlierOutput = "earlier output";

const char* MessageName(const char* message) {
  const struct {
    const char* text;
    const char* name;
  } names[] = {
      {msg::kSuccess, "success"},
      {msg::kInputOpenFailed, "input open failed"},
      {msg::kOutputOpenFailed, "output open failed"},
      {msg::kHeaderWriteFailed, "header write failed"},
      {msg::kReadFailed, "read failed"},
      {msg::kCopyWriteFailed, "copy write failed"},
      {msg::kOutputCloseFailed, "output close failed"},
      {msg::kInputCloseFailed, "input close failed"},
  };
  for (const auto& entry : names) {
    if (entry.text == message) return entry.name;
  }
  return "a text that is none of the eight messages";
}

std::string WithBackslashes(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

// A handle of the test's own on `path`; closed when it goes.
class Holder {
 public:
  Holder(const std::string& path, DWORD access, DWORD share,
         DWORD disposition = OPEN_EXISTING)
      : handle_(::CreateFileA(path.c_str(), access, share, nullptr, disposition,
                              FILE_ATTRIBUTE_NORMAL, nullptr)),
        error_(::GetLastError()) {}
  ~Holder() {
    if (held()) ::CloseHandle(handle_);
  }
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;

  bool held() const { return handle_ != INVALID_HANDLE_VALUE; }
  DWORD error() const { return error_; }
  HANDLE handle() const { return handle_; }

 private:
  HANDLE handle_;
  DWORD error_;
};

class WindowsFaultTest : public testing::TempDirTest {
 protected:
  // Real files on a real disk: their subject is what the system does.
  WindowsFaultTest() : TempDirTest(testing::Storage::kDisk) {}

  void SetUp() override {
    TempDirTest::SetUp();
    input_ = Path("input.txt");
    output_ = Path("output.txt");
    WriteFile(input_, kInput);
  }

  static const char* Edit(const std::string& input, const std::string& output) {
    return HILIGHTEDIT("h", input.c_str(), output.c_str());
  }

  // What an edit of kInput writes.
  static std::string Expected() {
    return StoredHeader({"h"}) + "first\r\nsecond\r\n";
  }

  // The names in the test's folder.
  std::set<std::string> Listing() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir())) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

  std::string input_;
  std::string output_;
};

// Both files are opened to share reading and writing, not deleting: other
// handles may hold them for either, and no one may delete or rename them
// while the edit runs.
TEST_F(WindowsFaultTest, HandlesThatShareWithTheEdit) {
  const Holder writer(input_, FILE_APPEND_DATA,
                      FILE_SHARE_READ | FILE_SHARE_WRITE);
  ASSERT_TRUE(writer.held()) << writer.error();
  const Holder output_reader(output_, GENERIC_READ,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_ALWAYS);
  ASSERT_TRUE(output_reader.held()) << output_reader.error();
  EXPECT_STREQ(MessageName(Edit(input_, output_)), MessageName(msg::kSuccess));
  EXPECT_EQ(ReadFile(output_), Expected());
}

// The edit writes to a pipe the test reads only after acting, so it holds
// the input while the test appends to it and tries to delete it. The input
// is far larger than any pipe buffer: the edit cannot reach its end before
// the test has read it all.
TEST_F(WindowsFaultTest, AnInputHeldByTheEdit) {
  std::string input;
  for (int i = 0; input.size() < 1024 * 1024; ++i) {
    input += "line " + std::to_string(i) + " of the input\r\n";
  }
  WriteFile(input_, input);
  PipeServer output(PipeServer::Direction::kEditWrites);
  ASSERT_TRUE(output.created()) << ::GetLastError();
  const char* result = nullptr;
  std::thread edit([&] { result = Edit(input_, output.path()); });

  // No assertion may leave before the join: the pipe is read to its end
  // whatever happens, so that the edit ends.
  char first[64];
  const DWORD got = output.Connect() ? output.Read(first, sizeof first) : 0;
  EXPECT_GT(got, 0u) << "the edit wrote nothing";
  if (got > 0) {
    // The edit holds the input now, and is somewhere in its copy. No other
    // handle of the test's is open on it.
    EXPECT_FALSE(::DeleteFileA(input_.c_str()));
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_FALSE(::MoveFileA(input_.c_str(), Path("moved.txt").c_str()));
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    const Holder writer(input_, FILE_APPEND_DATA,
                        FILE_SHARE_READ | FILE_SHARE_WRITE);
    EXPECT_TRUE(writer.held()) << "a writer sharing reading may open it";
    DWORD count = 0;
    EXPECT_TRUE(
        ::WriteFile(writer.handle(), "appended\r\n", 10, &count, nullptr) &&
        count == 10);
  }
  const std::string written = std::string(first, got) + output.ReadAll();
  output.Close();
  edit.join();

  EXPECT_STREQ(MessageName(result), MessageName(msg::kSuccess));
  input += "appended\r\n";
  EXPECT_EQ(ReadFile(input_), input);
  // Read after the append, so the copy has it too.
  EXPECT_TRUE(written == StoredHeader({"h"}) + input)
      << written.size() << " bytes written";
}

// The edit reads from a pipe the test feeds only after acting, so it holds
// its new output while the test tries to delete it.
TEST_F(WindowsFaultTest, AnOutputHeldByTheEdit) {
  PipeServer input(PipeServer::Direction::kEditReads);
  ASSERT_TRUE(input.created()) << ::GetLastError();
  const char* result = nullptr;
  std::thread edit([&] { result = Edit(input.path(), output_); });

  // No assertion may leave before the join: the input always ends.
  if (input.Connect()) {
    // The output is opened right after the input, before the first read.
    for (int i = 0; i < 10000 && !FileExists(output_); ++i) ::Sleep(1);
    EXPECT_TRUE(FileExists(output_));
    EXPECT_FALSE(::DeleteFileA(output_.c_str()));
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_TRUE(input.Write(kInput));
  }
  input.Close();
  edit.join();

  // A pipe whose writer has gone is at its end.
  EXPECT_STREQ(MessageName(result), MessageName(msg::kSuccess));
  EXPECT_EQ(ReadFile(output_), Expected());
}

// A handle that does not share what the edit needs keeps it out, and
// nothing is touched.
TEST_F(WindowsFaultTest, HandlesThatDoNotShare) {
  WriteFile(output_, kEarlierOutput);
  const struct {
    const char* name;
    bool holds_input;
    DWORD access;
    DWORD share;
    const char* message;
  } cases[] = {
      {"input held with no sharing", true, GENERIC_READ, 0,
       msg::kInputOpenFailed},
      {"input held by a writer that shares writing only", true, GENERIC_WRITE,
       FILE_SHARE_WRITE, msg::kInputOpenFailed},
      {"output held with no sharing", false, GENERIC_READ, 0,
       msg::kOutputOpenFailed},
      {"output held by a reader that shares reading only", false, GENERIC_READ,
       FILE_SHARE_READ, msg::kOutputOpenFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const char* result;
    {
      const Holder holder(c.holds_input ? input_ : output_, c.access, c.share);
      ASSERT_TRUE(holder.held()) << holder.error();
      result = Edit(input_, output_);
    }
    EXPECT_STREQ(MessageName(result), MessageName(c.message));
    EXPECT_EQ(ReadFile(input_), kInput);
    EXPECT_EQ(ReadFile(output_), kEarlierOutput);
  }
}

// Sets FILE_ATTRIBUTE_READONLY on a file for as long as it lives.
class ReadOnly {
 public:
  explicit ReadOnly(const std::string& path)
      : path_(path),
        set_(::SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY)) {}
  ~ReadOnly() { ::SetFileAttributesA(path_.c_str(), FILE_ATTRIBUTE_NORMAL); }
  ReadOnly(const ReadOnly&) = delete;
  ReadOnly& operator=(const ReadOnly&) = delete;
  bool set() const { return set_; }

 private:
  std::string path_;
  bool set_;
};

TEST_F(WindowsFaultTest, ReadOnlyFiles) {
  WriteFile(output_, kEarlierOutput);
  const ReadOnly input(input_);
  const ReadOnly output(output_);
  ASSERT_TRUE(input.set() && output.set()) << ::GetLastError();
  // A read-only input is read as any other.
  const std::string fresh = Path("fresh.txt");
  EXPECT_STREQ(MessageName(Edit(input_, fresh)), MessageName(msg::kSuccess));
  EXPECT_EQ(ReadFile(fresh), Expected());

  if (Holder(output_, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE)
          .held()) {
    GTEST_SKIP() << "this system opens a read-only file for writing: Wine "
                    "keeps the attribute as the Unix mode, which root's "
                    "opens ignore (Windows refuses it)";
  }
  EXPECT_STREQ(MessageName(Edit(input_, output_)),
               MessageName(msg::kOutputOpenFailed));
  EXPECT_EQ(ReadFile(output_), kEarlierOutput);
}

// Characters no Windows file name may hold, and the empty path: the open
// of that role fails and nothing is created.
TEST_F(WindowsFaultTest, NamesTheSystemRefuses) {
  const std::set<std::string> before = Listing();
  for (const char* bad : {"<", ">", "|", "?", "*", "\""}) {
    const std::string name = Path(std::string("a") + bad + "b.txt");
    SCOPED_TRACE(name);
    EXPECT_STREQ(MessageName(Edit(name, output_)),
                 MessageName(msg::kInputOpenFailed));
    EXPECT_STREQ(MessageName(Edit(input_, name)),
                 MessageName(msg::kOutputOpenFailed));
  }
  EXPECT_STREQ(MessageName(Edit("", output_)),
               MessageName(msg::kInputOpenFailed));
  EXPECT_STREQ(MessageName(Edit(input_, "")),
               MessageName(msg::kOutputOpenFailed));
  EXPECT_EQ(Listing(), before);
  EXPECT_EQ(ReadFile(input_), kInput);
}

TEST_F(WindowsFaultTest, AFolder) {
  const std::string folder = Path("folder");
  ASSERT_TRUE(::CreateDirectoryA(folder.c_str(), nullptr));
  EXPECT_STREQ(MessageName(Edit(folder, output_)),
               MessageName(msg::kInputOpenFailed));
  EXPECT_FALSE(FileExists(output_));
  EXPECT_STREQ(MessageName(Edit(input_, folder)),
               MessageName(msg::kOutputOpenFailed));
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  EXPECT_TRUE(std::filesystem::is_empty(folder));
}

// Windows reaches one file by many names. Each names the input, so as the
// output it must be refused before anything is emptied, either way round.
TEST_F(WindowsFaultTest, TheSameFileUnderAnotherName) {
  const std::string link = Path("link.txt");
  const bool linked =
      ::CreateHardLinkA(link.c_str(), input_.c_str(), nullptr) != 0;
  char short_name[MAX_PATH];
  const DWORD short_length =
      ::GetShortPathNameA(input_.c_str(), short_name, sizeof short_name);
  std::string upper = input_;
  for (char& c : upper) c = static_cast<char>(std::toupper(c));
  const struct {
    const char* name;
    std::string path;
    const char* missing;  // why the name cannot be made here, if it cannot
  } aliases[] = {
      {"backslashes", WithBackslashes(input_), nullptr},
      {"through a missing folder and ..",
       WithBackslashes(dir() + "/missing/../input.txt"), nullptr},
      {"another letter case", upper, nullptr},
      {"a trailing dot", input_ + ".", nullptr},
      {"the \\\\?\\ form", "\\\\?\\" + WithBackslashes(input_), nullptr},
      {"a hard link", link, linked ? nullptr : "no hard link could be made"},
      {"the short name",
       short_length > 0 && short_length < sizeof short_name ? short_name : "",
       short_length > 0 && short_length < sizeof short_name &&
               input_ != short_name
           ? nullptr
           : "the system gave no short name"},
  };
  for (const auto& alias : aliases) {
    SCOPED_TRACE(std::string(alias.name) + ": " + alias.path);
    if (alias.missing != nullptr) {
      std::cout << "[ skipped  ] " << alias.name << ": " << alias.missing
                << "\n";
      continue;
    }
    EXPECT_STREQ(MessageName(Edit(input_, alias.path)),
                 MessageName(msg::kOutputOpenFailed));
    EXPECT_STREQ(MessageName(Edit(alias.path, input_)),
                 MessageName(msg::kOutputOpenFailed));
    EXPECT_EQ(ReadFile(input_), kInput);
  }
}

// NUL takes every byte and reads as empty. A device has no identity here,
// so unlike /dev/null on POSIX, NUL as both files is not refused.
TEST_F(WindowsFaultTest, TheNulDevice) {
  EXPECT_STREQ(MessageName(Edit(input_, "NUL")), MessageName(msg::kSuccess));
  EXPECT_STREQ(MessageName(Edit("NUL", output_)), MessageName(msg::kSuccess));
  EXPECT_EQ(ReadFile(output_), StoredHeader({"h"}));
  EXPECT_STREQ(MessageName(Edit("nul", "NUL")), MessageName(msg::kSuccess));
  EXPECT_EQ(ReadFile(input_), kInput);
}

// A file another handle has mapped cannot be cut shorter: the output is
// opened, but emptying it fails, so the call is refused and the file keeps
// its bytes.
TEST_F(WindowsFaultTest, AnOutputMappedByAnother) {
  WriteFile(output_, kEarlierOutput);
  const Holder holder(output_, GENERIC_READ,
                      FILE_SHARE_READ | FILE_SHARE_WRITE);
  ASSERT_TRUE(holder.held()) << holder.error();
  const HANDLE mapping = ::CreateFileMappingA(holder.handle(), nullptr,
                                              PAGE_READONLY, 0, 0, nullptr);
  ASSERT_NE(mapping, nullptr) << ::GetLastError();
  const void* view = ::MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
  ASSERT_NE(view, nullptr) << ::GetLastError();
  EXPECT_STREQ(MessageName(Edit(input_, output_)),
               MessageName(msg::kOutputOpenFailed));
  EXPECT_EQ(
      std::string_view(static_cast<const char*>(view), kEarlierOutput.size()),
      kEarlierOutput);
  ::UnmapViewOfFile(view);
  ::CloseHandle(mapping);
  EXPECT_EQ(ReadFile(output_), kEarlierOutput);
  EXPECT_EQ(ReadFile(input_), kInput);
}

// The edit reads from one pipe and writes to another whose reader goes
// once the edit has opened both: the write that sends out the output's
// buffer fails, in the copy or at the close.
TEST_F(WindowsFaultTest, AnOutputPipeWhoseReaderHasGone) {
  std::string big;
  while (big.size() < 3 * 4096) big += "a line of the input\r\n";
  const struct {
    const char* name;
    std::string input;
    const char* message;
  } cases[] = {
      {"everything fits the buffer", std::string(kInput),
       msg::kOutputCloseFailed},
      {"the buffer fills in the copy", big, msg::kCopyWriteFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PipeServer input(PipeServer::Direction::kEditReads, 65536);
    PipeServer output(PipeServer::Direction::kEditWrites);
    ASSERT_TRUE(input.created() && output.created()) << ::GetLastError();
    const char* result = nullptr;
    std::thread edit([&] { result = Edit(input.path(), output.path()); });
    const bool connected = input.Connect() && output.Connect();
    output.Close();
    if (connected) input.Write(c.input);
    input.Close();
    edit.join();
    ASSERT_TRUE(connected);
    EXPECT_STREQ(MessageName(result), MessageName(c.message));
  }
}

}  // namespace
}  // namespace quorl
