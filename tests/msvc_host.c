/*
 * A host as an MSVC user builds one: compiled for the MSVC ABI against
 * quorl.h alone and linked with an MSVC-style linker against Quorl.lib,
 * with the linker's defaults (on 32-bit Windows, /SAFESEH). No C runtime
 * is linked, only KERNEL32: the program starts at HostMain.
 *
 * In the current folder it reads in.txt and writes hl1.txt (HILIGHTEDIT,
 * the line "mark") and hl5.txt (HILIGHTEDIT2, the lines "l1" to "l5"), and
 * the same through the wide functions as hl1w.txt and hl5w.txt.
 * Prints "version: 101" and one line per edit, "hl1: ok" when the edit
 * returned the success message; exits 0 when all five calls gave what
 * they should.
 */
#include <quorl.h>

typedef void* Handle;
__declspec(dllimport) Handle __stdcall GetStdHandle(unsigned long which);
__declspec(dllimport) int __stdcall WriteFile(Handle file, const void* data,
                                              unsigned long size,
                                              unsigned long* written,
                                              void* overlapped);
__declspec(dllimport) void __stdcall ExitProcess(unsigned code);

static unsigned long Length(const char* text) {
  unsigned long n = 0;
  while (text[n] != '\0') ++n;
  return n;
}

static int Same(const char* a, const char* b) {
  while (*a != '\0' && *a == *b) ++a, ++b;
  return *a == *b;
}

static void Print(const char* text) {
  unsigned long written = 0;
  WriteFile(GetStdHandle((unsigned long)-11), text, Length(text), &written, 0);
}

/* Prints "NAME: ok" or "NAME: failed"; returns 1 on failure. */
static int Report(const char* name, const char* message) {
  const int ok = Same(message, QUORL_MSG_SUCCESS);
  Print(name);
  Print(ok ? ": ok\n" : ": failed\n");
  return !ok;
}

void HostMain(void) {
  int failures = 0;
  const char* version = GETVERSION();
  Print("version: ");
  Print(version);
  Print("\n");
  failures += !Same(version, QUORL_VERSION_TEXT);
  failures += Report("hl1", HILIGHTEDIT("mark", "in.txt", "hl1.txt"));
  failures += Report(
      "hl5", HILIGHTEDIT2("in.txt", "hl5.txt", "l1", "l2", "l3", "l4", "l5"));
  failures += Report("hl1w", HILIGHTEDITW(L"mark", L"in.txt", L"hl1w.txt"));
  failures += Report("hl5w", HILIGHTEDIT2W(L"in.txt", L"hl5w.txt", L"l1", L"l2",
                                           L"l3", L"l4", L"l5"));
  ExitProcess(failures == 0 ? 0 : 1);
}
