// quorl: writes highlight files from the command line through the library's
// exports, as any host would.
#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <iconv.h>
#include <langinfo.h>
#endif

#include <clocale>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "edit/result_messages.h"
#include "quorl.h"

namespace {

constexpr int kExitUsage = 64;     // as sysexits' EX_USAGE
constexpr int kExitSoftware = 70;  // a text the table does not know

constexpr char kUsage[] =
    "Usage:\n"
    "  quorl edit [--raw] [-l TEXT]... [--] INPUT OUTPUT\n"
    "  quorl version\n"
    "  quorl --help\n"
    "\n"
    "edit writes OUTPUT as a highlight file: a comment header carrying the\n"
    "highlight lines, then a copy of INPUT, with CR LF line ends.\n"
    "  -l TEXT  a highlight line, given as bytes. One -l writes the one-line\n"
    "           header; two to five write the five-line header, padded with\n"
    "           empty lines; none writes one empty highlight line.\n"
    "  --raw    print the result message as the library's Shift_JIS bytes\n"
    "           instead of in the terminal's character set.\n"
    "  --       ends the options, for paths that begin with '-'.\n"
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
};

constexpr Outcome kOutcomes[] = {
    {quorl::messages::kSuccess, 0},
    {quorl::messages::kInputOpenFailed, 1},
    {quorl::messages::kOutputOpenFailed, 2},
    {quorl::messages::kHeaderWriteFailed, 3},
    {quorl::messages::kReadFailed, 4},
    {quorl::messages::kCopyWriteFailed, 5},
    {quorl::messages::kOutputCloseFailed, 6},
    {quorl::messages::kInputCloseFailed, 7},
};

int StatusOf(const char* message) {
  for (const Outcome& outcome : kOutcomes) {
    if (std::strcmp(outcome.text, message) == 0) return outcome.status;
  }
  return kExitSoftware;
}

#if defined(_WIN32)
constexpr UINT kShiftJis = 932;

// Prints a Shift_JIS message: to a console as Unicode, elsewhere in the
// ANSI code page, or as UTF-8 where that code page cannot show it.
void PrintMessage(const char* message, bool raw) {
  wchar_t wide[128];
  const int length = raw ? 0
                         : MultiByteToWideChar(kShiftJis, MB_ERR_INVALID_CHARS,
                                               message, -1, wide, 128);
  if (length > 0) {
    DWORD mode = 0;
    const HANDLE console = GetStdHandle(STD_OUTPUT_HANDLE);
    if (GetConsoleMode(console, &mode)) {
      std::fflush(stdout);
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
      std::fputs(converted, stdout);
      std::fputc('\n', stdout);
      return;
    }
  }
  std::fputs(message, stdout);
  std::fputc('\n', stdout);
}
#else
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
void PrintMessage(const char* message, bool raw) {
  char converted[256];
  const char* shown = message;
  if (!raw) {
    if (Convert(nl_langinfo(CODESET), message, converted, sizeof converted) ||
        Convert("UTF-8", message, converted, sizeof converted)) {
      shown = converted;
    }
  }
  std::fputs(shown, stdout);
  std::fputc('\n', stdout);
}
#endif

int Usage(const char* problem) {
  std::fprintf(stderr, "quorl: %s\n\n%s", problem, kUsage);
  return kExitUsage;
}

int Edit(int argc, char** argv) {
  const char* lines[5] = {"", "", "", "", ""};
  int line_count = 0;
  bool raw = false;
  int i = 0;
  for (; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") {
      ++i;
      break;
    }
    if (arg == "--raw") {
      raw = true;
    } else if (arg == "-l") {
      if (i + 1 >= argc) return Usage("-l needs a highlight line");
      if (line_count == 5) return Usage("at most five highlight lines");
      lines[line_count++] = argv[++i];
    } else if (arg.size() > 1 && arg[0] == '-') {
      return Usage("unknown option");
    } else {
      break;
    }
  }
  if (argc - i != 2) return Usage("edit needs INPUT and OUTPUT");
  const char* input = argv[i];
  const char* output = argv[i + 1];
  const char* message = line_count <= 1
                            ? HILIGHTEDIT(lines[0], input, output)
                            : HILIGHTEDIT2(input, output, lines[0], lines[1],
                                           lines[2], lines[3], lines[4]);
  PrintMessage(message, raw);
  return StatusOf(message);
}

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  if (argc < 2) return Usage("no command given");
  const std::string_view command = argv[1];
  if (command == "--help" || command == "-h" || command == "help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (command == "version") {
    if (argc != 2) return Usage("version takes no arguments");
    std::puts(GETVERSION());
    return 0;
  }
  if (command == "edit") return Edit(argc - 2, argv + 2);
  return Usage("unknown command");
}
