/* A monotonic clock in microseconds for the C benchmark programs, so that a
   program can say how long its work took apart from its own start. */
#ifndef QUORL_BENCH_BENCH_CLOCK_H_
#define QUORL_BENCH_BENCH_CLOCK_H_

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

static inline long long BenchMicroseconds(void) {
  LARGE_INTEGER frequency;
  LARGE_INTEGER count;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&count);
  return count.QuadPart / frequency.QuadPart * 1000000 +
         count.QuadPart % frequency.QuadPart * 1000000 / frequency.QuadPart;
}
#else
#include <time.h>

static inline long long BenchMicroseconds(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (long long)now.tv_sec * 1000000 + now.tv_nsec / 1000;
}
#endif

#endif /* QUORL_BENCH_BENCH_CLOCK_H_ */
