/* first_call LIBRARY|--stdio INPUT OUTPUT: a C host that edits INPUT ten
   times, each time into a new file (OUTPUT.0 to OUTPUT.9), and prints on
   stdout how long the first call took and the median of the nine after it,
   in microseconds, then the page faults the first call took. Given a LIBRARY it
   loads it first, with every symbol bound at once (RTLD_NOW), and calls its
   HILIGHTEDIT through a pointer; with --stdio it calls the stdio anchor linked
   into it. Run once per process: the first call is what a host that makes one
   edit and exits pays. It keeps the default signal dispositions, as a host
   does. */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <time.h>

#include "quorl.h"
#include "stdio_edit.h"

enum { kCalls = 10 };

static double Microseconds(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (double)now.tv_sec * 1e6 + (double)now.tv_nsec / 1e3;
}

static long PageFaults(void) {
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt + usage.ru_majflt;
}

static int Ascending(const void* a, const void* b) {
  const double x = *(const double*)a;
  const double y = *(const double*)b;
  return (x > y) - (x < y);
}

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: %s LIBRARY|--stdio INPUT OUTPUT\n", argv[0]);
    return 64;
  }
  const int stdio = strcmp(argv[1], "--stdio") == 0;
  __typeof__(&HILIGHTEDIT) edit = NULL;
  const char* success = NULL;
  if (!stdio) {
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (library == NULL) {
      fprintf(stderr, "%s\n", dlerror());
      return 1;
    }
    /* The one way from a void pointer to a function pointer that C allows
       without a warning. */
    void* found = dlsym(library, "HILIGHTEDIT");
    memcpy(&edit, &found, sizeof edit);
    if (edit == NULL) {
      fprintf(stderr, "no HILIGHTEDIT in %s\n", argv[1]);
      return 1;
    }
    /* 正常終了 in Shift_JIS: the message of a successful call. */
    success = "\x90\xB3\x8F\xED\x8F\x49\x97\xB9";
  }
  const char* const lines[] = {"keyword"};
  double took[kCalls];
  long faults = 0;
  char output[4096];
  for (int i = 0; i < kCalls; ++i) {
    snprintf(output, sizeof output, "%s.%d", argv[3], i);
    const long faults_before = i == 0 ? PageFaults() : 0;
    const double start = Microseconds();
    int failed;
    if (stdio) {
      failed = StdioEdit(lines, 1, argv[2], output) != 0;
    } else {
      failed = strcmp(edit(lines[0], argv[2], output), success) != 0;
    }
    took[i] = Microseconds() - start;
    if (i == 0) faults = PageFaults() - faults_before;
    if (failed) {
      fprintf(stderr, "call %d failed\n", i);
      return 1;
    }
  }
  qsort(took + 1, kCalls - 1, sizeof took[0], Ascending);
  printf("%.1f %.1f %ld\n", took[0], took[1 + (kCalls - 1) / 2], faults);
  return 0;
}
