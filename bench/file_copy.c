/* file_copy [--time] READ_SIZE WRITE_SIZE INPUT OUTPUT: copies INPUT to
   OUTPUT with ReadFile calls of READ_SIZE bytes and WriteFile calls of
   WRITE_SIZE bytes (the last one shorter), no text work at all: the floor
   under an edit that makes the same reads and writes, as `dd ibs= obs=` is
   on Linux. Its memory is page-aligned, and each read lands, and each
   write leaves, at its file offset's place within a page, as the edit's do:
   some processors copy several times slower between places a few bytes
   apart, and a floor must pay the least any program could. With --time it
   prints how long the copy took (from the opens to the closes), in
   microseconds, on stderr. */
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include "bench_clock.h"

static int WriteAll(HANDLE file, const char* data, DWORD size) {
  while (size > 0) {
    DWORD count = 0;
    if (!WriteFile(file, data, size, &count, NULL) || count == 0) return 0;
    data += count;
    size -= count;
  }
  return 1;
}

int main(int argc, char** argv) {
  const int timed = argc > 1 && strcmp(argv[1], "--time") == 0;
  if (argc - timed != 5) {
    fprintf(stderr, "usage: %s [--time] READ_SIZE WRITE_SIZE INPUT OUTPUT\n",
            argv[0]);
    return 64;
  }
  char** args = argv + timed;
  const DWORD read_size = (DWORD)strtoul(args[1], NULL, 10);
  const DWORD write_size = (DWORD)strtoul(args[2], NULL, 10);
  if (read_size == 0 || write_size == 0) return 64;
  /* Each read lands at its file offset's place in a page, with the bytes
     still waiting to go out just in front of it: room for them and a page
     in front of the block. */
  enum { kPage = 4096 };
  const size_t front = ((size_t)write_size + kPage - 1) / kPage * kPage + kPage;
  char* const buffer = VirtualAlloc(NULL, front + read_size + kPage,
                                    MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  const long long start = BenchMicroseconds();
  HANDLE in = CreateFileA(args[3], GENERIC_READ, FILE_SHARE_READ, NULL,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
  HANDLE out = CreateFileA(args[4], GENERIC_WRITE, FILE_SHARE_READ, NULL,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
  if (buffer == NULL || in == INVALID_HANDLE_VALUE ||
      out == INVALID_HANDLE_VALUE) {
    return 1;
  }
  unsigned long long offset = 0; /* of the next read, in both files */
  DWORD held = 0;
  const char* waiting = buffer + front;
  int ok = 1;
  for (;;) {
    char* const at = buffer + front + offset % kPage;
    memmove(at - held, waiting, held);
    DWORD got = 0;
    if (!ReadFile(in, at, read_size, &got, NULL)) {
      ok = 0;
      break;
    }
    offset += got;
    const char* from = at - held;
    held += got;
    while (held >= write_size && ok) {
      ok = WriteAll(out, from, write_size);
      from += write_size;
      held -= write_size;
    }
    waiting = from;
    if (got == 0 || !ok) break;
  }
  if (ok && held > 0) ok = WriteAll(out, waiting, held);
  ok = CloseHandle(out) && ok;
  CloseHandle(in);
  if (timed) fprintf(stderr, "%lld\n", BenchMicroseconds() - start);
  VirtualFree(buffer, 0, MEM_RELEASE);
  return ok ? 0 : 1;
}
