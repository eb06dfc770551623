// Windows only: the server end of a named pipe, for tests that hand the
// edit a pipe as its input or its output and decide when it may go on.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>
#include <string_view>

namespace quorl::testing {

class PipeServer {
 public:
  enum class Direction { kEditReads, kEditWrites };

  // A pipe of one instance under a name no other pipe has, which takes at
  // most `buffer` bytes that have not yet been read.
  explicit PipeServer(Direction direction, DWORD buffer = 1);
  ~PipeServer();
  PipeServer(const PipeServer&) = delete;
  PipeServer& operator=(const PipeServer&) = delete;

  // The path the edit opens.
  const std::string& path() const { return path_; }
  bool created() const { return handle_ != INVALID_HANDLE_VALUE; }

  // Waits until the edit has opened the pipe; false when it has not in
  // `timeout_ms`.
  bool Connect(DWORD timeout_ms = 30000);
  // All of `bytes`, waiting while the edit does not read.
  bool Write(std::string_view bytes);
  // Up to `size` bytes, waiting for the first; 0 at the end.
  DWORD Read(char* buffer, DWORD size);
  // Everything until the edit closes its end.
  std::string ReadAll();
  // Gives up this end: the edit's next read meets the end, its next write
  // fails.
  void Close();

 private:
  DWORD Transfer(bool reading, void* data, DWORD size);

  std::string path_;
  HANDLE handle_ = INVALID_HANDLE_VALUE;
  HANDLE event_ = nullptr;  // for the overlapped calls, each waited for
};

}  // namespace quorl::testing
