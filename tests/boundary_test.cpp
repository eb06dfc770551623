// The library as a host meets it: the built file loaded at run time, the
// three exports looked up by their plain names and called through pointers
// of the types quorl.h declares.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <type_traits>

#include "edit/result_messages.h"
#include "quorl.h"
#include "support/temp_dir.h"

namespace quorl::testing {
namespace {

using EditFunction = const char*(QUORL_CALL*)(const char*, const char*,
                                              const char*);
using Edit2Function = const char*(QUORL_CALL*)(const char*, const char*,
                                               const char*, const char*,
                                               const char*, const char*,
                                               const char*);
using VersionFunction = const char*(QUORL_CALL*)(void);

// A host writes these types by hand; they must stay those of the header.
static_assert(std::is_same_v<EditFunction, decltype(&::HILIGHTEDIT)>);
static_assert(std::is_same_v<Edit2Function, decltype(&::HILIGHTEDIT2)>);
static_assert(std::is_same_v<VersionFunction, decltype(&::GETVERSION)>);

// "one\r\ntwo\nthree" as the library stores it: every line ended by CR LF,
// the last one too.
constexpr char kInput[] = "one\r\ntwo\nthree";
constexpr char kStoredBody[] = "one\r\ntwo\r\nthree\r\n";

// "強調 line" in Shift_JIS: highlight lines are written byte for byte.
constexpr char kLine[] = "\x8B\xAD\x92\xB2 line";

constexpr char kRuleLine[] = "//------------------------//\r\n";

class BoundaryTest : public TempDirTest {
 protected:
  static void SetUpTestSuite() {
    library_ = ::dlopen(QUORL_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL);
    if (library_ == nullptr) {
      load_error_ = ::dlerror();
      return;
    }
    edit_ = reinterpret_cast<EditFunction>(::dlsym(library_, "HILIGHTEDIT"));
    edit2_ = reinterpret_cast<Edit2Function>(::dlsym(library_, "HILIGHTEDIT2"));
    version_ =
        reinterpret_cast<VersionFunction>(::dlsym(library_, "GETVERSION"));
  }

  static void TearDownTestSuite() {
    if (library_ != nullptr) ::dlclose(library_);
    library_ = nullptr;
    edit_ = nullptr;
    edit2_ = nullptr;
    version_ = nullptr;
  }

  void SetUp() override {
    ASSERT_NE(library_, nullptr)
        << "cannot load " << QUORL_LIBRARY_FILE << ": " << load_error_;
    ASSERT_NE(edit_, nullptr) << "HILIGHTEDIT is not exported";
    ASSERT_NE(edit2_, nullptr) << "HILIGHTEDIT2 is not exported";
    ASSERT_NE(version_, nullptr) << "GETVERSION is not exported";
    TempDirTest::SetUp();
  }

  // True when `address` lies in the loaded library's own mapping, as every
  // result text must.
  static bool InsideLibrary(const void* address) {
    Dl_info of_address{};
    Dl_info of_library{};
    return ::dladdr(address, &of_address) != 0 &&
           ::dladdr(reinterpret_cast<const void*>(version_), &of_library) !=
               0 &&
           of_address.dli_fbase == of_library.dli_fbase;
  }

  static inline void* library_ = nullptr;
  static inline std::string load_error_;
  static inline EditFunction edit_ = nullptr;
  static inline Edit2Function edit2_ = nullptr;
  static inline VersionFunction version_ = nullptr;
};

TEST_F(BoundaryTest, VersionIsOneConstantText) {
  const char* first = version_();
  const char* second = version_();
  EXPECT_STREQ(first, "101");
  EXPECT_EQ(first, second);
  EXPECT_TRUE(InsideLibrary(first));
}

TEST_F(BoundaryTest, OneLineEditWritesHeaderThenCopiedInput) {
  WriteFile(Path("in.txt"), kInput);

  const char* result =
      edit_(kLine, Path("in.txt").c_str(), Path("out.txt").c_str());

  EXPECT_STREQ(result, messages::kSuccess);
  EXPECT_EQ(ReadFile(Path("out.txt")),
            StoredHeader({kLine}) + std::string(kStoredBody));
}

TEST_F(BoundaryTest, FiveLineEditWithEmptyLinesOnlyLengthensTheHeader) {
  WriteFile(Path("in.txt"), kInput);

  ASSERT_STREQ(edit_(kLine, Path("in.txt").c_str(), Path("one.txt").c_str()),
               messages::kSuccess);
  const char* result = edit2_(Path("in.txt").c_str(), Path("five.txt").c_str(),
                              kLine, "", "", "", "");

  EXPECT_STREQ(result, messages::kSuccess);
  // The one-line file with four empty lines put before its closing rule.
  const std::string one = ReadFile(Path("one.txt"));
  const std::size_t closing_rule =
      StoredHeader({kLine}).size() - std::string(kRuleLine).size();
  ASSERT_LT(closing_rule, one.size());
  EXPECT_EQ(ReadFile(Path("five.txt")), one.substr(0, closing_rule) +
                                            "\r\n\r\n\r\n\r\n" +
                                            one.substr(closing_rule));
}

TEST_F(BoundaryTest, FiveLineEditWritesLinesInArgumentOrder) {
  WriteFile(Path("in.txt"), kInput);

  const char* result = edit2_(Path("in.txt").c_str(), Path("out.txt").c_str(),
                              "first", "second", "third", "fourth", "fifth");

  EXPECT_STREQ(result, messages::kSuccess);
  EXPECT_EQ(ReadFile(Path("out.txt")),
            StoredHeader({"first", "second", "third", "fourth", "fifth"}) +
                std::string(kStoredBody));
}

TEST_F(BoundaryTest, SameOutcomeIsTheSamePointerFromBothExports) {
  WriteFile(Path("in.txt"), kInput);
  const std::string input = Path("in.txt");
  const std::string missing = Path("missing.txt");
  const std::string output = Path("out.txt");

  const char* missing_first = edit_(kLine, missing.c_str(), output.c_str());
  const char* missing_again = edit_(kLine, missing.c_str(), output.c_str());
  const char* missing_five =
      edit2_(missing.c_str(), output.c_str(), kLine, "", "", "", "");
  EXPECT_STREQ(missing_first, messages::kInputOpenFailed);
  EXPECT_EQ(missing_again, missing_first);
  EXPECT_EQ(missing_five, missing_first);
  EXPECT_TRUE(InsideLibrary(missing_first));

  const char* success_first = edit_(kLine, input.c_str(), output.c_str());
  const char* success_five =
      edit2_(input.c_str(), output.c_str(), kLine, "", "", "", "");
  EXPECT_STREQ(success_first, messages::kSuccess);
  EXPECT_EQ(success_five, success_first);
  EXPECT_TRUE(InsideLibrary(success_first));
}

TEST_F(BoundaryTest, MissingInputLeavesExistingOutputUnchanged) {
  const std::string missing = Path("missing.txt");
  const std::string output = Path("out.txt");
  WriteFile(output, "written before\r\n");

  EXPECT_STREQ(edit_(kLine, missing.c_str(), output.c_str()),
               messages::kInputOpenFailed);
  EXPECT_EQ(ReadFile(output), "written before\r\n");

  EXPECT_STREQ(edit2_(missing.c_str(), output.c_str(), kLine, "", "", "", ""),
               messages::kInputOpenFailed);
  EXPECT_EQ(ReadFile(output), "written before\r\n");
}

}  // namespace
}  // namespace quorl::testing
