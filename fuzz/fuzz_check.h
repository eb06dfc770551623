// How a fuzz target reports a mismatch: it stops the run, and libFuzzer
// keeps the input that got there.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace quorl::fuzz {

[[noreturn]] inline void Mismatch(const char* what) {
  std::fprintf(stderr, "mismatch with the model: %s\n", what);
  std::abort();
}

}  // namespace quorl::fuzz
