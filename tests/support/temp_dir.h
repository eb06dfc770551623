// Shared test fixture: every test gets a folder of its own, removed after.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace quorl::testing {

// Where a test's folder lies. The subject of most tests is the library, not
// the disk, and their folders lie in memory (kMemory), so that a busy disk
// or many tests at once cannot slow them; a test whose subject is what the
// system does with real files (full devices, mounts, sharing, attributes)
// asks for the temporary folder of the system (kDisk).
//
// The folder in memory is QUORL_TEST_MEMORY_DIR where that is set (empty:
// none), else /dev/shm where that is a folder with room; the Wine launcher
// of the Windows builds sets it to the same folder through its drive Z:.
// Without one, the tests say so once and use the temporary folder.
enum class Storage { kMemory, kDisk };

class TempDirTest : public ::testing::Test {
 protected:
  explicit TempDirTest(Storage storage = Storage::kMemory)
      : storage_(storage) {}

  void SetUp() override;
  void TearDown() override;

  // A path inside the test's folder.
  std::string Path(std::string_view name) const;

  const std::string& dir() const { return dir_; }

 private:
  Storage storage_;
  std::string dir_;
};

// Whole-file helpers; they fail the test on any error.
void WriteFile(const std::string& path, std::string_view bytes);
std::string ReadFile(const std::string& path);
bool FileExists(const std::string& path);

// The header of a highlight file as stored on disk, for the given lines.
std::string StoredHeader(std::initializer_list<std::string_view> lines);

// Every LF of `text` as CR LF: what a text written through the library
// looks like on disk.
std::string Stored(std::string_view text);

}  // namespace quorl::testing
