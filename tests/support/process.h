// Runs a program as a child process with an explicit argument list and
// environment, no shell between, and takes its output and exit status as
// they come. One implementation per system: process_posix.cpp (fork and
// execve) and process_win32.cpp (CreateProcessW).
#pragma once

#include <string>
#include <vector>

namespace quorl::testing {

struct ProcessResult {
  // The exit status (on Windows the exit code); -1 when the child could
  // not be started or did not exit.
  int status = -1;
  std::string out;  // its standard output, byte for byte
  std::string err;  // its standard error, byte for byte
};

// Runs `program` (a path) with `args` after its name, with exactly the
// environment `env` ("NAME=value" entries), from folder `cwd`. Standard
// input is empty, or, when `input` is given, a pipe that holds it (at most
// 64 KiB) and then ends. Fails the current test when the child cannot be
// run.
//
// On Windows the arguments are joined into one command line, quoted so that
// the C runtime splits it back into exactly `args`.
ProcessResult RunProcess(const std::string& program,
                         const std::vector<std::string>& args,
                         const std::vector<std::string>& env,
                         const std::string& cwd, const std::string& input = "");

#if defined(_WIN32)
// As RunProcess, with each argument given as UTF-8: the child's command
// line holds the characters it spells, also those this process's ANSI
// code page lacks, as a shell on Windows passes them.
ProcessResult RunProcessUtf8(const std::string& program,
                             const std::vector<std::string>& args,
                             const std::vector<std::string>& env,
                             const std::string& cwd);
#endif

// This process's own environment, as "NAME=value" entries.
std::vector<std::string> CurrentEnvironment();

// `env` with the variable named before the '=' of `entry` set to its value:
// an entry of the same name (on Windows, of any case) is replaced.
std::vector<std::string> WithVariable(std::vector<std::string> env,
                                      const std::string& entry);

}  // namespace quorl::testing
