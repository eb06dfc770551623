// Shared test fixture: every test gets a folder of its own, removed after.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace quorl::testing {

class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A path inside the test's folder.
  std::string Path(std::string_view name) const;

  const std::string& dir() const { return dir_; }

 private:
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
