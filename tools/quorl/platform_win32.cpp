// The command on Windows, 32- and 64-bit: the wide command line, text
// converted to a code page only where every character has its own form
// there (never a best fit), the console written as Unicode, and the
// system's message texts as reasons.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <vector>

#include "explain.h"
#include "platform.h"

namespace quorl::cli {
namespace {

constexpr UINT kShiftJis = 932;

// The arguments travel through the main flow as UTF-8, a lone surrogate
// (which a command line may hold) encoded like any other unit, so that no
// character is lost or replaced before it is converted for its use.
std::string ToUtf8(const wchar_t* text) {
  std::string out;
  for (; *text != L'\0'; ++text) {
    unsigned long code = static_cast<unsigned short>(*text);
    if (code >= 0xD800 && code < 0xDC00 && text[1] >= 0xDC00 &&
        text[1] < 0xE000) {
      code = 0x10000 + ((code - 0xD800) << 10) +
             (static_cast<unsigned short>(text[1]) - 0xDC00);
      ++text;
    }
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (code >> 18));
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  return out;
}

// The characters of an argument, back from ToUtf8's form.
std::vector<unsigned long> CodePoints(const std::string& text) {
  std::vector<unsigned long> codes;
  for (std::size_t i = 0; i < text.size();) {
    const auto first = static_cast<unsigned char>(text[i]);
    const std::size_t length = first < 0xE0   ? (first < 0x80 ? 1 : 2)
                               : first < 0xF0 ? 3
                                              : 4;
    unsigned long code = length == 1 ? first : first & (0xFF >> (length + 1));
    for (std::size_t k = 1; k < length && i + k < text.size(); ++k) {
      code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    codes.push_back(code);
    i += length;
  }
  return codes;
}

// `text` in `code_page`, each character in its own form there; false with
// `missing` set to the first character that has none (a best fit, such as
// 'e' for U+00E9 or '\' for U+00A5, is none).
bool ToCodePage(UINT code_page, const std::string& text, std::string* out,
                unsigned long* missing) {
  out->clear();
  for (const unsigned long code : CodePoints(text)) {
    wchar_t units[2];
    int count = 1;
    if (code >= 0x10000) {
      units[0] = static_cast<wchar_t>(0xD800 + ((code - 0x10000) >> 10));
      units[1] = static_cast<wchar_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
      count = 2;
    } else {
      units[0] = static_cast<wchar_t>(code);
    }
    char bytes[8];
    BOOL lossy = FALSE;
    // UTF-8 takes neither flag nor default character: it refuses a lone
    // surrogate instead.
    const bool utf8 = code_page == CP_UTF8;
    const int got = WideCharToMultiByte(
        code_page, utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS, units,
        count, bytes, sizeof bytes, nullptr, utf8 ? nullptr : &lossy);
    if (got <= 0 || lossy) {
      *missing = code;
      return false;
    }
    out->append(bytes, static_cast<std::size_t>(got));
  }
  return true;
}

std::string AnsiCodePageName() {
  return "the ANSI code page (" + std::to_string(GetACP()) + ")";
}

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

bool StartsWith(const std::wstring& text, const wchar_t* prefix) {
  return text.compare(0, std::wcslen(prefix), prefix) == 0;
}

// The wide path the library opens for the bytes it was given, made the way
// it makes it: the bytes in the ANSI code page, and a path too long for
// MAX_PATH made full and given in its \\?\ form. Empty when the bytes are
// not text there.
std::wstring SystemPath(const char* path) {
  const int units =
      MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, path, -1, nullptr, 0);
  if (units <= 0) return L"";
  std::wstring named(static_cast<std::size_t>(units), L'\0');
  MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, path, -1, named.data(),
                      units);
  named.pop_back();
  if (StartsWith(named, L"\\\\?\\") || StartsWith(named, L"\\\\.\\") ||
      StartsWith(named, L"\\??\\")) {
    return named;
  }
  const DWORD size = GetFullPathNameW(named.c_str(), 0, nullptr, nullptr);
  if (size == 0) return named;
  std::wstring full(size, L'\0');
  const DWORD length =
      GetFullPathNameW(named.c_str(), size, full.data(), nullptr);
  if (length == 0 || length >= size) return named;
  full.resize(length);
  if (length + 1 < MAX_PATH) return named.size() + 1 < MAX_PATH ? named : full;
  if (full.size() > 2 && full[1] == L':') return L"\\\\?\\" + full;
  if (StartsWith(full, L"\\\\") && !StartsWith(full, L"\\\\?\\") &&
      !StartsWith(full, L"\\\\.\\")) {
    return L"\\\\?\\UNC\\" + full.substr(2);
  }
  return full;
}

// What opening `path` as the library does says, without creating or
// emptying it.
std::string WhyNotOpened(const std::wstring& path, DWORD access) {
  const HANDLE handle =
      CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return SystemText(GetLastError());
  CloseHandle(handle);
  return "";
}

// The identity the library compares, of a disk file; false for anything
// else (a device or pipe is never the same file as another).
bool IdentityOf(const char* path, DWORD* volume, ULONGLONG* index) {
  const std::wstring wide = SystemPath(path);
  if (wide.empty()) return false;
  const HANDLE handle =
      CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION about;
  const bool known = GetFileType(handle) == FILE_TYPE_DISK &&
                     GetFileInformationByHandle(handle, &about) != 0;
  CloseHandle(handle);
  if (!known) return false;
  *volume = about.dwVolumeSerialNumber;
  *index = (ULONGLONG{about.nFileIndexHigh} << 32) | about.nFileIndexLow;
  return true;
}

}  // namespace

