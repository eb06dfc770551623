// The version records of Quorl.dll and quorl.exe, read the way Explorer's
// Details tab and inventory tools read them: through version.dll (which
// this test links; the library itself must not). And quorl.exe's
// application manifest, read as the loader finds it.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

namespace quorl::testing {
namespace {

// A version record read whole from a file, or the error that stopped it.
struct Record {
  std::vector<char> bytes;
  DWORD error = 0;

  explicit Record(const char* file) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(file, &ignored);
    if (size == 0) {
      error = GetLastError();
      return;
    }
    bytes.resize(size);
    if (!GetFileVersionInfoA(file, 0, size, bytes.data())) {
      error = GetLastError();
      bytes.clear();
    }
  }

  // The value at `path`, or null; `length` gets its size.
  const void* Query(const wchar_t* path, UINT* length) const {
    void* value = nullptr;
    *length = 0;
    if (!VerQueryValueW(const_cast<char*>(bytes.data()), path, &value,
                        length)) {
      return nullptr;
    }
    return value;
  }
};

// What each file's record must say: the version comes from the build's
// one version definition, the copyright holder from LICENSE.
struct Expected {
  const char* file;
  DWORD file_type;
  WORD language;
  const wchar_t* block;  // "\StringFileInfo\<language><code page>\"
  const wchar_t* description;
  const wchar_t* internal_name;
  const wchar_t* original_filename;
};

constexpr Expected kFiles[] = {
    // 強調文字列作成DLL (Quorl.DLL), in Japanese as the DLL always was.
    {QUORL_LIBRARY_FILE, VFT_DLL, 0x0411, L"\\StringFileInfo\\041104b0\\",
     L"\x5F37\x8ABF\x6587\x5B57\x5217\x4F5C\x6210"
     L"DLL (Quorl.DLL)",
     L"Quorl", L"Quorl.dll"},
    {QUORL_COMMAND_FILE, VFT_APP, 0x0409, L"\\StringFileInfo\\040904b0\\",
     L"Quorl command-line host", L"quorl", L"quorl.exe"},
};

class VersionRecordTest : public ::testing::TestWithParam<Expected> {};

INSTANTIATE_TEST_SUITE_P(BothPrograms, VersionRecordTest,
                         ::testing::ValuesIn(kFiles), [](const auto& info) {
                           return std::string(
                               info.param.file_type == VFT_DLL ? "Dll" : "Exe");
                         });

TEST_P(VersionRecordTest, FixedPartHoldsTheBuildsVersionAndFileType) {
  const Record record(GetParam().file);
  ASSERT_FALSE(record.bytes.empty())
      << "no version record in " << GetParam().file << ": error "
      << record.error;
  UINT length = 0;
  const auto* fixed =
      static_cast<const VS_FIXEDFILEINFO*>(record.Query(L"\\", &length));
  ASSERT_NE(fixed, nullptr);
  ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  // MAJOR.MINOR.PATCH.0: the high word of each half first.
  const DWORD ms = (QUORL_VERSION_MAJOR << 16) | QUORL_VERSION_MINOR;
  const DWORD ls = static_cast<DWORD>(QUORL_VERSION_PATCH) << 16;
  EXPECT_EQ(fixed->dwFileVersionMS, ms);
  EXPECT_EQ(fixed->dwFileVersionLS, ls);
  EXPECT_EQ(fixed->dwProductVersionMS, ms);
  EXPECT_EQ(fixed->dwProductVersionLS, ls);
  EXPECT_EQ(fixed->dwFileType, GetParam().file_type);
}

TEST_P(VersionRecordTest, OnlyTranslationIsItsLanguageInUnicode) {
  const Record record(GetParam().file);
  ASSERT_FALSE(record.bytes.empty()) << "error " << record.error;
  UINT length = 0;
  const auto* pairs = static_cast<const WORD*>(
      record.Query(L"\\VarFileInfo\\Translation", &length));
  ASSERT_NE(pairs, nullptr);
  ASSERT_EQ(length, 2 * sizeof(WORD)) << "expected exactly one pair";
  EXPECT_EQ(pairs[0], GetParam().language);
  EXPECT_EQ(pairs[1], 1200);  // UTF-16
}

TEST_P(VersionRecordTest, StringsNameTheProductItsVersionAndTheHolder) {
  const Expected& expected = GetParam();
  const Record record(expected.file);
  ASSERT_FALSE(record.bytes.empty()) << "error " << record.error;
  const std::wstring version = std::to_wstring(QUORL_VERSION_MAJOR) + L", " +
                               std::to_wstring(QUORL_VERSION_MINOR) + L", " +
                               std::to_wstring(QUORL_VERSION_PATCH) + L", 0";
  const struct {
    const wchar_t* name;
    std::wstring value;
  } rows[] = {
      {L"FileVersion", version},
      {L"ProductVersion", version},
      {L"FileDescription", expected.description},
      {L"InternalName", expected.internal_name},
      {L"OriginalFilename", expected.original_filename},
      {L"ProductName", L"Quorl"},
      {L"CompanyName", L"The Quorl developers"},
      // As LICENSE names the holder.
      {L"LegalCopyright", L"Copyright (c) 2026 The Quorl developers"},
  };
  for (const auto& row : rows) {
    const std::wstring path = std::wstring(expected.block) + row.name;
    UINT length = 0;
    const auto* value =
        static_cast<const wchar_t*>(record.Query(path.c_str(), &length));
    if (value == nullptr) {
      ADD_FAILURE() << "no string " << row.name;
      continue;
    }
    EXPECT_EQ(std::wstring(value), row.value) << row.name;
  }
}

// The command's manifest, as the loader reads it: resource 1 of type
// RT_MANIFEST. It asks for no elevation, names the Windows versions from
// Vista to 11, allows long paths, and leaves the code page alone (no
// activeCodePage, which would change what every A function takes).
TEST(CommandManifestTest, AsksForTheInvokersRightsLongPathsAndNoCodePage) {
  HMODULE module =
      LoadLibraryExA(QUORL_COMMAND_FILE, nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(module, nullptr) << "error " << GetLastError();
  HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(1),
                              MAKEINTRESOURCEA(24));  // RT_MANIFEST
  ASSERT_NE(found, nullptr) << "no manifest resource 1";
  const DWORD size = SizeofResource(module, found);
  HGLOBAL loaded = LoadResource(module, found);
  ASSERT_NE(loaded, nullptr);
  const std::string manifest(static_cast<const char*>(LockResource(loaded)),
                             size);
  FreeLibrary(module);

  EXPECT_NE(manifest.find("level=\"asInvoker\""), std::string::npos);
  EXPECT_NE(manifest.find("uiAccess=\"false\""), std::string::npos);
  EXPECT_NE(manifest.find(">true</longPathAware>"), std::string::npos);
  EXPECT_EQ(manifest.find("activeCodePage"), std::string::npos);
  const char* const systems[] = {
      "{e2011457-1546-43c5-a5fe-008deee3d3f0}",  // Vista
      "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  // 7
      "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  // 8
      "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  // 8.1
      "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  // 10 and 11
  };
  for (const char* id : systems) {
    EXPECT_NE(manifest.find(std::string("<supportedOS Id=\"") + id + "\"/>"),
              std::string::npos)
        << id;
  }
  // The identity carries the build's version.
  const std::string version = "version=\"" +
                              std::to_string(QUORL_VERSION_MAJOR) + "." +
                              std::to_string(QUORL_VERSION_MINOR) + "." +
                              std::to_string(QUORL_VERSION_PATCH) + ".0\"";
  EXPECT_NE(manifest.find(version), std::string::npos) << manifest;
}

}  // namespace
}  // namespace quorl::testing
