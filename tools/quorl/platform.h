// What the command does differently on each platform, one file per
// platform: platform_posix.cpp and platform_win32.cpp.
#ifndef QUORL_TOOLS_PLATFORM_H
#define QUORL_TOOLS_PLATFORM_H

#include <cstdio>
#include <string>
#include <vector>

namespace quorl::cli {

// The command itself, in main.cpp: runs it on the arguments after its name
// and returns the exit status. Each platform's entry point reads the
// arguments and calls it. On POSIX they are the bytes given, in the
// locale's character set; on Windows they come from the wide command line
// and travel as UTF-8, so that nothing is replaced before its use converts
// it.
int Main(const std::vector<std::string>& args);

// Takes the locale from the environment; called before anything else.
void SetUpLocale();

// Converts a highlight line from the character set the arguments come in
// to Shift_JIS. Returns false with `problem` set, naming the character,
// when one cannot be converted exactly (on Windows, where the conversion's
// bytes must also read back as the same character).
bool ToShiftJis(const std::string& text, std::string* out,
                std::string* problem);

// The bytes --raw passes for a highlight line: as given on POSIX, in the
// ANSI code page on Windows. Returns false with `problem` set, naming the
// character, when one has no form of its own there.
bool ToRawBytes(const std::string& text, std::string* out,
                std::string* problem);

// A path argument's length as the library counts it against its limit:
// bytes on POSIX; on Windows, where the path reaches the library's wide
// functions, UTF-16 units. `unit` is set to the name of what is counted.
std::size_t LibraryPathLength(const std::string& path, const char** unit);

// Calls the library's edit with the `count` highlight lines (their bytes:
// Shift_JIS, or the bytes --raw passes) and the path arguments as given,
// through the functions that open any name the system holds: the byte ones
// on POSIX, the wide ones on Windows, which take the lines in UTF-16 back
// from their Shift_JIS. A --raw line that is not Shift_JIS text cannot
// travel that way: it goes to the byte functions, with the paths in the
// ANSI code page. Returns the library's message, or null with `problem`
// set, naming the character and its argument, when a path cannot go that
// way (before any file is touched).
const char* EditThroughLibrary(const std::string (&lines)[5], std::size_t count,
                               const char* input, const char* output,
                               std::string* problem);

// Prints a Shift_JIS message and a line end on `stream`, in the character
// set the user reads (as bytes with `raw`).
void PrintMessage(std::FILE* stream, const char* message, bool raw);

// The path the library opens for '-' as INPUT or OUTPUT; false with
// `problem` set where there is none.
bool StandardStreamPath(bool input, const char** path, std::string* problem);

// Whether two paths name the same file, by the files' identity as the
// library compares them.
bool SameFile(const char* a, const char* b);

// Why `path` could not be opened for reading or for writing, in the
// system's words, found by looking at the path after the failed call;
// empty when nothing there shows a reason.
std::string WhyNotReadable(const char* path);
std::string WhyNotWritable(const char* path);

// Writes out and closes standard output. Returns false when something
// written to it was lost, with `reason` set (empty when the system gave
// none).
bool CloseStandardOutput(std::string* reason);

}  // namespace quorl::cli

#endif  // QUORL_TOOLS_PLATFORM_H
