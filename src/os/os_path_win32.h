// How the Win32 os layer names a file to the system: the host's bytes made
// wide by the library itself, in the code page the file functions use, or
// the host's own UTF-16 as it is, and in the \\?\ form where the full path
// is too long for MAX_PATH. Only the Win32 os layer and its tests include
// this.
#pragma once

#include <cstddef>

namespace quorl::os::win32 {

// An argument holds at most 1023 bytes, so its wide form at most 1023 units;
// a wide argument holds at most 1023 units.
inline constexpr std::size_t kNamedUnits = 1024;

// The longest full path opened, in UTF-16 units without its NUL and before
// the \\?\ (or \\?\UNC\) prefix goes on. An argument is at most 1023 units;
// made full, a relative one gains the current folder, which can be long as
// well (a host may hold one beyond MAX_PATH). A full path beyond this is
// refused like any name the system refuses, never cut.
inline constexpr std::size_t kFullPathUnits = 2047;

// "\\?\UNC\" takes the place of the leading "\\": six units more.
inline constexpr std::size_t kPrefixGrowth = 6;

// Room for one path's wide forms, in the frame of the open (6 KiB).
struct WidePathRoom {
  wchar_t named[kNamedUnits];
  wchar_t full[kPrefixGrowth + kFullPathUnits + 1];
};

// The wide path to open for `path`, in `room`, or null when the path cannot
// name a file exactly: its bytes are not text in the file functions' code
// page (the ANSI one, or the OEM one after SetFileApisToOEM), or its full
// form is longer than kFullPathUnits. A path given as \\?\..., \\.\... or
// \??\... is used as given; one that fits MAX_PATH, as given and made full,
// is used as given; any other is made full (GetFullPathNameW, which
// resolves a relative path, "." and ".." and turns forward slashes, as the
// system does) and opened in its \\?\ form (\\?\UNC\ for \\server\share),
// unless it names a device: a full form the system gives as \\.\..., or one
// whose last component is a reserved device name (CON, CONIN$, CONOUT$, NUL,
// AUX, PRN, COM1-9, LPT1-9), is opened in the device form \\.\NAME, never
// as a disk file of that name in a deep folder.
const wchar_t* WidePath(const char* path, WidePathRoom& room);

// The same for a path the host gave in UTF-16 (at most kNamedUnits - 1
// units, or null), which goes to the system as it is: no code page comes
// between.
const wchar_t* WidePath(const wchar_t* path, WidePathRoom& room);

}  // namespace quorl::os::win32
