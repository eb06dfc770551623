/*
 * A host linked against Quorl at build time: through find_package(Quorl)
 * (see CMakeLists.txt beside it) or with `pkg-config --cflags --libs quorl`.
 *
 *   linked_host INPUT OUTPUT [LINE]...
 *
 * No LINE or one LINE calls HILIGHTEDIT; two to five call HILIGHTEDIT2 with
 * the rest left empty. Prints the version and the result message as hex
 * bytes (it is Shift_JIS); exits 0 when the file was written whole, 1 on any
 * other message.
 */
#include <quorl.h>
#include <stdio.h>
#include <string.h>

int main(int argc, char** argv) {
  if (argc < 3 || argc > 8) {
    fprintf(stderr, "usage: linked_host INPUT OUTPUT [LINE]...\n");
    return 2;
  }
  const char* lines[5] = {"", "", "", "", ""};
  const int line_count = argc - 3;
  for (int i = 0; i < line_count; ++i) lines[i] = argv[3 + i];

  printf("version: %s\n", GETVERSION());
  const char* message = line_count <= 1
                            ? HILIGHTEDIT(lines[0], argv[1], argv[2])
                            : HILIGHTEDIT2(argv[1], argv[2], lines[0], lines[1],
                                           lines[2], lines[3], lines[4]);
  printf("message:");
  for (const unsigned char* byte = (const unsigned char*)message; *byte != '\0';
       ++byte) {
    printf(" %02X", *byte);
  }
  printf("\n");
  return strcmp(message, QUORL_MSG_SUCCESS) == 0 ? 0 : 1;
}