void SetUpLocale() { std::setlocale(LC_ALL, ""); }

bool ToShiftJis(const std::string& text, std::string* out,
                std::string* problem) {
  unsigned long missing = 0;
  if (ToCodePage(kShiftJis, text, out, &missing)) return true;
  *problem = CodePoint(missing) + " has no Shift_JIS form";
  return false;
}

bool ToRawBytes(const std::string& text, std::string* out,
                std::string* problem) {
  unsigned long missing = 0;
  if (ToCodePage(GetACP(), text, out, &missing)) return true;
  *problem = "--raw passes a line in " + AnsiCodePageName() +
             ", which has no " + CodePoint(missing);
  return false;
}

bool ToLibraryPath(const std::string& text, std::string* path,
                   std::string* problem) {
  unsigned long missing = 0;
  if (ToCodePage(GetACP(), text, path, &missing)) return true;
  *problem = CodePoint(missing) + " has no form in " + AnsiCodePageName() +
             ", in which the library takes paths, so this name cannot "
             "reach it: rename the file, or give its short 8.3 name where "
             "the volume has one";
  // An existing file may have a short name the code page holds: say it.
  std::vector<wchar_t> wide;
  for (const unsigned long code : CodePoints(text)) {
    if (code >= 0x10000) {
      wide.push_back(static_cast<wchar_t>(0xD800 + ((code - 0x10000) >> 10)));
      wide.push_back(static_cast<wchar_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
    } else {
      wide.push_back(static_cast<wchar_t>(code));
    }
  }
  wide.push_back(L'\0');
  wchar_t short_name[MAX_PATH];
  const DWORD length = GetShortPathNameW(wide.data(), short_name, MAX_PATH);
  std::string short_bytes;
  if (length > 0 && length < MAX_PATH &&
      ToCodePage(GetACP(), ToUtf8(short_name), &short_bytes, &missing)) {
    *problem += " (here '" + Escaped(short_bytes) + "')";
  }
  path->clear();
  return false;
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

// By the files' identity, as the library compares them.
bool SameFile(const char* a, const char* b) {
  DWORD volumes[2] = {};
  ULONGLONG indexes[2] = {};
  return IdentityOf(a, &volumes[0], &indexes[0]) &&
         IdentityOf(b, &volumes[1], &indexes[1]) && volumes[0] == volumes[1] &&
         indexes[0] == indexes[1];
}

std::string WhyNotReadable(const char* path) {
  const std::wstring wide = SystemPath(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return SystemText(GetLastError());
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return FolderReason();
  return WhyNotOpened(wide, GENERIC_READ);
}

std::string WhyNotWritable(const char* path) {
  const std::wstring wide = SystemPath(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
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
  return WhyNotOpened(wide, GENERIC_WRITE);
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

// The entry point of -municode: the command line as the system holds it,
// in UTF-16, not the C runtime's copy in the ANSI code page, in which a
// character that code page lacks has already become another (a best fit)
// or '?'.
extern "C" int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(quorl::cli::ToUtf8(argv[i]));
  return quorl::cli::Main(args);
}
