#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include "stream/os_path_win32.h"

#include <windows.h>

namespace quorl::os::win32 {
namespace {

// Whether a path of `units` (without its NUL) may go to the system as it
// is. MAX_PATH counts the NUL; one unit more is kept free, as the runtimes
// that take long paths do, for the versions of Windows that refuse a path
// filling MAX_PATH exactly.
bool FitsMaxPath(std::size_t units) { return units + 1 < MAX_PATH; }

bool StartsWith(const wchar_t* text, const wchar_t* prefix) {
  for (; *prefix != L'\0'; ++text, ++prefix) {
    if (*text != *prefix) return false;
  }
  return true;
}

// The device and verbatim forms, which the system takes as they are and
// GetFullPathNameW would not keep.
bool IsGivenForm(const wchar_t* path) {
  return StartsWith(path, L"\\\\?\\") || StartsWith(path, L"\\\\.\\") ||
         StartsWith(path, L"\\??\\");
}

}  // namespace

const wchar_t* WidePath(const char* path, WidePathRoom& room) {
  // The code page CreateFileA would have read the bytes in; an invalid
  // sequence (a lone lead byte, a trail byte the code page has not) is
  // refused here, where CreateFileA would drop it and name another file.
  const UINT code_page = AreFileApisANSI() ? CP_ACP : CP_OEMCP;
  const int named = MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, path,
                                        -1, room.named, kNamedUnits);
  if (named <= 0) return nullptr;
  const wchar_t* const given = room.named;
  if (IsGivenForm(given)) return given;

  // Written after the prefix's room, so that the prefix can go before it.
  wchar_t* const full = room.full + kPrefixGrowth;
  const DWORD length =
      GetFullPathNameW(given, kFullPathUnits + 1, full, nullptr);
  // 0 for a path the system cannot make full (the empty one); more than the
  // room when it does not fit.
  if (length == 0 || length > kFullPathUnits) return nullptr;
  if (FitsMaxPath(length)) {
    // Given as it came where that fits too: a name such as CONOUT$ means
    // the console only in the form the host gave.
    return FitsMaxPath(static_cast<std::size_t>(named) - 1) ? given : full;
  }
  if (full[1] == L':' && full[2] == L'\\') {
    wchar_t* const prefixed = full - 4;
    prefixed[0] = prefixed[1] = prefixed[3] = L'\\';
    prefixed[2] = L'?';
    return prefixed;
  }
  if (StartsWith(full, L"\\\\") && !IsGivenForm(full)) {
    // \\server\share\... becomes \\?\UNC\server\share\...: the six units
    // before `full` and its own leading "\\" take the prefix.
    wchar_t* const prefixed = room.full;
    const wchar_t unc[] = L"\\\\?\\UNC\\";
    for (std::size_t i = 0; i < 8; ++i) prefixed[i] = unc[i];
    return prefixed;
  }
  // Already a device or verbatim path (from //?/ or //./): as it is.
  return full;
}

}  // namespace quorl::os::win32
