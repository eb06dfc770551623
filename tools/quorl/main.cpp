// quorl: writes highlight files from the command line through the library's
// exports, as any host would.
#include <cstdio>
#include <string>
#include <vector>

#include "explain.h"
#include "options.h"
#include "platform.h"
#include "quorl.h"

namespace quorl::cli {
namespace {

// Turns parsed arguments into at most one library edit, and the text the library returns into a
// message and an exit status. Control runs from Main to Run, which answers help and version itself
// and hands an edit to Edit. Edit converts and measures each argument before calling the library,
// so a refused argument ends as a usage error. Main sets the locale before the conversions that
// depend on it and closes standard output last, so that a lost write can still change the status.
constexpr char kUsage[] =
    "Usage: quorl edit [-l TEXT]... [--raw] [-q] [--] INPUT OUTPUT\n"
    "  or:  quorl version\n"
    "  or:  quorl help | -h | --help\n"
    "  or:  quorl -V | --version\n"
    "\n"
    "edit writes OUTPUT as a highlight file: a comment header carrying the\n"
    "highlight lines, then a copy of INPUT, with CR LF line ends. INPUT '-'\n"
    "reads standard input and OUTPUT '-' writes standard output (POSIX\n"
    "systems only).\n"
    "\n"
    "  -l, --line=TEXT  a highlight line, converted to Shift_JIS from the\n"
    "                   locale's character set (UTF-8 in the C locale; on\n"
    "                   Windows from the command line's Unicode). One -l\n"
    "                   writes the one-line header; two to five write the\n"
    "                   five-line header, padded with empty lines; none\n"
    "                   writes one empty highlight line.\n"
    "      --raw        pass the lines and print the message as bytes,\n"
    "                   without conversion (on Windows, the lines in the\n"
    "                   ANSI code page).\n"
    "  -q, --quiet      print no message when the edit succeeds.\n"
    "  -h, --help       print this help and exit.\n"
    "  -V, --version    print the command's and the library's versions and\n"
    "                   the licence.\n"
    "      --           end the options, for paths that begin with '-'.\n"
    "Options may stand anywhere before '--'; short ones may be joined\n"
    "(-qlTEXT), and a long one may be shortened to any unambiguous start of\n"
    "its name (--li=TEXT). A highlight line (as Shift_JIS) and a path may\n"
    "each be at most 1023 bytes long; on Windows a path goes to the library\n"
    "as given, in UTF-16, and may be 1023 units long.\n"
    "\n"
    "The library's result message goes to standard output (to standard\n"
    "error when OUTPUT is '-'), in the locale's character set; a failure is\n"
    "also explained on standard error, with the system's reason.\n"
    "\n"
    "version prints the library's version text alone; --version prints the\n"
    "command's version and the library's.\n"
    "\n"
    "Exit status of edit:\n"
    "  0  success\n"
    "  1  the input could not be opened\n"
    "  2  the output could not be opened\n"
    "  3  writing the header failed\n"
    "  4  reading the input failed\n"
    "  5  writing a copied line failed\n"
    "  6  closing the output failed\n"
    "  7  closing the input failed\n"
    " 64  usage error\n"
    " 70  the library returned a text that is none of its messages\n"
    " 74  standard output could not be written (after a successful edit,\n"
    "     OUTPUT is complete and only the message was lost)\n"
    "\n"
    "Full documentation: man quorl; the library's C API: man 3 quorl.\n";

// "INPUT path is 1030 bytes long; the limit is 1023", when it is too long.
bool WithinLimit(const std::string& what, std::size_t length, const char* unit,
                 std::string* problem) {
  // The limit itself is allowed: 1023 passes, 1024 is refused. `problem` is written only on
  // refusal.
  if (length <= kArgumentLimit) return true;
  *problem = what + " is " + std::to_string(length) + " " + unit +
             " long; the limit is " + std::to_string(kArgumentLimit);
  return false;
}

int Edit(const CommandLine& command_line) {
  const std::vector<std::string>& operands = command_line.operands;
  // The command word is operands[0], so a complete edit has exactly three operands. A size of 1
  // means neither path was given, 2 that only INPUT was.
  if (operands.size() < 3) {
    return Usage(operands.size() == 1 ? "edit needs INPUT and OUTPUT"
                                      : "edit needs OUTPUT after INPUT");
  }
  if (operands.size() > 3) {
    return Usage(std::string("unexpected operand '") + Escaped(operands[3]) +
                 "' after INPUT and OUTPUT");
  }
  // This bound also protects lines[5] below, which the loop indexes without a check of its own.
  if (command_line.lines.size() > 5) {
    return Usage(std::string("at most five highlight lines (-l), not ") +
                 std::to_string(command_line.lines.size()));
  }
  std::string problem;
  // Slots without a -l stay empty strings. With two -l options, lines[2] to lines[4] go to the
  // library as "", which pads the five-line header; with none, lines[0] is the single empty line.
  std::string lines[5];
  for (std::size_t n = 0; n < command_line.lines.size(); ++n) {
    const std::string name = "highlight line " + std::to_string(n + 1);
    // Conversion comes before measuring because the limit applies to the converted bytes: 500 kana
    // of three UTF-8 bytes each arrive as 1500 bytes but count as 1000 in Shift_JIS.
    const bool converted =
        command_line.raw
            ? ToRawBytes(command_line.lines[n], &lines[n], &problem)
            : ToShiftJis(command_line.lines[n], &lines[n], &problem);
    if (!converted) return Usage(name + ": " + problem);
    if (!WithinLimit(command_line.raw ? name : name + " in Shift_JIS",
                     lines[n].size(), "bytes", &problem)) {
      return Usage(problem);
    }
  }
  // Both paths within the library's limit, before any file is touched.
  const std::string paths[2] = {operands[1], operands[2]};
  for (std::size_t n = 0; n < 2; ++n) {
    const char* unit = nullptr;
    const std::size_t length = LibraryPathLength(paths[n], &unit);
    if (!WithinLimit(n == 0 ? "INPUT path" : "OUTPUT path", length, unit,
                     &problem)) {
      return Usage(problem);
    }
  }

  // These point into `paths`, which must outlive the library call and stay unmodified. For '-'
  // only the pointer is redirected; paths[n] keeps the '-' that later tests and messages use.
  const char* input = paths[0].c_str();
  const char* output = paths[1].c_str();
  if (paths[0] == "-" && !StandardStreamPath(true, &input, &problem)) {
    return Usage(problem);
  }
  if (paths[1] == "-" && !StandardStreamPath(false, &output, &problem)) {
    return Usage(problem);
  }
  // The highlight file goes to stdout when OUTPUT is '-': the message then
  // goes beside it on stderr.
  std::FILE* const message_stream = paths[1] == "-" ? stderr : stdout;
  // The library may open standard output by name and write to it outside this stream's buffer, so
  // anything still buffered has to go out first to keep its place.
  std::fflush(stdout);

  const char* message = EditThroughLibrary(lines, command_line.lines.size(),
                                           input, output, &problem);
  // Null means the library was not called because a path could not be passed to it, hence a usage
  // error and not an edit status.
  if (message == nullptr) return Usage(problem);
  const Outcome* outcome = OutcomeOf(message);
  // Quiet hides only a known outcome with status 0; failures and unknown texts are still printed.
  // The null test must stay first, as it guards the dereference.
  if (outcome == nullptr || outcome->status != 0 || !command_line.quiet) {
    PrintMessage(message_stream, message, command_line.raw);
  }
  if (outcome == nullptr) {
    std::fprintf(stderr,
                 "quorl: the library returned a text that is none of its "
                 "messages: '%s'\n",
                 Escaped(message).c_str());
    return kExitSoftware;
  }
  if (outcome->step == nullptr) return outcome->status;

  // The path is shown as the user typed it, so '-' appears here and not the stream's system name,
  // while the lookups below use the names actually opened.
  const std::string& path = outcome->about_output ? paths[1] : paths[0];
  std::string reason;
  // Only the two failures to open get a reason looked up; for other statuses it stays empty.
  if (outcome->status == 1) reason = WhyNotReadable(input);
  if (outcome->status == 2) {
    // Also through '-': /dev/stdin names the file it is redirected from.
    reason = SameFile(input, output)
                 ? "it is the input, which is left as it was"
                 : WhyNotWritable(output);
  }
  ExplainFailure(*outcome, path, reason);
  return outcome->status;
}

int Run(const std::vector<std::string>& args) {
  CommandLine command_line;
  std::string problem;
  if (!Parse(args, &command_line, &problem)) return Usage(problem);
  // Help is tested before version and before the operands, so "-V -h" prints the help, and "edit
  // -h" does so without asking for paths.
  if (command_line.help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (command_line.version) {
    // As GNU tools print it: the versions, then the copyright and licence.
    std::printf(
        "quorl %s (library %s)\n"
        "%s\n"
        "License MIT: <https://opensource.org/license/mit>.\n"
        "This is free software: you are free to change and redistribute it.\n"
        "There is NO WARRANTY, to the extent permitted by law.\n",
        QUORL_PACKAGE_VERSION, GETVERSION(), QUORL_COPYRIGHT);
    return 0;
  }
  if (command_line.operands.empty()) return Usage("no command given");
  const std::string& command = command_line.operands[0];
  if (command == "help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (command == "version") {
    // The operand count includes "version" itself, so more than one means something followed it.
    if (command_line.operands.size() > 1 || !command_line.lines.empty() ||
        command_line.raw || command_line.quiet) {
      return Usage("version takes no operands or options");
    }
    std::puts(GETVERSION());
    return 0;
  }
  if (command == "edit") return Edit(command_line);
  return Usage(std::string("unknown command '") + Escaped(command) + "'");
}

}  // namespace

int Main(const std::vector<std::string>& args) {
  SetUpLocale();
  int status = Run(args);
  // What was printed must have reached standard output; a failed edit keeps
  // its own status, which says more.
  std::string reason;
  // Output is buffered, so a full disk may show up only at this flush and close, after Run has
  // returned 0. That 0 then becomes 74, while a status such as 2 stays 2; the lost write is
  // explained in both cases.
  if (!CloseStandardOutput(&reason)) {
    ExplainWriteError(reason);
    if (status == 0) status = kExitIoError;
  }
  return status;
}

}  // namespace quorl::cli
