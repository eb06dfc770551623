// Memory that ends at a page the process may not touch: a read or store
// one byte past its end faults at once, in any build, sanitizers or not.
#pragma once

#include <cstddef>

namespace quorl::testing {

class GuardedMemory {
 public:
  // `size` bytes whose last one is just before the guard page.
  explicit GuardedMemory(std::size_t size);
  ~GuardedMemory();
  GuardedMemory(const GuardedMemory&) = delete;
  GuardedMemory& operator=(const GuardedMemory&) = delete;

  char* data() const { return data_; }
  char* end() const { return data_ + size_; }

 private:
  char* base_ = nullptr;  // the mapping, guard page included
  std::size_t mapped_ = 0;
  char* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace quorl::testing
