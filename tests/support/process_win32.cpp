#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <thread>
#include <vector>

#include "support/process.h"

namespace quorl::testing {
namespace {

// Appends `arg` to a command line so that the C runtime's splitting gives it
// back: bare when it is not empty and holds no blank or quote; otherwise in
// quotes, each quote written as \", and the backslashes before a quote or
// before the closing quote doubled (elsewhere backslashes stand for
// themselves). The line is text in the ANSI code page: the trail byte of a
// double-byte character (0x5C in many Shift_JIS ones) is no backslash.
void AppendArgument(const std::string& arg, std::string* line) {
  if (!line->empty()) *line += ' ';
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) {
    *line += arg;
    return;
  }
  *line += '"';
  std::size_t backslashes = 0;
  for (std::size_t i = 0; i < arg.size(); ++i) {
    const char c = arg[i];
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    line->append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    if (IsDBCSLeadByte(static_cast<BYTE>(c)) && i + 1 < arg.size()) {
      line->append(arg, i++, 2);
    } else {
      *line += c;
    }
  }
  line->append(2 * backslashes, '\\');
  *line += '"';
}

std::string UpperName(const std::string& entry) {
  // The '=' of a per-drive folder entry ("=C:=C:\...") is its first byte.
  std::string name = entry.substr(0, entry.find('=', 1));
  for (char& c : name) {
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return name;
}

// Reads `pipe` to its end, then closes it.
void Drain(HANDLE pipe, std::string* sink) {
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    sink->append(buffer, got);
  }
  CloseHandle(pipe);
}

}  // namespace

ProcessResult RunProcess(const std::string& program,
                         const std::vector<std::string>& args,
                         const std::vector<std::string>& env,
                         const std::string& cwd, const std::string& input) {
  ProcessResult run;
  // The program's name is split by other rules (no escapes, quotes only
  // group); a path needs no more than quotes around it.
  std::string command_line = '"' + program + '"';
  for (const std::string& arg : args) AppendArgument(arg, &command_line);

  // The environment block: entries sorted by name, as Windows keeps them,
  // each ended by NUL, then one more NUL.
  std::vector<std::string> sorted = env;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const std::string& a, const std::string& b) {
                     return UpperName(a) < UpperName(b);
                   });
  std::string block;
  for (const std::string& entry : sorted) block += entry + '\0';
  block += '\0';
  if (sorted.empty()) block += '\0';

  SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE out_read = nullptr;
  HANDLE out_write = nullptr;
  HANDLE err_read = nullptr;
  HANDLE err_write = nullptr;
  if (!CreatePipe(&out_read, &out_write, &inherited, 0)) {
    ADD_FAILURE() << "CreatePipe failed: " << GetLastError();
    return run;
  }
  if (!CreatePipe(&err_read, &err_write, &inherited, 0)) {
    ADD_FAILURE() << "CreatePipe failed: " << GetLastError();
    CloseHandle(out_read);
    CloseHandle(out_write);
    return run;
  }
  // Only the child's ends are inherited.
  SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0);
  HANDLE child_in = INVALID_HANDLE_VALUE;
  if (input.empty()) {
    child_in =
        CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    &inherited, OPEN_EXISTING, 0, nullptr);
  } else {
    // A pipe big enough for the whole input: written and closed here, the
    // child reads it and then the end.
    HANDLE in_write = nullptr;
    const DWORD size = static_cast<DWORD>(input.size());
    if (input.size() <= 65536 &&
        CreatePipe(&child_in, &in_write, &inherited, size)) {
      SetHandleInformation(in_write, HANDLE_FLAG_INHERIT, 0);
      DWORD written = 0;
      const bool whole =
          WriteFile(in_write, input.data(), size, &written, nullptr) &&
          written == size;
      CloseHandle(in_write);
      if (!whole) {
        CloseHandle(child_in);
        child_in = INVALID_HANDLE_VALUE;
      }
    } else {
      child_in = INVALID_HANDLE_VALUE;
    }
    if (child_in == INVALID_HANDLE_VALUE) {
      ADD_FAILURE() << "cannot give the child its input";
    }
  }

  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = child_in;
  startup.hStdOutput = out_write;
  startup.hStdError = err_write;
  PROCESS_INFORMATION child{};
  const bool started =
      child_in != INVALID_HANDLE_VALUE &&
      CreateProcessA(program.c_str(), command_line.data(), nullptr, nullptr,
                     TRUE, 0, block.data(), cwd.c_str(), &startup, &child);
  const DWORD start_error = GetLastError();
  if (child_in != INVALID_HANDLE_VALUE) CloseHandle(child_in);
  CloseHandle(out_write);
  CloseHandle(err_write);
  if (!started) {
    CloseHandle(out_read);
    CloseHandle(err_read);
    ADD_FAILURE() << "cannot run " << program << ": error " << start_error;
    return run;
  }
  CloseHandle(child.hThread);

  // Both pipes at once, so that a child filling one never waits on us.
  std::thread err_reader(Drain, err_read, &run.err);
  Drain(out_read, &run.out);
  err_reader.join();

  DWORD code = 0;
  if (WaitForSingleObject(child.hProcess, INFINITE) == WAIT_OBJECT_0 &&
      GetExitCodeProcess(child.hProcess, &code)) {
    run.status = static_cast<int>(code);
  } else {
    ADD_FAILURE() << "cannot wait for " << program << ": " << GetLastError();
  }
  CloseHandle(child.hProcess);
  return run;
}

std::vector<std::string> CurrentEnvironment() {
  std::vector<std::string> env;
  char* const strings = GetEnvironmentStringsA();
  if (strings == nullptr) return env;
  for (const char* entry = strings; *entry != '\0';
       entry += env.back().size() + 1) {
    env.emplace_back(entry);
  }
  FreeEnvironmentStringsA(strings);
  return env;
}

std::vector<std::string> WithVariable(std::vector<std::string> env,
                                      const std::string& entry) {
  const std::string name = UpperName(entry);
  std::erase_if(env,
                [&](const std::string& e) { return UpperName(e) == name; });
  env.push_back(entry);
  return env;
}

}  // namespace quorl::testing
