// The command on Windows, 32- and 64-bit: the wide command line, paths
// passed to the library's wide functions as given, text converted to a
// code page only where every character has its own form there (never a
// best fit), the console written as Unicode, and the system's message
// texts as reasons.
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
#include "quorl.h"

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

// An argument in UTF-16 again, from ToUtf8's form: what the wide
// functions are given.
std::wstring Units(const std::string& text) {
  std::wstring units;
  for (const unsigned long code : CodePoints(text)) {
    if (code >= 0x10000) {
      units += static_cast<wchar_t>(0xD800 + ((code - 0x10000) >> 10));
      units += static_cast<wchar_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
    } else {
      units += static_cast<wchar_t>(code);
    }
  }
  return units;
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
    // The bytes must also read back as this very character: Wine takes
    // U+F8F0 to 0xA0, a byte it then refuses as no text of code page 932.
    wchar_t back[4];
    const int back_count =
        got > 0 && !lossy ? MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS,
                                                bytes, got, back, 4)
                          : 0;
    if (back_count != count || back[0] != units[0] ||
        (count == 2 && back[1] != units[1])) {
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

// Whether `name` is one of the names that mean a device in any folder.
bool IsReservedName(std::wstring name) {
  for (wchar_t& c : name) {
    if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
  }
  if (name == L"CON" || name == L"CONIN$" || name == L"CONOUT$" ||
      name == L"NUL" || name == L"AUX" || name == L"PRN") {
    return true;
  }
  return name.size() == 4 &&
         (name.starts_with(L"COM") || name.starts_with(L"LPT")) &&
         name[3] >= L'1' && name[3] <= L'9';
}

// The wide path the library opens for a path argument (UTF-8 here), made
// the way it makes it: as given where that and its full form fit
// MAX_PATH; else the full form, in its \\?\ form, or as the device it
// names (a full form the system gives as \\.\..., or a reserved name last).
std::wstring SystemPath(const char* path) {
  const std::wstring named = Units(path);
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
  if (length + 1 < MAX_PATH && named.size() + 1 < MAX_PATH) return named;
  if (StartsWith(full, L"\\\\?\\") || StartsWith(full, L"\\\\.\\")) {
    return full;
  }
  const std::wstring last = full.substr(full.find_last_of(L'\\') + 1);
  if (IsReservedName(last)) return L"\\\\.\\" + last;
  if (length + 1 < MAX_PATH) return full;
  if (full.size() > 2 && full[1] == L':') return L"\\\\?\\" + full;
  if (StartsWith(full, L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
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

std::size_t LibraryPathLength(const std::string& path, const char** unit) {
  *unit = "UTF-16 units";
  return Units(path).size();
}

const char* EditThroughLibrary(const std::string (&lines)[5], std::size_t count,
                               const char* input, const char* output,
                               std::string* problem) {
  // Each line in UTF-16 again, where its bytes are Shift_JIS text that the
  // library's conversion gives back exactly; a line from -l always is.
  std::wstring wide_lines[5];
  std::size_t not_shift_jis = 0;  // the first line that is not, from 1
  for (std::size_t n = 0; n < 5 && not_shift_jis == 0; ++n) {
    wchar_t units[1024];
    const int got = MultiByteToWideChar(kShiftJis, MB_ERR_INVALID_CHARS,
                                        lines[n].c_str(), -1, units, 1024);
    char back[1024];
    BOOL lossy = FALSE;
    const int back_bytes =
        got > 0 ? WideCharToMultiByte(kShiftJis, WC_NO_BEST_FIT_CHARS, units,
                                      -1, back, sizeof back, nullptr, &lossy)
                : 0;
    if (back_bytes <= 0 || lossy || lines[n] != back) {
      not_shift_jis = n + 1;
    } else {
      wide_lines[n] = units;
    }
  }
  if (not_shift_jis == 0) {
    const std::wstring in = Units(input);
    const std::wstring out = Units(output);
    return count <= 1
               ? HILIGHTEDITW(wide_lines[0].c_str(), in.c_str(), out.c_str())
               : HILIGHTEDIT2W(in.c_str(), out.c_str(), wide_lines[0].c_str(),
                               wide_lines[1].c_str(), wide_lines[2].c_str(),
                               wide_lines[3].c_str(), wide_lines[4].c_str());
  }
  // A --raw line of other bytes: only the byte functions take it, and they
  // take paths in the ANSI code page, each character in its own form.
  std::string paths[2];
  for (std::size_t n = 0; n < 2; ++n) {
    const std::string what = n == 0 ? "INPUT path" : "OUTPUT path";
    unsigned long missing = 0;
    if (!ToCodePage(GetACP(), n == 0 ? input : output, &paths[n], &missing)) {
      *problem = what + ": " + CodePoint(missing) + " has no form in " +
                 AnsiCodePageName() + ", in which the library takes paths " +
                 "with highlight line " + std::to_string(not_shift_jis) +
                 ", which --raw passes as bytes that are no Shift_JIS text";
      return nullptr;
    }
    if (paths[n].size() > kArgumentLimit) {
      *problem = what + " is " + std::to_string(paths[n].size()) +
                 " bytes long in " + AnsiCodePageName() +
                 ", in which the library takes paths with highlight line " +
                 std::to_string(not_shift_jis) + "; the limit is " +
                 std::to_string(kArgumentLimit);
      return nullptr;
    }
  }
  return count <= 1
             ? HILIGHTEDIT(lines[0].c_str(), paths[0].c_str(), paths[1].c_str())
             : HILIGHTEDIT2(paths[0].c_str(), paths[1].c_str(),
                            lines[0].c_str(), lines[1].c_str(),
                            lines[2].c_str(), lines[3].c_str(),
                            lines[4].c_str());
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
