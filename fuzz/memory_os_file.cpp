/*
 * Stands in for the system's file and memory calls with one static record that the os functions
 * change and the fuzz targets look at. ResetFiles loads that record, the opens hand out fixed
 * handles, and Read and WriteAll then move bytes between the caller and two strings. The open and
 * scratch counts go up and down with the paired calls, so a balanced run ends with both at 0.
 */
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "memory_os.h"
#include "os/os_file.h"
#include "stream/text_stream.h"

namespace quorl::fuzz {
namespace {

// The two values differ so that Read can refuse the output's handle, and Truncate and WriteAll the
// input's.
constexpr std::intptr_t kInputHandle = 1;
constexpr std::intptr_t kOutputHandle = 2;

struct Files {
  std::string input;
  std::string output;
  std::string read_limits;
  std::vector<std::string> reads;
  // Counts limited reads and is never wrapped itself; Read takes it modulo the number of limits.
  std::size_t next_limit = 0;
  std::size_t position = 0;
  int open = 0;
  bool as_large = false;
  os::FileKind kind = os::FileKind::kRegular;
  int scratch = 0;
};

Files& Memory() {
  static Files files;
  return files;
}

}  // namespace

void ResetFiles(std::string_view input, std::string_view read_limits,
                bool as_large, os::FileKind kind) {
  Files& files = Memory();
  files.input.assign(input);
  files.output.clear();
  files.read_limits.assign(read_limits);
  files.reads.clear();
  files.kind = kind;
  files.next_limit = 0;
  files.position = 0;
  files.open = 0;
  files.as_large = as_large;
  files.scratch = 0;
}

const std::string& InputBytes() { return Memory().input; }
const std::string& OutputBytes() { return Memory().output; }
const std::vector<std::string>& Reads() { return Memory().reads; }
void ForgetReads() { Memory().reads.clear(); }
int OpenFiles() { return Memory().open; }
int ScratchTaken() { return Memory().scratch; }

}  // namespace quorl::fuzz

namespace quorl::os {

using fuzz::Memory;

OpenResult OpenForRead(PathName path, FileHandle* file, FileInfo* info) {
  if (path.bytes == nullptr || std::strcmp(path.bytes, fuzz::kInputPath) != 0) {
    return OpenResult::kFailed;
  }
  fuzz::Files& files = Memory();
  file->value = fuzz::kInputHandle;
  std::uint64_t size = 0;
  if (files.kind == FileKind::kRegular) {
    size = files.input.size();
    // Only the size told grows: Read still ends at the input's true last byte.
    if (files.as_large) size = std::max(size, kLargeInput);
  }
  *info = {files.kind, true, 1, 1, size};
  files.position = 0;
  ++files.open;
  return OpenResult::kOpened;
}

// Opening leaves earlier output in place, and info tells its size; only Truncate or a reset
// empties it.
OpenResult OpenForWrite(PathName path, FileHandle* file, FileInfo* info) {
  fuzz::Files& files = Memory();
  if (path.bytes == nullptr ||
      std::strcmp(path.bytes, fuzz::kOutputPath) != 0) {
    return OpenResult::kFailed;
  }
  file->value = fuzz::kOutputHandle;
  *info = {FileKind::kRegular, true, 1, 2, files.output.size()};
  ++files.open;
  return OpenResult::kOpened;
}

// The opens give both files device 1 but index 1 to the input and 2 to the output, so the two
// never compare as the same.
bool SameFile(FileHandle, const FileInfo& a_info, FileHandle,
              const FileInfo& b_info) {
  return a_info.device == b_info.device && a_info.index == b_info.index;
}

bool Truncate(FileHandle file) {
  if (file.value != fuzz::kOutputHandle) return false;
  Memory().output.clear();
  return true;
}

// With limits 3 and 0, a 5-byte input and a buffer of 4, the reads return 3, then 2 (the 0 sets no
// limit), then 0 at the end.
std::ptrdiff_t Read(FileHandle file, void* buffer, std::size_t size) {
  fuzz::Files& files = Memory();
  if (file.value != fuzz::kInputHandle) return -1;
  if (!files.read_limits.empty()) {
    const auto limit = static_cast<unsigned char>(
        files.read_limits[files.next_limit++ % files.read_limits.size()]);
    if (limit != 0) size = std::min<std::size_t>(size, limit);
  }
  const std::size_t n = std::min(size, files.input.size() - files.position);
  std::memcpy(buffer, files.input.data() + files.position, n);
  // A read of 0 bytes is recorded too, as an empty string, which DeviceReadToItsEnd looks for.
  files.reads.emplace_back(files.input, files.position, n);
  files.position += n;
  return static_cast<std::ptrdiff_t>(n);
}

bool WriteAll(FileHandle file, const void* data, std::size_t size) {
  if (file.value != fuzz::kOutputHandle) return false;
  Memory().output.append(static_cast<const char*>(data), size);
  return true;
}

bool WriteAllGathered(FileHandle file, const Piece* pieces, std::size_t count) {
  // Too many pieces are refused before the first is written, so the output stays unchanged.
  if (count > kMaxPieces) return false;
  for (std::size_t i = 0; i < count; ++i) {
    if (!WriteAll(file, pieces[i].data, pieces[i].size)) return false;
  }
  return true;
}

// Exactly the size asked for, from the heap, whose ends the address
// sanitizer guards.
void* TakeScratch(std::size_t size) {
  void* memory = std::malloc(size);
  if (memory != nullptr) ++Memory().scratch;
  return memory;
}

void ReleaseScratch(void* memory, std::size_t) {
  --Memory().scratch;
  std::free(memory);
}

bool SeekToStart(FileHandle file) {
  // A pipe or a device has no position to move back to.
  if (file.value != fuzz::kInputHandle || Memory().kind != FileKind::kRegular) {
    return false;
  }
  // The limits go on from where they were, so a second pass may cut the same bytes elsewhere.
  Memory().position = 0;
  return true;
}

bool Close(FileHandle) {
  --Memory().open;
  return true;
}

}  // namespace quorl::os
