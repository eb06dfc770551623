// The version record of Quorl.dll, read the way Explorer's properties page
// and installers read it: through version.dll (which this test links; the
// library itself must not).
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

namespace quorl::testing {
namespace {

// Loads the version record once for the whole suite into static storage, which each test then
// queries. Pointers from Query lead into record_, so they hold only while that vector is left
// unchanged.
class VersionRecordTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    DWORD ignored = 0;
    // A size of 0 means failure; the error code is saved at once, before another call can replace
    // it.
    const DWORD size = GetFileVersionInfoSizeA(QUORL_LIBRARY_FILE, &ignored);
    if (size == 0) {
      error_ = GetLastError();
      return;
    }
    record_.resize(size);
    if (!GetFileVersionInfoA(QUORL_LIBRARY_FILE, 0, size, record_.data())) {
      error_ = GetLastError();
      // The buffer was already sized, so it is emptied here: SetUp takes an empty record_ as the
      // sign of a failed load.
      record_.clear();
    }
  }

  // A fatal failure here keeps the test body from running, so Query never sees an empty record.
  void SetUp() override {
    ASSERT_FALSE(record_.empty()) << "no version record in "
                                  << QUORL_LIBRARY_FILE << ": error " << error_;
  }

  // The value at `path` in the record, or null; `length` gets its size.
  static const void* Query(const wchar_t* path, UINT* length) {
    void* value = nullptr;
    *length = 0;
    if (!VerQueryValueW(record_.data(), path, &value, length)) return nullptr;
    return value;
  }

  static inline std::vector<char> record_;
  static inline DWORD error_ = 0;
};

TEST_F(VersionRecordTest, FixedPartSaysVersionOneZeroOneZeroOfADll) {
  UINT length = 0;
  const auto* fixed =
      static_cast<const VS_FIXEDFILEINFO*>(Query(L"\\", &length));
  ASSERT_NE(fixed, nullptr);
  ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  // 1.0.1.0: the high word of each half first.
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
  // 0x00010000 is 1 in the high word and 0 in the low, giving the third and fourth numbers.
  EXPECT_EQ(fixed->dwFileVersionLS, 0x00010000u);
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
  EXPECT_EQ(fixed->dwProductVersionLS, 0x00010000u);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));
}

TEST_F(VersionRecordTest, OnlyTranslationIsJapaneseInUnicode) {
  UINT length = 0;
  const auto* pairs =
      static_cast<const WORD*>(Query(L"\\VarFileInfo\\Translation", &length));
  ASSERT_NE(pairs, nullptr);
  // One pair is 4 bytes; a second would make it 8. Being fatal, this also guards the indexing
  // below.
  ASSERT_EQ(length, 2 * sizeof(WORD)) << "expected exactly one pair";
  EXPECT_EQ(pairs[0], 0x0411);  // Japanese
  EXPECT_EQ(pairs[1], 1200);    // UTF-16
}

TEST_F(VersionRecordTest, JapaneseStringsAreTheProducts) {
  struct Row {
    const wchar_t* name;
    const wchar_t* value;
  };
  // The description is split before "DLL" because a \x escape takes every hex digit that follows,
  // so the D would join \x6210.
  const Row rows[] = {
      {L"FileVersion", L"1, 0, 1, 0"},
      {L"ProductVersion", L"1, 0, 1, 0"},
      // 強調文字列作成DLL (Quorl.DLL)
      {L"FileDescription",
       L"\x5F37\x8ABF\x6587\x5B57\x5217\x4F5C\x6210"
       L"DLL (Quorl.DLL)"},
      {L"InternalName", L"Quorl"},
      {L"OriginalFilename", L"Quorl.dll"},
  };
  for (const Row& row : rows) {
    // The key is the translation pair in hex: 0411, then 04b0, which is 1200.
    const std::wstring path =
        std::wstring(L"\\StringFileInfo\\041104b0\\") + row.name;
    UINT length = 0;
    const auto* value =
        static_cast<const wchar_t*>(Query(path.c_str(), &length));
    if (value == nullptr) {
      // Non-fatal, so the remaining names are still checked.
      ADD_FAILURE() << "no string " << row.name;
      continue;
    }
    EXPECT_EQ(std::wstring(value), std::wstring(row.value)) << row.name;
  }
}

}  // namespace
}  // namespace quorl::testing
