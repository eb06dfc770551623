/* stdio_edit [--time] LINE INPUT OUTPUT: the stdio anchor as a command, to
   be timed the way `quorl edit` is. With --time it prints how long the edit
   took, in microseconds, on stderr. */
#include <stdio.h>
#include <string.h>

#include "bench_clock.h"
#include "stdio_edit.h"

int main(int argc, char** argv) {
  const int timed = argc > 1 && strcmp(argv[1], "--time") == 0;
  if (argc - timed != 4) {
    fprintf(stderr, "usage: %s [--time] HIGHLIGHT_LINE INPUT OUTPUT\n",
            argv[0]);
    return 64;
  }
  char** args = argv + timed;
  const char* const lines[] = {args[1]};
  const long long start = BenchMicroseconds();
  const int result = StdioEdit(lines, 1, args[2], args[3]);
  const long long end = BenchMicroseconds();
  if (timed) fprintf(stderr, "%lld\n", end - start);
  return result;
}
