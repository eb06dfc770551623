// Windows only: files named in UTF-16, so that a test sees the names the
// system really holds, of any length, whatever this process's ANSI code
// page; and the code page a test was written for.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

namespace quorl::testing {

// `text` in UTF-16, read in `code_page` (CP_UTF8 for the tests' literals).
inline std::wstring Wide(std::string_view text, UINT code_page = CP_UTF8) {
  if (text.empty()) return L"";
  const int size = static_cast<int>(text.size());
  const int units = ::MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS,
                                          text.data(), size, nullptr, 0);
  EXPECT_GT(units, 0) << "not text in code page " << code_page;
  std::wstring wide(static_cast<std::size_t>(units > 0 ? units : 0), L'\0');
  ::MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, text.data(), size,
                        wide.data(), units);
  return wide;
}

// `text` as UTF-8, for messages.
inline std::string Utf8(std::wstring_view text) {
  if (text.empty()) return "";
  const int size = static_cast<int>(text.size());
  const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size,
                                          nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(bytes), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, out.data(), bytes,
                        nullptr, nullptr);
  return out;
}

// `path` in its \\?\ form, which the system takes at any length: a full
// path with backslashes.
inline std::wstring Verbatim(std::wstring path) {
  for (wchar_t& c : path) {
    if (c == L'/') c = L'\\';
  }
  return path.starts_with(L"\\\\?\\") ? path : L"\\\\?\\" + path;
}

inline void WriteFileW(const std::wstring& path, std::string_view bytes) {
  const HANDLE file =
      ::CreateFileW(Verbatim(path).c_str(), GENERIC_WRITE, 0, nullptr,
                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE)
      << "cannot create " << Utf8(path) << ": " << ::GetLastError();
  DWORD written = 0;
  const BOOL ok = ::WriteFile(
      file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  ::CloseHandle(file);
  ASSERT_TRUE(ok && written == bytes.size()) << "cannot write " << Utf8(path);
}

// The file's bytes; fails the test when it cannot be read.
inline std::string ReadFileW(const std::wstring& path) {
  const HANDLE file = ::CreateFileW(
      Verbatim(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    ADD_FAILURE() << "cannot open " << Utf8(path) << ": " << ::GetLastError();
    return "";
  }
  std::string bytes;
  char buffer[65536];
  DWORD got = 0;
  while (::ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    bytes.append(buffer, got);
  }
  ::CloseHandle(file);
  return bytes;
}

inline bool MakeFolderW(const std::wstring& path) {
  return ::CreateDirectoryW(Verbatim(path).c_str(), nullptr) != 0 ||
         ::GetLastError() == ERROR_ALREADY_EXISTS;
}

// The names in a folder, as the system holds them.
inline std::set<std::wstring> ListingW(const std::wstring& folder) {
  std::set<std::wstring> names;
  WIN32_FIND_DATAW found;
  const HANDLE search =
      ::FindFirstFileW((Verbatim(folder) + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    const std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") names.insert(name);
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
  return names;
}

// For a case that cannot run here: it says why and is skipped, or under
// CI (CI=true) fails. Called from SetUp or a test body, which should
// return after it.
inline void CannotRun(const std::string& why) {
  const char* ci = std::getenv("CI");
  if (ci != nullptr && std::string_view(ci) == "true") {
    FAIL() << why;
  }
  GTEST_SKIP() << why;
}

// For a test written for one ANSI code page, which ctest gives it through
// the locale (Wine takes the code page from it). Call from SetUp: the test
// body does not run when this process has another code page.
inline void RequireCodePage(UINT wanted, const char* locale) {
  const UINT code_page = ::GetACP();
  if (code_page == wanted) return;
  CannotRun("written for the ANSI code page " + std::to_string(wanted) +
            ", which ctest sets with LC_ALL=" + locale +
            ", but this process has code page " + std::to_string(code_page) +
            " (is the locale generated? bash .ci/deps win32)");
}

}  // namespace quorl::testing
