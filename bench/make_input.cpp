// make_input BYTES CRLF_OUTPUT LF_OUTPUT: writes the benchmark's text twice,
// the same lines both times, BYTES bytes with CR LF line ends and the same
// lines with LF alone (the form unix2dos converts).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_text.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s BYTES CRLF_OUTPUT LF_OUTPUT\n", argv[0]);
    return 64;
  }
  const unsigned long long size = std::strtoull(argv[1], nullptr, 10);
  std::FILE* crlf = std::fopen(argv[2], "wb");
  std::FILE* lf = std::fopen(argv[3], "wb");
  if (crlf == nullptr || lf == nullptr) {
    std::perror("make_input");
    return 1;
  }
  quorl::bench::TextMaker maker;
  std::string line;
  unsigned long long left = size;
  while (left >= 2) {
    line = maker.NextLine();
    line.resize(std::min<unsigned long long>(line.size(), left - 2));
    // One byte left over could not hold a line end: give it to this line.
    if (left - line.size() - 2 == 1) line += ' ';
    std::fwrite(line.data(), 1, line.size(), crlf);
    std::fputs("\r\n", crlf);
    std::fwrite(line.data(), 1, line.size(), lf);
    std::fputc('\n', lf);
    left -= line.size() + 2;
  }
  const bool ok = std::fclose(crlf) == 0 && std::fclose(lf) == 0;
  return ok ? 0 : 1;
}
