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

// `text` in UTF-16, read in `code_page`.
std::wstring Widened(const std::string& text, UINT code_page) {
  if (text.empty()) return L"";
  const int size = static_cast<int>(text.size());
  const int units =
      MultiByteToWideChar(code_page, 0, text.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(units), L'\0');
  MultiByteToWideChar(code_page, 0, text.data(), size, wide.data(), units);
  return wide;
}

// Appends `arg` to a command line so that the C runtime's splitting gives it
// back: bare when it is not empty and holds no blank or quote; otherwise in
// quotes, each quote written as \", and the backslashes before a quote or
// before the closing quote doubled (elsewhere backslashes stand for
// themselves). The line is UTF-16, so the trail byte 0x5C of a Shift_JIS
// character is part of its character here, never a backslash.
void AppendArgument(const std::wstring& arg, std::wstring* line) {
  if (!line->empty()) *line += L' ';
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    *line += arg;
    return;
  }
  *line += L'"';
  std::size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    line->append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    *line += c;
  }
  line->append(2 * backslashes, L'\\');
  *line += L'"';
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

// Runs `program` (a path in the ANSI code page) with the wide arguments.
ProcessResult RunWide(const std::string& program,
                      const std::vector<std::wstring>& args,
                      const std::vector<std::string>& env,
                      const std::string& cwd, const std::string& input) {
  ProcessResult run;
  // The program's name is split by other rules (no escapes, quotes only
  // group); a path needs no more than quotes around it.
  std::wstring command_line = L'"' + Widened(program, CP_ACP) + L'"';
  for (const std::wstring& arg : args) AppendArgument(arg, &command_line);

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

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = child_in;
  startup.hStdOutput = out_write;
  startup.hStdError = err_write;
  PROCESS_INFORMATION child{};
  const bool started =
      child_in != INVALID_HANDLE_VALUE &&
      CreateProcessW(Widened(program, CP_ACP).c_str(), command_line.data(),
                     nullptr, nullptr, TRUE, 0, block.data(),
                     Widened(cwd, CP_ACP).c_str(), &startup, &child);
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

}  // namespace

ProcessResult RunProcess(const std::string& program,
                         const std::vector<std::string>& args,
                         const std::vector<std::string>& env,
                         const std::string& cwd, const std::string& input) {
  std::vector<std::wstring> wide;
  for (const std::string& arg : args) wide.push_back(Widened(arg, CP_ACP));
  return RunWide(program, wide, env, cwd, input);
}

ProcessResult RunProcessUtf8(const std::string& program,
                             const std::vector<std::string>& args,
                             const std::vector<std::string>& env,
                             const std::string& cwd) {
  std::vector<std::wstring> wide;
  for (const std::string& arg : args) wide.push_back(Widened(arg, CP_UTF8));
  return RunWide(program, wide, env, cwd, "");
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
