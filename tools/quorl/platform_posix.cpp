// The command on POSIX systems: the locale's character set through iconv,
// /dev/stdin and /dev/stdout for '-', and strerror's reasons.
#include <fcntl.h>
#include <iconv.h>
#include <langinfo.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <cwchar>
#include <string_view>
#include <vector>

#include "explain.h"
#include "platform.h"
#include "quorl.h"

namespace quorl::cli {
namespace {

// The character set command-line text is read in. The C and POSIX locales
// (also what is left when the environment names a locale that is not
// installed) have ASCII, which cannot be what a terminal or script sends
// beyond 0x7F: there, as language runtimes do, the text is taken as UTF-8.
// Bytes that are not UTF-8 are still refused.
const char* g_argument_codeset = "UTF-8";
bool g_arguments_in_locale_codeset = false;

bool IsAscii(std::string_view codeset) {
  return codeset == "ANSI_X3.4-1968" || codeset == "ASCII" ||
         codeset == "US-ASCII";
}

// The length of the UTF-8 sequence at `text`, with its code point, or 0
// where the bytes are not one.
std::size_t DecodeUtf8(const char* text, std::size_t left,
                       unsigned long* code) {
  const auto first = static_cast<unsigned char>(text[0]);
  std::size_t length = 0;
  unsigned long value = 0;
  unsigned long least = 0;
  if (first < 0x80) {
    *code = first;
    return 1;
  }
  if (first >= 0xC2 && first < 0xE0) {
    length = 2;
    value = first & 0x1F;
    least = 0x80;
  } else if (first >= 0xE0 && first < 0xF0) {
    length = 3;
    value = first & 0x0F;
    least = 0x800;
  } else if (first >= 0xF0 && first < 0xF5) {
    length = 4;
    value = first & 0x07;
    least = 0x10000;
  } else {
    return 0;
  }
  if (left < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[i]);
    if ((next & 0xC0) != 0x80) return 0;
    value = (value << 6) | (next & 0x3F);
  }
  if (value < least || value > 0x10FFFF ||
      (value >= 0xD800 && value < 0xE000)) {
    return 0;
  }
  *code = value;
  return length;
}

// The character at `text` as the command line's character set reads it:
// its length and code point, or 0 where the bytes are none.
std::size_t CharacterAt(const char* text, std::size_t left,
                        unsigned long* code) {
  if (!g_arguments_in_locale_codeset ||
      std::strcmp(g_argument_codeset, "UTF-8") == 0) {
    return DecodeUtf8(text, left, code);
  }
  std::mbstate_t state{};
  wchar_t wide = 0;
  const std::size_t length = std::mbrtowc(&wide, text, left, &state);
  if (length == static_cast<std::size_t>(-1) ||
      length == static_cast<std::size_t>(-2) || length == 0) {
    return 0;
  }
  *code = static_cast<unsigned long>(wide);
  return length;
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

std::string Reason(int error) { return std::strerror(error); }

// The folder a path's last name is in.
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

void SetUpLocale() {
  const bool set = std::setlocale(LC_ALL, "") != nullptr;
  const char* codeset = nl_langinfo(CODESET);
  if (set && !IsAscii(codeset)) {
    g_argument_codeset = codeset;
    g_arguments_in_locale_codeset = true;
  }
}

bool ToShiftJis(const std::string& text, std::string* out,
                std::string* problem) {
  iconv_t cd = iconv_open("CP932", g_argument_codeset);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    *problem = std::string("cannot convert from the locale's character set ") +
               g_argument_codeset + " to Shift_JIS";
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
  // Name the character iconv stopped at.
  unsigned long code = 0;
  const std::size_t length = CharacterAt(in, in_left, &code);
  std::string named = "'";
  if (length == 0) {
    named += Escaped(std::string_view(in, 1));
    named += "' is not a character in ";
    named += g_argument_codeset;
    if (!g_arguments_in_locale_codeset) {
      named += " (the C locale's command line is read as UTF-8)";
    }
    named += "; give --raw to pass bytes as they are";
  } else {
    named.append(in, length);
    named += "' (";
    named += CodePoint(code);
    named += ") has no Shift_JIS form";
  }
  *problem = named;
  return false;
}

bool ToRawBytes(const std::string& text, std::string* out, std::string*) {
  *out = text;
  return true;
}

// The system takes a path's bytes as they are.
std::size_t LibraryPathLength(const std::string& path, const char** unit) {
  *unit = "bytes";
  return path.size();
}

const char* EditThroughLibrary(const std::string (&lines)[5], std::size_t count,
                               const char* input, const char* output,
                               std::string*) {
  return count <= 1 ? HILIGHTEDIT(lines[0].c_str(), input, output)
                    : HILIGHTEDIT2(input, output, lines[0].c_str(),
                                   lines[1].c_str(), lines[2].c_str(),
                                   lines[3].c_str(), lines[4].c_str());
}

// In the locale's character set; where that set cannot show Japanese (the
// C locale's ASCII), as UTF-8.
void PrintMessage(std::FILE* stream, const char* message, bool raw) {
  char converted[256];
  const char* shown = message;
  if (!raw) {
    if (Convert(nl_langinfo(CODESET), message, converted, sizeof converted) ||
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

std::string WhyNotReadable(const char* path) {
  struct stat about {};
  if (::stat(path, &about) != 0) return Reason(errno);
  if (S_ISDIR(about.st_mode)) return Reason(EISDIR);
  if (::access(path, R_OK) != 0) return Reason(errno);
  return "";
}

std::string WhyNotWritable(const char* path) {
  struct stat about {};
  if (::stat(path, &about) == 0) {
    if (S_ISDIR(about.st_mode)) return Reason(EISDIR);
    if (::access(path, W_OK) != 0) return Reason(errno);
    return "";
  }
  if (errno != ENOENT) return Reason(errno);
  // A new file: its folder must be there and take it.
  const std::string folder = FolderOf(path);
  if (::stat(folder.c_str(), &about) != 0) return Reason(errno);
  if (!S_ISDIR(about.st_mode)) return Reason(ENOTDIR);
  if (::access(folder.c_str(), W_OK | X_OK) != 0) return Reason(errno);
  return "";
}

// As coreutils' close_stdout: what could not be written is reported, and a
// standard output closed before the command started is not an error when
// nothing was written to it.
bool CloseStandardOutput(std::string* reason) {
  reason->clear();
  const bool failed_before = std::ferror(stdout) != 0;
  errno = 0;
  if (std::fflush(stdout) != 0) {
    *reason = Reason(errno);
    std::fclose(stdout);
    return false;
  }
  if (failed_before) {
    std::fclose(stdout);
    return false;
  }
  if (std::fclose(stdout) != 0 && errno != EBADF) {
    *reason = Reason(errno);
    return false;
  }
  return true;
}

}  // namespace quorl::cli

int main(int argc, char** argv) {
  return quorl::cli::Main(std::vector<std::string>(argv + 1, argv + argc));
}
