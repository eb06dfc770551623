/*
 * A host that loads Quorl by file name at run time and finds the three
 * exports by their plain names, as hosts written in other languages do. It
 * takes only the calling-convention macro and the messages from quorl.h,
 * and needs no import library.
 *
 *   run_time_host LIBRARY INPUT OUTPUT [LINE]...
 *
 * LIBRARY is a path or a name the loader searches for (libQuorl.so.1,
 * Quorl.dll). No LINE or one LINE calls HILIGHTEDIT; two to five call
 * HILIGHTEDIT2 with the rest left empty. Prints the version and the result
 * message as hex bytes (it is Shift_JIS); exits 0 when the file was written
 * whole, 1 on any other message, 2 when the library cannot be used.
 */
#include <quorl.h>
#include <stdio.h>
#include <string.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

/* QUORL_CALL: __stdcall on 32-bit Windows, the C convention elsewhere. */

typedef const char*(QUORL_CALL* EditFunction)(const char*, const char*,
                                              const char*);
typedef const char*(QUORL_CALL* Edit2Function)(const char*, const char*,
                                               const char*, const char*,
                                               const char*, const char*,
                                               const char*);
typedef const char*(QUORL_CALL* VersionFunction)(void);

/* Any function pointer converts to and from this one without a warning. */
typedef void (*AnyFunction)(void);

#ifdef _WIN32
typedef HMODULE Library;

static Library OpenLibrary(const char* name) { return LoadLibraryA(name); }

static AnyFunction FindExport(Library library, const char* name) {
  return (AnyFunction)GetProcAddress(library, name);
}

static void CloseLibrary(Library library) { FreeLibrary(library); }

static void ReportLoadError(const char* what, const char* name) {
  fprintf(stderr, "run_time_host: %s %s: error %lu\n", what, name,
          (unsigned long)GetLastError());
}
#else
typedef void* Library;

static Library OpenLibrary(const char* name) {
  return dlopen(name, RTLD_NOW | RTLD_LOCAL);
}

static AnyFunction FindExport(Library library, const char* name) {
  /* dlsym returns an object pointer; ISO C has no cast from it to a
   * function pointer, so its bytes are copied (as POSIX allows). */
  void* symbol = dlsym(library, name);
  AnyFunction function = NULL;
  if (symbol != NULL) memcpy(&function, &symbol, sizeof function);
  return function;
}

static void CloseLibrary(Library library) { dlclose(library); }

static void ReportLoadError(const char* what, const char* name) {
  const char* detail = dlerror();
  fprintf(stderr, "run_time_host: %s %s: %s\n", what, name,
          detail != NULL ? detail : "unknown error");
}
#endif

static void PrintHex(const char* label, const char* text) {
  const unsigned char* byte = (const unsigned char*)text;
  printf("%s:", label);
  for (; *byte != '\0'; ++byte) printf(" %02X", *byte);
  printf("\n");
}

int main(int argc, char** argv) {
  if (argc < 4 || argc > 9) {
    fprintf(stderr, "usage: run_time_host LIBRARY INPUT OUTPUT [LINE]...\n");
    return 2;
  }
  const char* input = argv[2];
  const char* output = argv[3];
  const char* lines[5] = {"", "", "", "", ""};
  const int line_count = argc - 4;
  for (int i = 0; i < line_count; ++i) lines[i] = argv[4 + i];

  Library library = OpenLibrary(argv[1]);
  if (library == NULL) {
    ReportLoadError("cannot load", argv[1]);
    return 2;
  }
  EditFunction edit = (EditFunction)FindExport(library, "HILIGHTEDIT");
  Edit2Function edit2 = (Edit2Function)FindExport(library, "HILIGHTEDIT2");
  VersionFunction version = (VersionFunction)FindExport(library, "GETVERSION");
  if (edit == NULL || edit2 == NULL || version == NULL) {
    ReportLoadError("missing an export in", argv[1]);
    CloseLibrary(library);
    return 2;
  }

  printf("version: %s\n", version());
  const char* message = line_count <= 1
                            ? edit(lines[0], input, output)
                            : edit2(input, output, lines[0], lines[1], lines[2],
                                    lines[3], lines[4]);
  PrintHex("message", message);
  /* The message lives in the library: compare it before unloading. */
  const int status = strcmp(message, QUORL_MSG_SUCCESS) == 0 ? 0 : 1;
  CloseLibrary(library);
  return status;
}
