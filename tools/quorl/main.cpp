// quorl: writes highlight files from the command line through the library's
// exports, as any host would.
#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <iconv.h>
#include <langinfo.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cwchar>
#endif

#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "quorl.h"

namespace {

constexpr int kExitUsage = 64;     // as sysexits' EX_USAGE
constexpr int kExitSoftware = 70;  // a text the table does not know

constexpr char kUsage[] =
    "Usage: quorl edit [OPTION]... INPUT OUTPUT\n"
    "  or:  quorl version\n"
    "  or:  quorl --help | --version\n"
    "\n"
    "edit writes OUTPUT as a highlight file: a comment header carrying the\n"
    "highlight lines, then a copy of INPUT, with CR LF line ends. INPUT '-'\n"
    "reads standard input and OUTPUT '-' writes standard output (POSIX\n"
    "systems only).\n"
    "\n"
    "  -l, --line=TEXT  a highlight line, converted from the locale's\n"
    "                   character set to Shift_JIS. One -l writes the\n"
    "                   one-line header; two to five write the five-line\n"
    "                   header, padded with empty lines; none writes one\n"
    "                   empty highlight line.\n"
    "      --raw        pass the lines and print the message as bytes,\n"
    "                   without conversion.\n"
    "  -h, --help       print this help and exit.\n"
    "  -V, --version    print the command's and the library's versions.\n"
    "      --           end the options, for paths that begin with '-'.\n"
    "Options may stand anywhere before '--'.\n"
    "\n"
    "The library's result message goes to standard output (to standard\n"
    "error when OUTPUT is '-'), in the locale's character set; a failure is\n"
    "also explained on standard error.\n"
    "\n"
    "version prints the library's version text.\n"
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
    " 70  the library returned a text that is none of its messages\n";

struct Outcome {
  const char* text;
  int status;
  const char* step;  // what failed, for standard error
  bool about_output;
};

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

const Outcome* OutcomeOf(const char* message) {
  for (const Outcome& outcome : kOutcomes) {
    if (std::strcmp(outcome.text, message) == 0) return &outcome;
  }
  return nullptr;
}

// A usage error: one line naming what was wrong, and where to look.
int Usage(const std::string& problem) {
  std::fprintf(stderr, "quorl: %s\nTry 'quorl --help' for more information.\n",
               problem.c_str());
  return kExitUsage;
}

// `text` with every byte outside printable ASCII written as \xHH, so that
// stderr shows what was given whatever its encoding.
std::string Escaped(std::string_view text) {
  std::string shown;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F) {
      shown += c;
    } else {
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

#if defined(_WIN32)
constexpr UINT kShiftJis = 932;

// Converts a highlight line from the ANSI code page, in which the C runtime
// hands over the arguments, to Shift_JIS. Returns false with `problem` set
// when a character has no Shift_JIS form.
bool ToShiftJis(const std::string& text, std::string* out,
                std::string* problem) {
  const UINT ansi = GetACP();
  if (ansi == kShiftJis || text.empty()) {
    *out = text;
    return true;
  }
  const int size = static_cast<int>(text.size());
  std::wstring wide(text.size(), L'\0');
  const int length = MultiByteToWideChar(ansi, MB_ERR_INVALID_CHARS,
                                         text.data(), size, wide.data(), size);
  if (length <= 0) {
    *problem = std::string("'") + Escaped(text) +
               "' is not text in code page " + std::to_string(ansi);
    return false;
  }
  out->clear();
  for (int i = 0; i < length;) {
    // One character: a surrogate pair counts as one.
    const int units =
        (wide[i] >= 0xD800 && wide[i] < 0xDC00 && i + 1 < length) ? 2 : 1;
    char bytes[8];
    BOOL lossy = FALSE;
    const int got =
        WideCharToMultiByte(kShiftJis, WC_NO_BEST_FIT_CHARS, &wide[i], units,
                            bytes, sizeof bytes, nullptr, &lossy);
    if (got <= 0 || lossy) {
      const unsigned long code =
          units == 2
              ? 0x10000 + ((wide[i] - 0xD800) << 10) + (wide[i + 1] - 0xDC00)
              : wide[i];
      *problem = CodePoint(code) + " has no Shift_JIS form";
      return false;
    }
    out->append(bytes, static_cast<std::size_t>(got));
    i += units;
  }
  return true;
}

// Prints a Shift_JIS message: to a console as Unicode, elsewhere in the
// ANSI code page, or as UTF-8 where that code page cannot show it.
void PrintMessage(std::FILE* stream, const char* message, bool raw) {
  wchar_t wide[128];
  const int length = raw ? 0
                         : MultiByteToWideChar(kShiftJis, MB_ERR_INVALID_CHARS,
                                               message, -1, wide, 128);
  if (length > 0) {
    DWORD mode = 0;
    const HANDLE console =
        GetStdHandle(stream == stdout ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    if (GetConsoleMode(console, &mode)) {
      std::fflush(stream);
      DWORD written = 0;
      WriteConsoleW(console, wide, static_cast<DWORD>(length - 1), &written,
                    nullptr);
      WriteConsoleW(console, L"\r\n", 2, &written, nullptr);
      return;
    }
    char converted[256];
    BOOL lossy = FALSE;
    const UINT ansi = GetACP();
    const bool fits =
        ansi != CP_UTF8 &&
        WideCharToMultiByte(ansi, 0, wide, -1, converted, sizeof converted,
                            nullptr, &lossy) > 0 &&
        !lossy;
    if (fits || WideCharToMultiByte(CP_UTF8, 0, wide, -1, converted,
                                    sizeof converted, nullptr, nullptr) > 0) {
      std::fputs(converted, stream);
      std::fputc('\n', stream);
      return;
    }
  }
  std::fputs(message, stream);
  std::fputc('\n', stream);
}

// Windows has no path for a program's own standard streams that a library
// can open by name, so '-' is refused there.
bool StandardStreamPath(bool input, const char** path, std::string* problem) {
  *path = nullptr;
  *problem = std::string("'-' as ") + (input ? "INPUT" : "OUTPUT") +
             " is not available on Windows: name a file";
  return false;
}

bool SameFile(const char* a, const char* b) { return lstrcmpiA(a, b) == 0; }
#else
// The locale's character set as iconv names it.
const char* LocaleCodeset() { return nl_langinfo(CODESET); }

// Converts a highlight line from the locale's character set to Shift_JIS
// (as code page 932, the form Windows hosts use). Returns false with
// `problem` set, naming the character, when one cannot be converted.
bool ToShiftJis(const std::string& text, std::string* out,
                std::string* problem) {
  iconv_t cd = iconv_open("CP932", LocaleCodeset());
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    *problem = std::string("cannot convert from the locale's character set ") +
               LocaleCodeset() + " to Shift_JIS";
    return false;
  }
  std::vector<char> buffer(text.size() * 4 + 16);
  char* in = const_cast<char*>(text.data());
  std::size_t in_left = text.size();
  char* dst = buffer.data();
  std::size_t out_left = buffer.size();
  const bool ok =
      iconv(cd, &in, &in_left, &dst, &out_left) != static_cast<std::size_t>(-1);
  iconv_close(cd);
  if (ok) {
    out->assign(buffer.data(), dst);
    return true;
  }
  // Name the character iconv stopped at, as the locale reads it.
  std::mbstate_t state{};
  wchar_t wide = 0;
  const std::size_t length = std::mbrtowc(&wide, in, in_left, &state);
  std::string named;
  if (length == static_cast<std::size_t>(-1) ||
      length == static_cast<std::size_t>(-2) || length == 0) {
    named = "'";
    named += Escaped(std::string_view(in, 1));
    named += "' is not a character in ";
    named += LocaleCodeset();
    named += "; give --raw to pass bytes as they are";
  } else {
    named = "'";
    named.append(in, length);
    named += "' (";
    named += CodePoint(static_cast<unsigned long>(wide));
    named += ") has no Shift_JIS form";
  }
  *problem = named;
  return false;
}

// Converts with iconv; false when the target cannot show the text.
bool Convert(const char* to, const char* text, char* out, std::size_t size) {
  iconv_t cd = iconv_open(to, "SHIFT_JIS");
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  char* in = const_cast<char*>(text);
  std::size_t in_left = std::strlen(text);
  char* dst = out;
  std::size_t out_left = size - 1;
  const bool ok =
      iconv(cd, &in, &in_left, &dst, &out_left) != static_cast<std::size_t>(-1);
  iconv_close(cd);
  *dst = '\0';
  return ok;
}

// Prints a Shift_JIS message in the locale's character set; where that set
// cannot show Japanese (the C locale's ASCII), as UTF-8.
void PrintMessage(std::FILE* stream, const char* message, bool raw) {
  char converted[256];
  const char* shown = message;
  if (!raw) {
    if (Convert(LocaleCodeset(), message, converted, sizeof converted) ||
        Convert("UTF-8", message, converted, sizeof converted)) {
      shown = converted;
    }
  }
  std::fputs(shown, stream);
  std::fputc('\n', stream);
}

// The library opens files by name: '-' becomes the name of this process's
// own standard stream. Opened by name, a file that standard output is
// redirected to is written from its start, so one opened for appending
// (>>) is refused rather than overwritten.
bool StandardStreamPath(bool input, const char** path, std::string* problem) {
  if (input) {
    *path = "/dev/stdin";
    return true;
  }
  const int flags = ::fcntl(STDOUT_FILENO, F_GETFL);
  if (flags != -1 && (flags & O_APPEND) != 0) {
    *problem =
        "'-' as OUTPUT cannot append to the file standard output is opened "
        "on: name the file instead";
    return false;
  }
  *path = "/dev/stdout";
  return true;
}

bool SameFile(const char* a, const char* b) {
  struct stat first {};
  struct stat second {};
  return ::stat(a, &first) == 0 && ::stat(b, &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}
#endif

struct Option {
  char short_name;  // '\0' when there is none
  const char* long_name;
  bool takes_value;
};

constexpr Option kOptions[] = {
    {'l', "line", true},
    {'\0', "raw", false},
    {'h', "help", false},
    {'V', "version", false},
};

struct CommandLine {
  std::vector<std::string> operands;  // the command first
  std::vector<std::string> lines;
  bool raw = false;
  bool help = false;
  bool version = false;
};

void Apply(const Option& option, const char* value, CommandLine* line) {
  switch (option.long_name[0]) {
    case 'l':
      line->lines.emplace_back(value);
      break;
    case 'r':
      line->raw = true;
      break;
    case 'h':
      line->help = true;
      break;
    case 'v':
      line->version = true;
      break;
  }
}

// Reads the options wherever they stand before "--", as getopt_long does
// with permutation: "-l TEXT", "-lTEXT", clustered short options, "--line
// TEXT", "--line=TEXT" and any unambiguous start of a long name. Returns
// false with `problem` set on the first option it cannot take.
bool Parse(int argc, char** argv, CommandLine* line, std::string* problem) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") {
      for (++i; i < argc; ++i) line->operands.emplace_back(argv[i]);
      break;
    }
    if (arg.size() < 2 || arg[0] != '-') {
      line->operands.emplace_back(arg);
    } else if (arg[1] == '-') {
      const std::size_t equals = arg.find('=');
      const std::string_view name = arg.substr(2, equals - 2);
      const Option* found = nullptr;
      int matches = 0;
      for (const Option& option : kOptions) {
        const std::string_view long_name = option.long_name;
        if (long_name == name) {
          found = &option;
          matches = 1;
          break;
        }
        if (long_name.starts_with(name)) {
          found = &option;
          ++matches;
        }
      }
      if (matches != 1) {
        *problem = std::string(matches == 0 ? "unknown" : "ambiguous") +
                   " option '--" + std::string(name) + "'";
        return false;
      }
      const std::string full = std::string("--") + found->long_name;
      if (!found->takes_value) {
        if (equals != std::string_view::npos) {
          *problem = std::string("option '") + full + "' takes no value";
          return false;
        }
        Apply(*found, nullptr, line);
      } else if (equals != std::string_view::npos) {
        Apply(*found, argv[i] + equals + 1, line);
      } else if (i + 1 < argc) {
        Apply(*found, argv[++i], line);
      } else {
        *problem = std::string("option '") + full + "' needs a value";
        return false;
      }
    } else {
      for (std::size_t at = 1; at < arg.size(); ++at) {
        const Option* found = nullptr;
        for (const Option& option : kOptions) {
          if (option.short_name == arg[at]) found = &option;
        }
        if (found == nullptr) {
          *problem = std::string("unknown option '-") +
                     Escaped(arg.substr(at, 1)) + "'";
          return false;
        }
        if (!found->takes_value) {
          Apply(*found, nullptr, line);
          continue;
        }
        if (at + 1 < arg.size()) {
          Apply(*found, argv[i] + at + 1, line);
        } else if (i + 1 < argc) {
          Apply(*found, argv[++i], line);
        } else {
          *problem =
              std::string("option '-") + found->short_name + "' needs a value";
          return false;
        }
        break;
      }
    }
  }
  return true;
}

