// make_input BYTES CRLF_OUTPUT LF_OUTPUT: writes the benchmark's text twice,
// the same lines both times, BYTES bytes with CR LF line ends and the same
// lines with LF alone (the form unix2dos converts).
// make_input --shape SHAPE BYTES OUTPUT: BYTES bytes of one input shape:
//   crlf    the benchmark's lines, CR LF ends
//   lf      the same lines, LF ends
//   mixed   the same lines, every other one with CR LF, the rest LF
//   short   lines of 9 bytes and an LF (10 bytes each)
//   long    lines of 2998 bytes and CR LF, longer than a piece
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench_text.h"

namespace {

int WriteShape(const char* shape, unsigned long long size, const char* path) {
  const bool short_lines = std::strcmp(shape, "short") == 0;
  const bool long_lines = std::strcmp(shape, "long") == 0;
  const bool mixed = std::strcmp(shape, "mixed") == 0;
  const bool lf = std::strcmp(shape, "lf") == 0;
  if (!short_lines && !long_lines && !mixed && !lf &&
      std::strcmp(shape, "crlf") != 0) {
    std::fprintf(stderr, "make_input: no shape '%s'\n", shape);
    return 64;
  }
  std::FILE* out = std::fopen(path, "wb");
  if (out == nullptr) {
    std::perror("make_input");
    return 1;
  }
  quorl::bench::TextMaker maker;
  std::string text;
  text.reserve(size + 4096);
  for (unsigned long long n = 0; text.size() < size; ++n) {
    if (short_lines || long_lines) {
      const std::size_t length = short_lines ? 9 : 2998;
      std::string line;
      while (line.size() < length) line += maker.NextLine() + ' ';
      line.resize(length);
      text += line;
      text += short_lines ? "\n" : "\r\n";
      continue;
    }
    text += maker.NextLine();
    text += lf || (mixed && n % 2 == 1) ? "\n" : "\r\n";
  }
  text.resize(size);
  const bool ok = std::fwrite(text.data(), 1, text.size(), out) == text.size();
  return std::fclose(out) == 0 && ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "--shape") == 0) {
    return WriteShape(argv[2], std::strtoull(argv[3], nullptr, 10), argv[4]);
  }
  if (argc != 4) {
    std::fprintf(stderr,
                 "usage: %s BYTES CRLF_OUTPUT LF_OUTPUT\n"
                 "       %s --shape crlf|lf|mixed|short|long BYTES OUTPUT\n",
                 argv[0], argv[0]);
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
