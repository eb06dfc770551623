/* The same edit as Quorl's for the texts the benchmark makes (no NUL, no
   0x1A, lines shorter than 2047 bytes), in the way it is usually written:
   fgets into 2048 bytes, and every line written by fprintf.

   On Windows the files are the C runtime's text streams (fopen "r" and
   "w"): they give CR LF as LF and store LF as CR LF, so a line is written
   by fprintf "%s\n". Elsewhere the CR arrives with the line and goes out by
   hand, "%s\r\n". */
#ifdef _WIN32
/* The C runtime's own fprintf (msvcrt.dll), not MinGW's replacement. */
#define __USE_MINGW_ANSI_STDIO 0
#endif

#include "stdio_edit.h"

#include <stdio.h>
#include <string.h>

#ifdef _WIN32
#define LINE_FORMAT "%s\n"
#else
#define LINE_FORMAT "%s\r\n"
#endif

static const char kRuleLine[] = "//------------------------//";
/* // 強調ファイル編集ＤＬＬ // */
static const char kTitleLine[] =
    "\x2F\x2F\x20\x8B\xAD\x92\xB2\x83\x74\x83\x40\x83\x43\x83\x8B\x95\xD2\x8F"
    "\x57\x82\x63\x82\x6B\x82\x6B\x20\x2F\x2F";

int StdioEdit(const char* const* highlight_lines, int count,
              const char* input_path, const char* output_path) {
  FILE* in = fopen(input_path, "r");
  if (in == NULL) return 1;
  FILE* out = fopen(output_path, "w");
  if (out == NULL) {
    fclose(in);
    return 2;
  }
  int failed = fprintf(out, LINE_FORMAT, kRuleLine) < 0 ||
               fprintf(out, LINE_FORMAT, kTitleLine) < 0 ||
               fprintf(out, LINE_FORMAT, kRuleLine) < 0;
  for (int i = 0; !failed && i < count; ++i) {
    failed = fprintf(out, LINE_FORMAT, highlight_lines[i]) < 0;
  }
  if (!failed) failed = fprintf(out, LINE_FORMAT, kRuleLine) < 0;
  char line[2048];
  while (!failed && fgets(line, sizeof line, in) != NULL) {
    size_t length = strlen(line);
    if (length > 0 && line[length - 1] == '\n') {
      line[--length] = '\0';
#ifndef _WIN32
      if (length > 0 && line[length - 1] == '\r') line[--length] = '\0';
#endif
    }
    failed = fprintf(out, LINE_FORMAT, line) < 0;
  }
  if (!failed && ferror(in)) failed = 4;
  if (fclose(out) != 0 && !failed) failed = 6;
  if (fclose(in) != 0 && !failed) failed = 7;
  return failed;
}
