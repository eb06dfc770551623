#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "os/os_file.h"
#include "os/os_path_win32.h"

namespace quorl::os {
namespace {

HANDLE Handle(FileHandle file) { return reinterpret_cast<HANDLE>(file.value); }

// How a disk file's size, kind and index are asked without its volume:
// GetFileInformationByHandle asks the volume's serial number too, which
// Wine gets from its mount manager at a cost of milliseconds, so the volume
// is asked only of files whose indices match (SameFile). The index is the
// same number either way.
struct IoStatus {
  union {
    LONG status;
    void* pointer;
  };
  ULONG_PTR information;
};
struct StandardInformation {
  LARGE_INTEGER allocation_size;
  LARGE_INTEGER end_of_file;
  ULONG links;
  BOOLEAN delete_pending;
  BOOLEAN directory;
};
struct InternalInformation {
  LARGE_INTEGER index;
};
enum : int { kFileStandardInformation = 5, kFileInternalInformation = 6 };
using QueryInformationFile = LONG(WINAPI*)(HANDLE, IoStatus*, void*, ULONG,
                                           int);

// ntdll's NtQueryInformationFile (ntdll is in every process), or null where
// the system has none.
QueryInformationFile QueryOfNtdll() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  if (ntdll == nullptr) return nullptr;
  return reinterpret_cast<QueryInformationFile>(
      reinterpret_cast<void*>(GetProcAddress(ntdll, "NtQueryInformationFile")));
}

// What the streams need to know about the open file, or false when the
// system cannot tell. A disk file whose identity is unknown might be the
// other file of the edit, and an existing output of unknown size would not
// be emptied: such a file is refused, not guessed at.
bool Describe(HANDLE handle, FileInfo* info) {
  *info = FileInfo{};
  // A failed query also answers FILE_TYPE_UNKNOWN; only the error tells.
  SetLastError(NO_ERROR);
  switch (GetFileType(handle)) {
    case FILE_TYPE_DISK:
      break;
    case FILE_TYPE_PIPE:
      info->kind = FileKind::kPipe;
      return true;
    case FILE_TYPE_CHAR:
      info->kind = FileKind::kCharDevice;
      return true;
    default:
      return GetLastError() == NO_ERROR;
  }
  // Disk files have an identity (volume and file index: the volume is
  // asked by SameFile, only of files whose indices match); devices and
  // pipes have none, and never count as the same file as anything. Without
  // backup semantics a directory cannot be opened at all; refusing one here
  // keeps that promise whatever the system's rules.
  info->kind = FileKind::kRegular;
  info->identified = true;
  if (const QueryInformationFile query = QueryOfNtdll()) {
    IoStatus status;
    StandardInformation standard;
    InternalInformation internal;
    if (query(handle, &status, &standard, sizeof standard,
              kFileStandardInformation) < 0 ||
        standard.directory ||
        query(handle, &status, &internal, sizeof internal,
              kFileInternalInformation) < 0) {
      return false;
    }
    info->index = static_cast<std::uint64_t>(internal.index.QuadPart);
    info->size = static_cast<std::uint64_t>(standard.end_of_file.QuadPart);
    return true;
  }
  BY_HANDLE_FILE_INFORMATION about;
  if (!GetFileInformationByHandle(handle, &about) ||
      (about.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return false;
  }
  info->index =
      (std::uint64_t{about.nFileIndexHigh} << 32) | about.nFileIndexLow;
  info->size = (std::uint64_t{about.nFileSizeHigh} << 32) | about.nFileSizeLow;
  return true;
}

// The serial number of the volume that holds the file, or false.
bool VolumeOf(HANDLE handle, DWORD* serial) {
  BY_HANDLE_FILE_INFORMATION about;
  if (!GetFileInformationByHandle(handle, &about)) return false;
  *serial = about.dwVolumeSerialNumber;
  return true;
}

// The file the path names, its bytes read in the code page of the file
// functions or its UTF-16 as the host gave it, and nothing else: a path
// that is not text there, or too long even in the \\?\ form, is refused
// before the system is asked. Other handles may read and write the file
// meanwhile, but not delete it.
OpenResult Open(PathName path, DWORD access, DWORD disposition,
                FileHandle* file, FileInfo* info) {
  win32::WidePathRoom room;
  const wchar_t* const wide =
      path.units != nullptr   ? win32::WidePath(path.units, room)
      : path.bytes != nullptr ? win32::WidePath(path.bytes, room)
                              : nullptr;
  if (wide == nullptr) return OpenResult::kFailed;
  const HANDLE handle =
      CreateFileW(wide, access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                  disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return OpenResult::kFailed;
  FileInfo described;
  if (!Describe(handle, &described)) {
    CloseHandle(handle);
    return OpenResult::kFailed;
  }
  file->value = reinterpret_cast<std::intptr_t>(handle);
  *info = described;
  return OpenResult::kOpened;
}

}  // namespace

OpenResult OpenForRead(PathName path, FileHandle* file, FileInfo* info) {
  return Open(path, GENERIC_READ, OPEN_EXISTING, file, info);
}

OpenResult OpenForWrite(PathName path, FileHandle* file, FileInfo* info) {
  // Created when missing; an existing file is emptied by Truncate, after
  // the caller has checked that it is not the input.
  return Open(path, GENERIC_WRITE, OPEN_ALWAYS, file, info);
}

bool SameFile(FileHandle a, const FileInfo& a_info, FileHandle b,
              const FileInfo& b_info) {
  if (a_info.index != b_info.index) return false;
  // Where a volume cannot be told, the two might be one: say so, and the
  // output is refused rather than the input emptied.
  DWORD a_volume, b_volume;
  return !VolumeOf(Handle(a), &a_volume) || !VolumeOf(Handle(b), &b_volume) ||
         a_volume == b_volume;
}

bool Truncate(FileHandle file) {
  // The handle is fresh from its open, so its position is still byte 0:
  // the end of the file is set there.
  return SetEndOfFile(Handle(file)) != 0;
}

std::ptrdiff_t Read(FileHandle file, void* buffer, std::size_t size) {
  DWORD count = 0;
  if (ReadFile(Handle(file), buffer, static_cast<DWORD>(size), &count,
               nullptr)) {
    return static_cast<std::ptrdiff_t>(count);
  }
  // A pipe whose writer has gone is at its end, as the C runtime has it.
  return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
}

bool WriteAll(FileHandle file, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    DWORD count = 0;
    if (!WriteFile(Handle(file), p, static_cast<DWORD>(size), &count,
                   nullptr) ||
        count == 0) {
      return false;
    }
    p += count;
    size -= count;
  }
  return true;
}

bool WriteAllGathered(FileHandle file, const Piece* pieces, std::size_t count) {
  if (count > kMaxPieces) return false;
  // WriteFileGather wants page-sized pieces of an unbuffered file: one
  // write per piece.
  for (std::size_t i = 0; i < count; ++i) {
    if (!WriteAll(file, pieces[i].data, pieces[i].size)) return false;
  }
  return true;
}

bool ShiftJisFromUnits(const wchar_t* units, char* bytes, std::size_t size) {
  constexpr UINT kShiftJis = 932;
  if (units == nullptr || size == 0 || size > 0x7FFFFFFF) return false;
  // A character Shift_JIS lacks would become the default character (or,
  // without WC_NO_BEST_FIT_CHARS, one that looks like it): the flag says
  // so. The way back catches what the flag does not, a character taken to
  // bytes that do not read back as it.
  BOOL used_default = FALSE;
  const int got =
      WideCharToMultiByte(kShiftJis, WC_NO_BEST_FIT_CHARS, units, -1, bytes,
                          static_cast<int>(size), nullptr, &used_default);
  if (got <= 0 || used_default) return false;
  // The bytes are at most `size`, so their units are too; the room is the
  // largest a wide argument needs.
  constexpr std::size_t kBackUnits = 1024;
  wchar_t back[kBackUnits];
  const int back_units = MultiByteToWideChar(kShiftJis, MB_ERR_INVALID_CHARS,
                                             bytes, got, back, kBackUnits);
  if (back_units <= 0) return false;
  for (int i = 0; i < back_units; ++i) {
    if (back[i] != units[i]) return false;
  }
  return true;
}

void* TakeScratch(std::size_t size) {
  return VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void ReleaseScratch(void* memory, std::size_t) {
  VirtualFree(memory, 0, MEM_RELEASE);
}

bool SeekToStart(FileHandle file) {
  if (GetFileType(Handle(file)) != FILE_TYPE_DISK) return false;
  LARGE_INTEGER start{};
  return SetFilePointerEx(Handle(file), start, nullptr, FILE_BEGIN) != 0;
}

bool Close(FileHandle file) { return CloseHandle(Handle(file)) != 0; }

}  // namespace quorl::os
