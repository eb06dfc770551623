/*
 * Runs the server end of a byte pipe on overlapped calls, waiting for each one before its method
 * returns. The constructor creates the pipe and an event; Connect comes next, and then Write, Read
 * and ReadAll move bytes through Transfer. All calls share that one event, so two must not be in
 * flight at once.
 */
#include "support/pipe_server.h"

#include <atomic>

namespace quorl::testing {

PipeServer::PipeServer(Direction direction, DWORD buffer) {
  static std::atomic<unsigned> count{0};
  // The process id keeps test processes running side by side apart, the counter the pipes within
  // one process.
  path_ = "\\\\.\\pipe\\quorl-test-" + std::to_string(GetCurrentProcessId()) +
          "-" + std::to_string(count++);
  const bool edit_reads = direction == Direction::kEditReads;
  // Overlapped, so that waiting for the edit's open can end.
  handle_ = CreateNamedPipeA(
      path_.c_str(),
      (edit_reads ? PIPE_ACCESS_OUTBOUND : PIPE_ACCESS_INBOUND) |
          FILE_FLAG_OVERLAPPED,
      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1,
      edit_reads ? buffer : 0, edit_reads ? 0 : buffer, 0, nullptr);
  event_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
}

PipeServer::~PipeServer() {
  Close();
  if (event_ != nullptr) CloseHandle(event_);
}

bool PipeServer::Connect(DWORD timeout_ms) {
  OVERLAPPED overlapped{};
  overlapped.hEvent = event_;
  ResetEvent(event_);
  if (ConnectNamedPipe(handle_, &overlapped)) return true;
  switch (GetLastError()) {
    // The edit opened the pipe before this call; Windows reports that as an error although the
    // connection stands.
    case ERROR_PIPE_CONNECTED:
      return true;
    case ERROR_IO_PENDING:
      break;
    default:
      return false;
  }
  DWORD unused = 0;
  if (WaitForSingleObject(event_, timeout_ms) != WAIT_OBJECT_0) {
    // The pending connect still refers to the local overlapped, so it is cancelled and then waited
    // out before this frame goes away.
    CancelIo(handle_);
    GetOverlappedResult(handle_, &overlapped, &unused, TRUE);
    return false;
  }
  return GetOverlappedResult(handle_, &overlapped, &unused, FALSE) != 0;
}

DWORD PipeServer::Transfer(bool reading, void* data, DWORD size) {
  OVERLAPPED overlapped{};
  overlapped.hEvent = event_;
  ResetEvent(event_);
  DWORD count = 0;
  BOOL ok = reading ? ::ReadFile(handle_, data, size, &count, &overlapped)
                    : ::WriteFile(handle_, data, size, &count, &overlapped);
  if (!ok && GetLastError() == ERROR_IO_PENDING) {
    ok = GetOverlappedResult(handle_, &overlapped, &count, TRUE);
  }
  // Failure and the end of the pipe both come out as 0, which stops ReadAll and makes Write return
  // false.
  return ok ? count : 0;
}

bool PipeServer::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD count = Transfer(false, const_cast<char*>(bytes.data()),
                                 static_cast<DWORD>(bytes.size()));
    if (count == 0) return false;
    bytes.remove_prefix(count);
  }
  return true;
}

DWORD PipeServer::Read(char* buffer, DWORD size) {
  return Transfer(true, buffer, size);
}

std::string PipeServer::ReadAll() {
  std::string all;
  char buffer[65536];
  while (const DWORD count = Read(buffer, sizeof buffer)) {
    all.append(buffer, count);
  }
  return all;
}

void PipeServer::Close() {
  if (handle_ == INVALID_HANDLE_VALUE) return;
  CloseHandle(handle_);
  handle_ = INVALID_HANDLE_VALUE;
}

}  // namespace quorl::testing
