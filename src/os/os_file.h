// The one door to the operating system. Everything above this header is
// platform-free; each platform implements it in its own os_file_*.cpp, and
// tests may link a different implementation in its place.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quorl::os {

// An open file: the platform's handle as an integer (a descriptor on POSIX,
// a HANDLE on Windows).
struct FileHandle {
  std::intptr_t value = -1;
  // Set by the open where a write may raise a signal in the writing thread
  // once the other end has gone (a pipe, FIFO or socket on POSIX); the layer
  // keeps that signal from the host.
  bool pipe = false;
};

enum class FileKind : std::uint8_t {
  kRegular,     // a file on a disk
  kPipe,        // a pipe or FIFO
  kCharDevice,  // a terminal, /dev/null, /dev/full and the like
  kOther,
};

// What the streams need to know about an open file.
struct FileInfo {
  FileKind kind = FileKind::kOther;
  // Whether device and index say which file this is. Where the system
  // knows no identity (a pipe or device on Windows), the file is never
  // taken for another.
  bool identified = false;
  // Together with index: which file this is. Where the device costs a query
  // of its own (a Windows volume), it is left 0 here and SameFile asks it.
  std::uint64_t device = 0;
  std::uint64_t index = 0;
  std::uint64_t size = 0;  // meaningful for regular files only
};

// A file's name as the host gave it: bytes, or on Windows UTF-16 units (the
// wide exports), which go to the system with no code page in between.
// Exactly one of the two is set; a layer whose system names files in bytes
// alone refuses units.
struct PathName {
  PathName(const char* given) : bytes(given) {}     // NOLINT: implicit
  PathName(const wchar_t* given) : units(given) {}  // NOLINT: implicit
  const char* bytes = nullptr;
  const wchar_t* units = nullptr;
};

enum class OpenResult : std::uint8_t {
  kOpened,
  kInterrupted,  // a signal cut the open short; the caller may try again
  kFailed,
};

// Opens an existing file for reading. A directory is refused.
OpenResult OpenForRead(PathName path, FileHandle* file, FileInfo* info);

// Opens a file for writing, creating it with ordinary attributes when it is
// missing. An existing file is NOT emptied here: the caller first compares
// identities and then calls Truncate.
OpenResult OpenForWrite(PathName path, FileHandle* file, FileInfo* info);

// Whether two open files, each identified, are one file: the same index on
// the same device. The device is asked only where the indices match.
bool SameFile(FileHandle a, const FileInfo& a_info, FileHandle b,
              const FileInfo& b_info);

// Empties a regular file. Called right after OpenForWrite, before anything
// is written. Returns false on failure.
bool Truncate(FileHandle file);

// Reads up to `size` bytes. Returns the count (0 at end of file) or -1 on
// failure. A read interrupted by a signal is resumed.
std::ptrdiff_t Read(FileHandle file, void* buffer, std::size_t size);

// Writes all `size` bytes, resuming interrupted and short writes. Returns
// false if the system stored less than all of them. A pipe whose reader has
// gone fails here like any other file: the host sees no signal of it.
bool WriteAll(FileHandle file, const void* data, std::size_t size);

// Bytes in memory, one of the pieces a gathering write hands over.
struct Piece {
  const void* data;
  std::size_t size;  // may be 0
};
inline constexpr std::size_t kMaxPieces = 4;

// WriteAll of the pieces one after another (at most kMaxPieces of them),
// in one call of the system where it has one for that: the bytes reach the
// file in order, the same as from one piece holding them all.
bool WriteAllGathered(FileHandle file, const Piece* pieces, std::size_t count);

// Where hosts give text in UTF-16 (Windows): the Shift_JIS bytes of
// `units`, NUL-terminated, in `bytes` of `size` bytes. False when some
// character has no exact form there (never a best fit, checked by the
// conversion's own flag and by converting back to the same units) or the
// bytes with their NUL do not fit; `bytes` then holds nothing to use.
bool ShiftJisFromUnits(const wchar_t* units, char* bytes, std::size_t size);

// Memory for larger blocks, straight from the system (an anonymous mapping
// on POSIX, VirtualAlloc on Windows), never from the host's heap: `size`
// bytes, or null when the system has none to give. Every block taken is
// given back with ReleaseScratch and the same size.
void* TakeScratch(std::size_t size);
void ReleaseScratch(void* memory, std::size_t size);

// Moves the file position back to byte 0. Returns false where the file has
// no position (a pipe).
bool SeekToStart(FileHandle file);

// Releases the handle, always. Returns false if the system reported an error.
bool Close(FileHandle file);

}  // namespace quorl::os
