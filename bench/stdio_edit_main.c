/* stdio_edit [--time] [--calls N] LINE INPUT OUTPUT: the stdio anchor as a
   command, to be timed the way `quorl edit` is. With --time it prints how
   long the edit took, in microseconds, on stderr. With --calls it makes N
   edits in the process, each into a new file (OUTPUT.0 to OUTPUT.N-1), and
   --time prints the mean of a call over all of them. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "bench_clock.h"
#include "stdio_edit.h"

int main(int argc, char** argv) {
  int first = 1;
  const int timed = argc > first && strcmp(argv[first], "--time") == 0;
  first += timed;
  long calls = 0;
  if (argc > first + 1 && strcmp(argv[first], "--calls") == 0) {
    calls = strtol(argv[first + 1], NULL, 10);
    first += 2;
    if (calls < 1) first = argc;
  }
  if (argc - first != 3) {
    fprintf(stderr,
            "usage: %s [--time] [--calls N] HIGHLIGHT_LINE INPUT OUTPUT\n",
            argv[0]);
    return 64;
  }
  char** args = argv + first - 1;
  const char* const lines[] = {args[1]};
  if (calls == 0) {
    const long long start = BenchMicroseconds();
    const int result = StdioEdit(lines, 1, args[2], args[3]);
    const long long end = BenchMicroseconds();
    if (timed) fprintf(stderr, "%lld\n", end - start);
    return result;
  }
  long long total = 0;
  for (long n = 0; n < calls; ++n) {
    /* The name is made before the clock starts. */
    char output[4096];
    snprintf(output, sizeof output, "%s.%ld", args[3], n);
    const long long start = BenchMicroseconds();
    const int result = StdioEdit(lines, 1, args[2], output);
    total += BenchMicroseconds() - start;
    if (result != 0) return result;
  }
  if (timed) fprintf(stderr, "%.1f\n", (double)total / (double)calls);
  return 0;
}
