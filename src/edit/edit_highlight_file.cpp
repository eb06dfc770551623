#include "edit/edit_highlight_file.h"

#include <string_view>

#include "stream/text_stream.h"

namespace quorl {
namespace {

// //------------------------//
constexpr std::string_view kRuleLine = "//------------------------//";

// // 強調ファイル編集ＤＬＬ //
constexpr std::string_view kTitleLine =
    "\x2F\x2F\x20\x8B\xAD\x92\xB2\x83\x74\x83\x40\x83\x43\x83\x8B\x95\xD2\x8F"
    "\x57\x82\x63\x82\x6B\x82\x6B\x20\x2F\x2F";

bool WriteHeader(TextWriter& output,
                 std::span<const char* const> highlight_lines) {
  // Each line is one write; the first that fails ends the header.
  if (output.WriteLine(kRuleLine) < 0 || output.WriteLine(kTitleLine) < 0 ||
      output.WriteLine(kRuleLine) < 0) {
    return false;
  }
  for (const char* line : highlight_lines) {
    if (output.WriteLine(line) < 0) return false;
  }
  // Buffers the header completed go to the file before it counts as
  // written.
  return output.WriteLine(kRuleLine) >= 0 && output.WriteCompleted();
}

}  // namespace

ResultMessage EditHighlightFile(std::span<const char* const> highlight_lines,
                                os::PathName input_path,
                                os::PathName output_path) {
  TextReader input;
  TextWriter output;
  if (OpenStreamWithRetry(input, input_path) != 0) {
    return messages::kInputOpenFailed;
  }
  if (OpenStreamWithRetry(output, output_path, &input) != 0) {
    CloseStream(input);
    return messages::kOutputOpenFailed;
  }
  // On a failure road the closes cannot change the outcome.
  const auto fail = [&](ResultMessage message) {
    CloseStream(output);
    CloseStream(input);
    return message;
  };

  if (!WriteHeader(output, highlight_lines)) {
    return fail(messages::kHeaderWriteFailed);
  }
  input.Rewind();

  // Each piece of the input is written as a line of its own; a longer line
  // comes in pieces of kLineBufferSize - 1 bytes.
  char line[kLineBufferSize];
  if (CopyLines(input, output, line) == CopyEnd::kWriteFailed) {
    return fail(messages::kCopyWriteFailed);
  }
  // The error indicator, or (never expected) no indicator at all: a read
  // that yields nothing must not be taken for the end, nor tried forever.
  if (!input.AtEnd()) return fail(messages::kReadFailed);

  if (CloseStream(output) != 0) {
    CloseStream(input);
    return messages::kOutputCloseFailed;
  }
  if (CloseStream(input) != 0) return messages::kInputCloseFailed;
  return messages::kSuccess;
}

}  // namespace quorl
