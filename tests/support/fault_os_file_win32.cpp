// The os layer for fault tests on Windows. It is the library's own Win32
// layer, compiled once more with its system calls routed through the
// wrappers below: so what the tests see absorbed (short writes) or reported
// is the product's own handling, not a copy of it.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "os/os_file.h"
#include "support/fault_os.h"

// The wrappers the os layer below calls instead of the system's.
namespace quorl::testing::fault::win {
namespace {

using detail::Hit;

std::intptr_t Value(HANDLE handle) {
  return reinterpret_cast<std::intptr_t>(handle);
}

BOOL Fail(int error) {
  SetLastError(static_cast<DWORD>(error));
  return FALSE;
}

}  // namespace

HANDLE CreateFileW(LPCWSTR path, DWORD access, DWORD share,
                   LPSECURITY_ATTRIBUTES security, DWORD disposition,
                   DWORD attributes, HANDLE template_file) {
  if (auto fault = Hit(Call::kOpen)) {
    Fail(fault->error);
    return INVALID_HANDLE_VALUE;
  }
  const HANDLE handle = ::CreateFileW(path, access, share, security,
                                      disposition, attributes, template_file);
  if (handle != INVALID_HANDLE_VALUE) detail::Opened(Value(handle));
  return handle;
}

DWORD GetFileType(HANDLE handle) {
  if (auto fault = Hit(Call::kFileType)) {
    Fail(fault->error);
    return FILE_TYPE_UNKNOWN;
  }
  return ::GetFileType(handle);
}

BOOL GetFileInformationByHandle(HANDLE handle,
                                LPBY_HANDLE_FILE_INFORMATION about) {
  if (auto fault = Hit(Call::kIdentity)) return Fail(fault->error);
  return ::GetFileInformationByHandle(handle, about);
}

// ntdll's file query, as the layer below finds it through GetProcAddress:
// the query of the index is the identity step.
using QueryInformationFile = LONG(WINAPI*)(HANDLE, void*, void*, ULONG, int);

LONG WINAPI NtQueryInformationFile(HANDLE handle, void* status, void* about,
                                   ULONG size, int kind) {
  constexpr int kFileInternalInformation = 6;
  constexpr LONG kStatusUnsuccessful = static_cast<LONG>(0xC0000001);
  if (kind == kFileInternalInformation) {
    if (auto fault = Hit(Call::kIdentity)) {
      Fail(fault->error);
      return kStatusUnsuccessful;
    }
  }
  const auto query = reinterpret_cast<QueryInformationFile>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"),
                                               "NtQueryInformationFile")));
  return query(handle, status, about, size, kind);
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
  if (std::strcmp(name, "NtQueryInformationFile") == 0) {
    return reinterpret_cast<FARPROC>(
        reinterpret_cast<void*>(&NtQueryInformationFile));
  }
  return ::GetProcAddress(module, name);
}

BOOL SetFilePointerEx(HANDLE handle, LARGE_INTEGER distance,
                      PLARGE_INTEGER position, DWORD method) {
  if (auto fault = Hit(Call::kSeek)) return Fail(fault->error);
  return ::SetFilePointerEx(handle, distance, position, method);
}

BOOL SetEndOfFile(HANDLE handle) {
  if (auto fault = Hit(Call::kTruncate)) return Fail(fault->error);
  return ::SetEndOfFile(handle);
}

// The size a short read or write moves.
DWORD Shortened(const Fault& fault, DWORD size) {
  return fault.most > 0
             ? static_cast<DWORD>(std::min<std::size_t>(size, fault.most))
             : std::max<DWORD>(1, size / 2);
}

// Where the file stands, -1 for a pipe or device.
std::int64_t Offset(HANDLE handle) {
  if (::GetFileType(handle) != FILE_TYPE_DISK) return -1;
  LARGE_INTEGER at{};
  const LARGE_INTEGER none{};
  return ::SetFilePointerEx(handle, none, &at, FILE_CURRENT) ? at.QuadPart : -1;
}

BOOL ReadFile(HANDLE handle, LPVOID buffer, DWORD size, LPDWORD count,
              LPOVERLAPPED overlapped) {
  detail::Asked(Call::kRead, buffer, Offset(handle), size);
  if (auto fault = Hit(Call::kRead)) {
    if (fault->effect == Effect::kEnd) {
      *count = 0;
      return TRUE;
    }
    if (fault->effect != Effect::kShort) {
      *count = 0;
      return Fail(fault->error);
    }
    size = Shortened(*fault, size);
  }
  const BOOL ok = ::ReadFile(handle, buffer, size, count, overlapped);
  if (ok && *count == 0) detail::ReadReachedEnd();
  return ok;
}

BOOL WriteFile(HANDLE handle, LPCVOID data, DWORD size, LPDWORD count,
               LPOVERLAPPED overlapped) {
  detail::Asked(Call::kWrite, data, Offset(handle), size);
  if (auto fault = Hit(Call::kWrite)) {
    if (fault->effect == Effect::kNothing) {
      *count = 0;
      return TRUE;
    }
    if (fault->effect != Effect::kShort) {
      *count = 0;
      return Fail(fault->error);
    }
    size = Shortened(*fault, size);
  }
  return ::WriteFile(handle, data, size, count, overlapped);
}

BOOL CloseHandle(HANDLE handle) {
  const auto fault = Hit(Call::kClose);
  detail::Closed(Value(handle));
  const BOOL ok = ::CloseHandle(handle);
  return fault ? Fail(fault->error) : ok;
}

LPVOID VirtualAlloc(LPVOID address, SIZE_T size, DWORD type, DWORD protect) {
  if (auto fault = Hit(Call::kTakeScratch)) {
    Fail(fault->error);
    return nullptr;
  }
  LPVOID memory = ::VirtualAlloc(address, size, type, protect);
  if (memory != nullptr) detail::ScratchTaken(memory, size);
  return memory;
}

// A release of the whole block names no size; the block's own stands in.
BOOL VirtualFree(LPVOID memory, SIZE_T size, DWORD type) {
  Hit(Call::kReleaseScratch);
  MEMORY_BASIC_INFORMATION about{};
  ::VirtualQuery(memory, &about, sizeof about);
  detail::ScratchReleased(memory, about.RegionSize);
  return ::VirtualFree(memory, size, type);
}

}  // namespace quorl::testing::fault::win

// From here on the os layer's system calls are the wrappers above. The
// system headers are already in, so only the calls in its code are renamed.
#define CreateFileW quorl::testing::fault::win::CreateFileW
#define GetFileType quorl::testing::fault::win::GetFileType
#define GetFileInformationByHandle \
  quorl::testing::fault::win::GetFileInformationByHandle
#define GetProcAddress quorl::testing::fault::win::GetProcAddress
#define SetFilePointerEx quorl::testing::fault::win::SetFilePointerEx
#define SetEndOfFile quorl::testing::fault::win::SetEndOfFile
#define ReadFile quorl::testing::fault::win::ReadFile
#define WriteFile quorl::testing::fault::win::WriteFile
#define CloseHandle quorl::testing::fault::win::CloseHandle
#define VirtualAlloc quorl::testing::fault::win::VirtualAlloc
#define VirtualFree quorl::testing::fault::win::VirtualFree

#include "os/os_file_win32.cpp"  // NOLINT(bugprone-suspicious-include)
