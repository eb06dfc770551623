// The wide exports, in the DLLs alone: paths in UTF-16 go to the system as
// the host gave them, and highlight lines are taken to Shift_JIS, the
// header's character set, only where every character has its exact form
// there. Everything else is the byte exports' edit, with their messages.
#include "edit/edit_highlight_file.h"
#include "interface/argument_field.h"
#include "os/os_file.h"
#include "quorl.h"

namespace {

using quorl::ArgumentField;
using quorl::ResultMessage;
using quorl::WideArgumentField;
namespace messages = quorl::messages;

// Refused as the byte exports refuse a path they cannot copy whole: by
// role, before any file is touched.
ResultMessage CopyPaths(WideArgumentField& input, const wchar_t* input_path,
                        WideArgumentField& output, const wchar_t* output_path) {
  if (!input.Assign(input_path)) return messages::kInputOpenFailed;
  if (!output.Assign(output_path)) return messages::kOutputOpenFailed;
  return nullptr;
}

// The line's Shift_JIS bytes in `bytes`, or false for a null line, one of
// more than 1023 units or bytes, or one with a character Shift_JIS has no
// exact form for: such a line is refused as the byte exports refuse one
// they cannot copy, since writing it would put other text in the header
// than the host gave. The line is copied first, in a frame of its own that
// is gone before the edit's begins, so that the edit's deepest point is no
// deeper than the byte exports' by more than the wide paths' room.
[[gnu::noinline]] bool ToShiftJis(const wchar_t* line,
                                  char (&bytes)[ArgumentField::kSize]) {
  WideArgumentField units;
  return units.Assign(line) &&
         quorl::os::ShiftJisFromUnits(units.c_str(), bytes, sizeof bytes);
}

}  // namespace

extern "C" {

QUORL_API const char* QUORL_CALL HILIGHTEDITW(const wchar_t* highlight_line,
                                              const wchar_t* input_path,
                                              const wchar_t* output_path) {
  WideArgumentField input;
  WideArgumentField output;
  if (ResultMessage refused =
          CopyPaths(input, input_path, output, output_path)) {
    return refused;
  }
  char line[ArgumentField::kSize];
  if (!ToShiftJis(highlight_line, line)) {
    return messages::kHeaderWriteFailed;
  }
  const char* const lines[] = {line};
  return quorl::EditHighlightFile(lines, input.c_str(), output.c_str());
}

QUORL_API const char* QUORL_CALL HILIGHTEDIT2W(const wchar_t* input_path,
                                               const wchar_t* output_path,
                                               const wchar_t* highlight_line1,
                                               const wchar_t* highlight_line2,
                                               const wchar_t* highlight_line3,
                                               const wchar_t* highlight_line4,
                                               const wchar_t* highlight_line5) {
  WideArgumentField input;
  WideArgumentField output;
  if (ResultMessage refused =
          CopyPaths(input, input_path, output, output_path)) {
    return refused;
  }
  const wchar_t* const given[] = {highlight_line1, highlight_line2,
                                  highlight_line3, highlight_line4,
                                  highlight_line5};
  char lines[5][ArgumentField::kSize];
  for (int i = 0; i < 5; ++i) {
    if (!ToShiftJis(given[i], lines[i])) {
      return messages::kHeaderWriteFailed;
    }
  }
  const char* const header[] = {lines[0], lines[1], lines[2], lines[3],
                                lines[4]};
  return quorl::EditHighlightFile(header, input.c_str(), output.c_str());
}

}  // extern "C"
