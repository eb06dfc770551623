// An os layer in memory for the fuzz targets: one input file whose reads
// are cut where the fuzz data says, and one output file. Link
// quorl_memory_os in place of quorl_os to use it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "os/os_file.h"
#include "support/text_model.h"

namespace quorl::fuzz {

inline constexpr char kInputPath[] = "input";
inline constexpr char kOutputPath[] = "output";

// Starts again with `input` as the input file's bytes and no output file.
// Each read returns at most the next byte of `read_limits` (taken in turn,
// over and over; a 0 there sets no limit); no limits, whole reads. With
// `as_large` the input's size is told as at least kLargeInput, so that a
// copy of it takes the large road (memory from the system, large reads,
// gathered writes) whatever its true size. The input is told as a file of
// `kind`: a regular file, a pipe or a character device (which has no size
// and no position, so as_large is for a regular file only).
void ResetFiles(std::string_view input, std::string_view read_limits,
                bool as_large = false,
                os::FileKind kind = os::FileKind::kRegular);

// What each read of the input returned since the reset or since
// ForgetReads, in turn, the reads that met the end included.
const std::vector<std::string>& Reads();
void ForgetReads();

// Whether the reads of a device went on to its end: the last one met the
// end of the bytes, or began with 0x1A.
inline bool DeviceReadToItsEnd() {
  const std::vector<std::string>& reads = Reads();
  return !reads.empty() && (reads.back().empty() || reads.back()[0] == '\x1A');
}

// The kind of input file that two bits of the fuzz data choose: 0 a
// regular file, 1 a pipe, 2 and 3 a character device; and what the model
// calls the same.
inline os::FileKind KindOf(unsigned choice) {
  constexpr os::FileKind kKinds[] = {
      os::FileKind::kRegular, os::FileKind::kPipe, os::FileKind::kCharDevice,
      os::FileKind::kCharDevice};
  return kKinds[choice & 3];
}
inline testing::model::Source SourceOf(os::FileKind kind) {
  switch (kind) {
    case os::FileKind::kPipe:
      return testing::model::Source::kPipe;
    case os::FileKind::kCharDevice:
      return testing::model::Source::kDevice;
    default:
      return testing::model::Source::kDisk;
  }
}

// The bytes of the input and output files as they are now.
const std::string& InputBytes();
const std::string& OutputBytes();

// Files opened and not yet closed.
int OpenFiles();

// Memory taken with TakeScratch and not yet given back.
int ScratchTaken();

}  // namespace quorl::fuzz
