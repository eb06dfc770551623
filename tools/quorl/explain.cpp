/*
 * Words what the command says on standard error and ties each library message to an exit status.
 * An edit's result text is looked up in one table, and the row found supplies both the status and,
 * for a failure, the words of the explanation line. The escaping helpers print nothing; they build
 * text for callers to put into such messages.
 */
#include "explain.h"

#include <cstdio>
#include <cstring>

#include "quorl.h"

namespace quorl::cli {
namespace {

// Only the success row has a null step. A caller must stop there, because ExplainFailure prints
// the step as a string.
constexpr Outcome kOutcomes[] = {
    {QUORL_MSG_SUCCESS, 0, nullptr, false},
    {QUORL_MSG_INPUT_OPEN_FAILED, 1, "cannot open input", false},
    {QUORL_MSG_OUTPUT_OPEN_FAILED, 2, "cannot open output", true},
    {QUORL_MSG_HEADER_WRITE_FAILED, 3, "cannot write the header to", true},
    {QUORL_MSG_READ_FAILED, 4, "cannot read input", false},
    {QUORL_MSG_COPY_WRITE_FAILED, 5, "cannot write a copied line to", true},
    {QUORL_MSG_OUTPUT_CLOSE_FAILED, 6, "cannot close output", true},
    {QUORL_MSG_INPUT_CLOSE_FAILED, 7, "cannot close input", false},
};

}  // namespace

const Outcome* OutcomeOf(const char* message) {
  for (const Outcome& outcome : kOutcomes) {
    if (std::strcmp(outcome.text, message) == 0) return &outcome;
  }
  return nullptr;
}

int Usage(const std::string& problem) {
  std::fprintf(stderr, "quorl: %s\nTry 'quorl --help' for more information.\n",
               problem.c_str());
  return kExitUsage;
}

std::string Escaped(std::string_view text) {
  std::string shown;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F) {
      shown += c;
    } else {
      // Four characters and the NUL fit: byte 0xE9 becomes \xE9. A backslash is itself printable
      // and passes through undoubled.
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", byte);
      shown += hex;
    }
  }
  return shown;
}

std::string CodePoint(unsigned long code) {
  char text[16];
  std::snprintf(text, sizeof text, "U+%04lX", code);
  return text;
}

void ExplainFailure(const Outcome& outcome, const std::string& path,
                    const std::string& reason) {
  std::fprintf(stderr, "quorl: %s '%s'%s%s\n", outcome.step, path.c_str(),
               reason.empty() ? "" : ": ", reason.c_str());
}

void ExplainWriteError(const std::string& reason) {
  std::fprintf(stderr, "quorl: write error%s%s\n", reason.empty() ? "" : ": ",
               reason.c_str());
}

}  // namespace quorl::cli
