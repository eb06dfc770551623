/*
 * Commits whole pages with VirtualAlloc, bars access to the last one and ends the block right
 * where that page begins.
 */
#include <windows.h>

#include <cstdlib>

#include "support/guarded_memory.h"

namespace quorl::testing {

GuardedMemory::GuardedMemory(std::size_t size) : size_(size) {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  const std::size_t page = info.dwPageSize;
  mapped_ = (size + page - 1) / page * page + page;
  base_ = static_cast<char*>(
      VirtualAlloc(nullptr, mapped_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
  if (base_ == nullptr) std::abort();
  DWORD old;
  if (!VirtualProtect(base_ + mapped_ - page, page, PAGE_NOACCESS, &old)) {
    std::abort();
  }
  data_ = base_ + mapped_ - page - size;
}

// MEM_RELEASE frees the whole reservation and requires a size of 0, so mapped_ is not passed.
GuardedMemory::~GuardedMemory() { VirtualFree(base_, 0, MEM_RELEASE); }

}  // namespace quorl::testing
