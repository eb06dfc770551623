// edit_driver [--five] [--repeat N | --calls N] [--time] LINE INPUT OUTPUT:
// calls HILIGHTEDIT (or, with --five, HILIGHTEDIT2 with LINE first and four
// empty lines) N times, for timing a whole process and for counting
// instructions per call: with --repeat each into OUTPUT, with --calls each
// into a new file, OUTPUT.0 to OUTPUT.N-1. With --time it prints how long
// each call took, in microseconds, one line each on stderr; with --calls,
// one line, the mean of a call over all of them. Exits 0 when every call
// succeeded.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "edit/result_messages.h"
#include "quorl.h"

int main(int argc, char** argv) {
  bool five = false;
  bool timed = false;
  bool new_outputs = false;
  long repeat = 1;
  int i = 1;
  for (; i < argc && argv[i][0] == '-'; ++i) {
    if (std::strcmp(argv[i], "--five") == 0) {
      five = true;
    } else if (std::strcmp(argv[i], "--time") == 0) {
      timed = true;
    } else if ((std::strcmp(argv[i], "--repeat") == 0 ||
                std::strcmp(argv[i], "--calls") == 0) &&
               i + 1 < argc) {
      new_outputs = std::strcmp(argv[i], "--calls") == 0;
      repeat = std::strtol(argv[++i], nullptr, 10);
    } else {
      break;
    }
  }
  if (argc - i != 3 || repeat < 1) {
    std::fprintf(stderr,
                 "usage: %s [--five] [--repeat N | --calls N] [--time] LINE "
                 "INPUT OUTPUT\n",
                 argv[0]);
    return 64;
  }
  const char* line = argv[i];
  const char* input = argv[i + 1];
  std::chrono::steady_clock::duration total{};
  for (long n = 0; n < repeat; ++n) {
    // The name is made before the clock starts.
    char name[4096];
    std::snprintf(name, sizeof name, new_outputs ? "%s.%ld" : "%s",
                  argv[i + 2], n);
    const char* output = name;
    const auto start = std::chrono::steady_clock::now();
    const char* message =
        five ? HILIGHTEDIT2(input, output, line, "", "", "", "")
             : HILIGHTEDIT(line, input, output);
    const auto end = std::chrono::steady_clock::now();
    total += end - start;
    if (timed && !new_outputs) {
      const auto us =
          std::chrono::duration_cast<std::chrono::microseconds>(end - start);
      std::fprintf(stderr, "%lld\n", static_cast<long long>(us.count()));
    }
    if (std::strcmp(message, quorl::messages::kSuccess) != 0) return 1;
  }
  if (timed && new_outputs) {
    const auto us =
        std::chrono::duration_cast<std::chrono::nanoseconds>(total).count() /
        1000.0 / static_cast<double>(repeat);
    std::fprintf(stderr, "%.1f\n", us);
  }
  return 0;
}