int Edit(const CommandLine& command_line) {
  const std::vector<std::string>& operands = command_line.operands;
  if (operands.size() < 3) {
    return Usage(operands.size() == 1 ? "edit needs INPUT and OUTPUT"
                                      : "edit needs OUTPUT after INPUT");
  }
  if (operands.size() > 3) {
    return Usage(std::string("unexpected operand '") + Escaped(operands[3]) +
                 "' after INPUT and OUTPUT");
  }
  if (command_line.lines.size() > 5) {
    return Usage(std::string("at most five highlight lines (-l), not ") +
                 std::to_string(command_line.lines.size()));
  }
  std::string lines[5];
  for (std::size_t n = 0; n < command_line.lines.size(); ++n) {
    std::string problem;
    if (command_line.raw) {
      lines[n] = command_line.lines[n];
    } else if (!ToShiftJis(command_line.lines[n], &lines[n], &problem)) {
      return Usage(std::string("highlight line ") + std::to_string(n + 1) +
                   ": " + problem);
    }
  }

  const char* input = operands[1].c_str();
  const char* output = operands[2].c_str();
  std::string problem;
  if (operands[1] == "-" && !StandardStreamPath(true, &input, &problem)) {
    return Usage(problem);
  }
  if (operands[2] == "-" && !StandardStreamPath(false, &output, &problem)) {
    return Usage(problem);
  }
  // The highlight file goes to stdout when OUTPUT is '-': the message then
  // goes beside it on stderr.
  std::FILE* const message_stream = operands[2] == "-" ? stderr : stdout;
  std::fflush(stdout);

  const char* message =
      command_line.lines.size() <= 1
          ? HILIGHTEDIT(lines[0].c_str(), input, output)
          : HILIGHTEDIT2(input, output, lines[0].c_str(), lines[1].c_str(),
                         lines[2].c_str(), lines[3].c_str(), lines[4].c_str());
  PrintMessage(message_stream, message, command_line.raw);
  const Outcome* outcome = OutcomeOf(message);
  if (outcome == nullptr) {
    std::fprintf(stderr,
                 "quorl: the library returned a text that is none of its "
                 "messages: '%s'\n",
                 Escaped(message).c_str());
    return kExitSoftware;
  }
  if (outcome->step != nullptr) {
    const std::string& path = outcome->about_output ? operands[2] : operands[1];
    // Also through '-': /dev/stdin names the file it is redirected from.
    const bool refused_same = outcome->status == 2 && SameFile(input, output);
    std::fprintf(
        stderr, "quorl: %s '%s'%s\n", outcome->step, path.c_str(),
        refused_same ? ": it is the input, which is left as it was" : "");
  }
  return outcome->status;
}

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  CommandLine command_line;
  std::string problem;
  if (!Parse(argc, argv, &command_line, &problem)) return Usage(problem);
  if (command_line.help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (command_line.version) {
    std::printf("quorl %s (library %s)\n", QUORL_PACKAGE_VERSION, GETVERSION());
    return 0;
  }
  if (command_line.operands.empty()) return Usage("no command given");
  const std::string& command = command_line.operands[0];
  if (command == "help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (command == "version") {
    if (command_line.operands.size() > 1 || !command_line.lines.empty() ||
        command_line.raw) {
      return Usage("version takes no operands or options");
    }
    std::puts(GETVERSION());
    return 0;
  }
  if (command == "edit") return Edit(command_line);
  return Usage(std::string("unknown command '") + Escaped(command) + "'");
}
