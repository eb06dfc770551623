/*
 * Maps whole pages with mmap, makes the last one untouchable and places the block flush against
 * it.
 */
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>

#include "support/guarded_memory.h"

namespace quorl::testing {

GuardedMemory::GuardedMemory(std::size_t size) : size_(size) {
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  // With 4096-byte pages, a size of 5000 rounds up to 8192, and the guard page makes it 12288.
  mapped_ = (size + page - 1) / page * page + page;
  void* base = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (base == MAP_FAILED) std::abort();
  base_ = static_cast<char*>(base);
  if (mprotect(base_ + mapped_ - page, page, PROT_NONE) != 0) std::abort();
  data_ = base_ + mapped_ - page - size;
}

GuardedMemory::~GuardedMemory() { munmap(base_, mapped_); }

}  // namespace quorl::testing
