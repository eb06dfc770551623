// Writing one highlight file: a fixed comment header carrying the highlight
// lines, then a line-by-line copy of the input.
#pragma once

#include <cstddef>
#include <span>

#include "edit/result_messages.h"
#include "os/os_file.h"

namespace quorl {

// Size of the buffer one input piece is read into: a longer line is copied
// as pieces of kLineBufferSize - 1 bytes, each a line of its own.
inline constexpr std::size_t kLineBufferSize = 2048;

// Writes the highlight file at `output_path` from the input at `input_path`,
// with `highlight_lines` (one or five NUL-terminated byte strings) in its
// header (the paths as the host gave them: bytes, or on Windows UTF-16
// units), and returns the message of the outcome, never null. Both files
// are closed before it returns, on every road. Refuses to write over the input
// itself, under any name, before anything is emptied.
ResultMessage EditHighlightFile(std::span<const char* const> highlight_lines,
                                os::PathName input_path,
                                os::PathName output_path);

}  // namespace quorl
