/* stdio_edit LINE INPUT OUTPUT: the stdio anchor as a command, to be timed
   the way `quorl edit` is. */
#include <stdio.h>

#include "stdio_edit.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: %s HIGHLIGHT_LINE INPUT OUTPUT\n", argv[0]);
    return 64;
  }
  const char* const lines[] = {argv[1]};
  return StdioEdit(lines, 1, argv[2], argv[3]);
}
