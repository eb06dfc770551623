// edit_driver [--five] [--repeat N] [--time] LINE INPUT OUTPUT: calls
// HILIGHTEDIT (or, with --five, HILIGHTEDIT2 with LINE first and four empty
// lines) N times, for timing a whole process and for counting instructions
// per call. With --time it prints how long each call took, in microseconds,
// one line each on stderr. Exits 0 when every call succeeded.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "edit/result_messages.h"
#include "quorl.h"

int main(int argc, char** argv) {
  bool five = false;
  bool timed = false;
  long repeat = 1;
  int i = 1;
  for (; i < argc && argv[i][0] == '-'; ++i) {
    if (std::strcmp(argv[i], "--five") == 0) {
      five = true;
    } else if (std::strcmp(argv[i], "--time") == 0) {
      timed = true;
    } else if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc) {
      repeat = std::strtol(argv[++i], nullptr, 10);
    } else {
      break;
    }
  }
  if (argc - i != 3 || repeat < 1) {
    std::fprintf(stderr,
                 "usage: %s [--five] [--repeat N] [--time] LINE INPUT OUTPUT\n",
                 argv[0]);
    return 64;
  }
  const char* line = argv[i];
  const char* input = argv[i + 1];
  const char* output = argv[i + 2];
  for (long n = 0; n < repeat; ++n) {
    const auto start = std::chrono::steady_clock::now();
    const char* message =
        five ? HILIGHTEDIT2(input, output, line, "", "", "", "")
             : HILIGHTEDIT(line, input, output);
    const auto end = std::chrono::steady_clock::now();
    if (timed) {
      const auto us =
          std::chrono::duration_cast<std::chrono::microseconds>(end - start);
      std::fprintf(stderr, "%lld\n", static_cast<long long>(us.count()));
    }
    if (std::strcmp(message, quorl::messages::kSuccess) != 0) return 1;
  }
  return 0;
}
