// The chunk walks' paths a test runs on: each one this processor has, the
// best one put back after every test.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chunks/line_chunks.h"
#include "support/temp_dir.h"

namespace quorl::testing {

inline std::vector<chunks::Path> AvailablePaths() {
  std::vector<chunks::Path> paths;
  for (chunks::Path path :
       {chunks::Path::kPlain, chunks::Path::kSse2, chunks::Path::kAvx2}) {
    if (chunks::Available(path)) paths.push_back(path);
  }
  return paths;
}

inline std::string PathName(
    const ::testing::TestParamInfo<chunks::Path>& info) {
  switch (info.param) {
    case chunks::Path::kPlain:
      return "Plain";
    case chunks::Path::kSse2:
      return "Sse2";
    case chunks::Path::kAvx2:
      return "Avx2";
  }
  return "Unknown";
}

// A test in its own folder whose walks take the path it is given.
class ChunkPathTest : public TempDirTest,
                      public ::testing::WithParamInterface<chunks::Path> {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    chunks::UseForTesting(GetParam());
  }
  void TearDown() override {
    chunks::UseForTesting(best_);
    TempDirTest::TearDown();
  }

 private:
  const chunks::Path best_ = chunks::Current();
};

}  // namespace quorl::testing
