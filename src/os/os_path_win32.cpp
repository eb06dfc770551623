#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include "os/os_path_win32.h"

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

// Upper case of an ASCII letter; any other unit as it is.
wchar_t AsciiUpper(wchar_t c) {
  return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c;
}

// Whether `name` (up to its NUL) is one of the names that mean a device in
// any folder, in any case.
bool IsReservedName(const wchar_t* name) {
  static constexpr const wchar_t* kNames[] = {L"CON", L"CONIN$", L"CONOUT$",
                                              L"NUL", L"AUX",    L"PRN"};
  for (const wchar_t* reserved : kNames) {
    const wchar_t* n = name;
    const wchar_t* r = reserved;
    while (*r != L'\0' && AsciiUpper(*n) == *r) ++n, ++r;
    if (*r == L'\0' && *n == L'\0') return true;
  }
  // COM1-COM9 and LPT1-LPT9.
  const wchar_t first[3] = {
      AsciiUpper(name[0]), name[0] != L'\0' ? AsciiUpper(name[1]) : L'\0',
      name[0] != L'\0' && name[1] != L'\0' ? AsciiUpper(name[2]) : L'\0'};
  const bool com = first[0] == L'C' && first[1] == L'O' && first[2] == L'M';
  const bool lpt = first[0] == L'L' && first[1] == L'P' && first[2] == L'T';
  return (com || lpt) && name[3] >= L'1' && name[3] <= L'9' && name[4] == L'\0';
}

// The full path's last component, after its last backslash.
const wchar_t* LastComponent(const wchar_t* full) {
  const wchar_t* last = full;
  for (const wchar_t* p = full; *p != L'\0'; ++p) {
    if (*p == L'\\') last = p + 1;
  }
  return last;
}

// The form to open `given` (of `named` units with its NUL) in: see
// WidePath.
const wchar_t* FormOf(const wchar_t* given, std::size_t named,
                      WidePathRoom& room) {
  if (IsGivenForm(given)) return given;

  // Written after the prefix's room, so that the prefix can go before it.
  wchar_t* const full = room.full + kPrefixGrowth;
  const DWORD length =
      GetFullPathNameW(given, kFullPathUnits + 1, full, nullptr);
  // 0 for a path the system cannot make full (the empty one); more than the
  // room when it does not fit.
  if (length == 0 || length > kFullPathUnits) return nullptr;
  if (FitsMaxPath(length) && FitsMaxPath(named - 1)) {
    // Given as it came where that fits too: a name such as CONOUT$ means
    // the console only in the form the host gave or the device form.
    return given;
  }
  // Already a device or verbatim path (a device the system recognized, or
  // from //?/ or //./): as it is.
  if (IsGivenForm(full)) return full;
  // A reserved name in a folder too deep for MAX_PATH: the \\?\ form would
  // make a disk file of that name, so the device itself is opened.
  const wchar_t* const last = LastComponent(full);
  if (IsReservedName(last)) {
    wchar_t* const device = room.full;
    device[0] = device[1] = device[3] = L'\\';
    device[2] = L'.';
    std::size_t i = 0;
    // The name is at most seven units, and the room holds thousands.
    for (; last[i] != L'\0'; ++i) device[4 + i] = last[i];
    device[4 + i] = L'\0';
    return device;
  }
  if (FitsMaxPath(length)) return full;
  if (full[1] == L':' && full[2] == L'\\') {
    wchar_t* const prefixed = full - 4;
    prefixed[0] = prefixed[1] = prefixed[3] = L'\\';
    prefixed[2] = L'?';
    return prefixed;
  }
  if (StartsWith(full, L"\\\\")) {
    // \\server\share\... becomes \\?\UNC\server\share\...: the six units
    // before `full` and its own leading "\\" take the prefix.
    wchar_t* const prefixed = room.full;
    const wchar_t unc[] = L"\\\\?\\UNC\\";
    for (std::size_t i = 0; i < 8; ++i) prefixed[i] = unc[i];
    return prefixed;
  }
  return full;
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
  return FormOf(room.named, static_cast<std::size_t>(named), room);
}

const wchar_t* WidePath(const wchar_t* path, WidePathRoom& room) {
  if (path == nullptr) return nullptr;
  // Only the units up to the NUL are read, and no more than an argument
  // may hold.
  std::size_t named = 0;
  while (named < kNamedUnits && path[named] != L'\0') ++named;
  if (named == kNamedUnits) return nullptr;
  return FormOf(path, named + 1, room);
}

}  // namespace quorl::os::win32
