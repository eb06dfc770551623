// What the command says on standard error: the outcomes of an edit, usage
// errors, and the forms that show any text whatever its encoding.
#ifndef QUORL_TOOLS_EXPLAIN_H
#define QUORL_TOOLS_EXPLAIN_H

#include <cstddef>
#include <string>
#include <string_view>

namespace quorl::cli {

constexpr int kExitUsage = 64;     // as sysexits' EX_USAGE
constexpr int kExitSoftware = 70;  // a text the table does not know
constexpr int kExitIoError = 74;   // as EX_IOERR: standard output was lost

// The longest argument the library takes, in bytes, without its NUL.
constexpr std::size_t kArgumentLimit = 1023;

struct Outcome {
  const char* text;
  int status;
  const char* step;  // what failed, for standard error
  bool about_output;
};

// The outcome whose message is `message`, or null for a text that is none
// of the library's messages.
const Outcome* OutcomeOf(const char* message);

// A usage error: one line naming what was wrong, and where to look.
int Usage(const std::string& problem);

// `text` with every byte outside printable ASCII written as \xHH, so that
// stderr shows what was given whatever its encoding.
std::string Escaped(std::string_view text);

// "U+00E9".
std::string CodePoint(unsigned long code);

// The line explaining a failed edit: the step, the path and, when one is
// known, the reason.
void ExplainFailure(const Outcome& outcome, const std::string& path,
                    const std::string& reason);

// The one line for a lost standard output; `reason` may be empty.
void ExplainWriteError(const std::string& reason);

}  // namespace quorl::cli

#endif  // QUORL_TOOLS_EXPLAIN_H
