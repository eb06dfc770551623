/*
 * Gives C callers the library's entry points. Both edit functions copy their arguments into fields
 * on their own stack, paths first and highlight lines after, and return at the first one refused.
 * They then hand the copies to EditHighlightFile, whose message goes back to the caller unchanged.
 */
#include "edit/edit_highlight_file.h"
#include "interface/argument_field.h"
#include "quorl.h"

namespace {

using quorl::ArgumentField;
using quorl::ResultMessage;
namespace messages = quorl::messages;

// Static storage keeps the returned pointer valid after the call. The text has to stay equal to
// QUORL_VERSION_TEXT, which callers may compare with.
constexpr char kVersion[] = "101";

// An argument that cannot be copied whole is refused before any file is
// touched, with the message of the step that would have used it.
ResultMessage CopyPaths(ArgumentField& input, const char* input_path,
                        ArgumentField& output, const char* output_path) {
  // The input is tried first, so when both paths are unusable the input's message is returned.
  // Null means that both were copied.
  if (!input.Assign(input_path)) return messages::kInputOpenFailed;
  if (!output.Assign(output_path)) return messages::kOutputOpenFailed;
  return nullptr;
}

}  // namespace

extern "C" {

QUORL_API const char* QUORL_CALL HILIGHTEDIT(const char* highlight_line,
                                             const char* input_path,
                                             const char* output_path) {
  ArgumentField line;
  ArgumentField input;
  ArgumentField output;
  if (ResultMessage refused =
          CopyPaths(input, input_path, output, output_path)) {
    return refused;
  }
  // A line of 1023 bytes still fits, one of 1024 is refused; an empty line is accepted.
  if (!line.Assign(highlight_line)) return messages::kHeaderWriteFailed;
  const char* const lines[] = {line.c_str()};
  return quorl::EditHighlightFile(lines, input.c_str(), output.c_str());
}

QUORL_API const char* QUORL_CALL HILIGHTEDIT2(const char* input_path,
                                              const char* output_path,
                                              const char* highlight_line1,
                                              const char* highlight_line2,
                                              const char* highlight_line3,
                                              const char* highlight_line4,
                                              const char* highlight_line5) {
  ArgumentField input;
  ArgumentField output;
  ArgumentField fields[5];
  if (ResultMessage refused =
          CopyPaths(input, input_path, output, output_path)) {
    return refused;
  }
  const char* const given[] = {highlight_line1, highlight_line2,
                               highlight_line3, highlight_line4,
                               highlight_line5};
  for (int i = 0; i < 5; ++i) {
    if (!fields[i].Assign(given[i])) return messages::kHeaderWriteFailed;
  }
  // These pointers lead into the fields above, which stay alive until the edit has returned.
  const char* const lines[] = {fields[0].c_str(), fields[1].c_str(),
                               fields[2].c_str(), fields[3].c_str(),
                               fields[4].c_str()};
  return quorl::EditHighlightFile(lines, input.c_str(), output.c_str());
}

QUORL_API const char* QUORL_CALL GETVERSION(void) { return kVersion; }

}  // extern "C"
