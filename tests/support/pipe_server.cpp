#include "support/pipe_server.h"

#include <atomic>

namespace quorl::testing {

PipeServer::PipeServer(Direction direction, DWORD buffer) {
  static std::atomic<unsigned> count{0};
  path_ = "\\\\.\\pipe\\quorl-test-" + std::to_string(GetCurrentProcessId()) +
          "-" + std::to_string(count++);
  const bool edit_reads = direction == Direction::kEditReads;
  handle_ = CreateNamedPipeA(
      path_.c_str(), edit_reads ? PIPE_ACCESS_OUTBOUND : PIPE_ACCESS_INBOUND,
      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1,
      edit_reads ? buffer : 0, edit_reads ? 0 : buffer, 0, nullptr);
}

PipeServer::~PipeServer() { Close(); }

bool PipeServer::Connect() {
  return ConnectNamedPipe(handle_, nullptr) ||
         GetLastError() == ERROR_PIPE_CONNECTED;
}

bool PipeServer::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD count = 0;
    if (!::WriteFile(handle_, bytes.data(), static_cast<DWORD>(bytes.size()),
                     &count, nullptr) ||
        count == 0) {
      return false;
    }
    bytes.remove_prefix(count);
  }
  return true;
}

DWORD PipeServer::Read(char* buffer, DWORD size) {
  DWORD count = 0;
  return ::ReadFile(handle_, buffer, size, &count, nullptr) ? count : 0;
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
