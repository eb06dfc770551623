// An os layer in memory for the fuzz targets: one input file whose reads
// are cut where the fuzz data says, and one output file. Link
// quorl_memory_os in place of quorl_os to use it.
#pragma once

#include <string>
#include <string_view>

namespace quorl::fuzz {

inline constexpr char kInputPath[] = "input";
inline constexpr char kOutputPath[] = "output";

// Starts again with `input` as the input file's bytes and no output file.
// Each read returns at most the next byte of `read_limits` (taken in turn,
// over and over; a 0 there sets no limit); no limits, whole reads. With
// `as_large` the input's size is told as at least kLargeInput, so that a
// copy of it takes the large road (memory from the system, large reads,
// gathered writes) whatever its true size.
void ResetFiles(std::string_view input, std::string_view read_limits,
                bool as_large = false);

// The bytes of the input and output files as they are now.
const std::string& InputBytes();
const std::string& OutputBytes();

// Files opened and not yet closed.
int OpenFiles();

// Memory taken with TakeScratch and not yet given back.
int ScratchTaken();

}  // namespace quorl::fuzz
