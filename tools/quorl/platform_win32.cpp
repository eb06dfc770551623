// The command on Windows, 32- and 64-bit: the ANSI code page through
// MultiByteToWideChar, the console written as Unicode, and the system's
// message texts as reasons.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cerrno>
#include <clocale>
#include <cstring>

#include "explain.h"
#include "platform.h"

namespace quorl::cli {
namespace {

constexpr UINT kShiftJis = 932;

// The system's text for a Win32 error code, without its line end.
std::string SystemText(DWORD error) {
  char text[512];
  DWORD length =
      FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, error, 0, text, sizeof text, nullptr);
  while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r' ||
                        text[length - 1] == ' ')) {
    --length;
  }
  if (length == 0) return "error " + std::to_string(error);
  return std::string(text, length);
}

// Windows has no error of its own for a folder opened as a file (it says
// "access denied"): the C runtime's text names it.
std::string FolderReason() { return std::strerror(EISDIR); }

// What opening `path` as the library does says, without creating or
// emptying it.
std::string WhyNotOpened(const char* path, DWORD access) {
  const HANDLE handle =
      CreateFileA(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return SystemText(GetLastError());
  CloseHandle(handle);
  return "";
}

}  // namespace

void SetUpLocale() { std::setlocale(LC_ALL, ""); }

// From the ANSI code page, in which the C runtime hands over the arguments.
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

// To a console as Unicode, elsewhere in the ANSI code page, or as UTF-8
// where that code page cannot show it.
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

std::string WhyNotReadable(const char* path) {
  const DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return SystemText(GetLastError());
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return FolderReason();
  return WhyNotOpened(path, GENERIC_READ);
}

std::string WhyNotWritable(const char* path) {
  const DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    // Only the file is missing: its folder is there, and nothing seen here
    // says why it could not be made.
    return error == ERROR_FILE_NOT_FOUND ? "" : SystemText(error);
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return FolderReason();
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    return SystemText(ERROR_ACCESS_DENIED);
  }
  return WhyNotOpened(path, GENERIC_WRITE);
}

bool CloseStandardOutput(std::string* reason) {
  reason->clear();
  const bool failed_before = std::ferror(stdout) != 0;
  SetLastError(ERROR_SUCCESS);
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0;
  if (!flushed) {
    const DWORD error = GetLastError();
    *reason = error != ERROR_SUCCESS ? SystemText(error)
              : errno != 0           ? std::string(std::strerror(errno))
                                     : std::string();
  }
  const bool closed = std::fclose(stdout) == 0 || errno == EBADF;
  return flushed && closed && !failed_before;
}

}  // namespace quorl::cli
