// The text every benchmark measures: lines from empty to a few hundred
// bytes, ASCII, Shift_JIS or both mixed, from a fixed seed, so every run
// and every tool gets the same bytes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

namespace quorl::bench {

class TextMaker {
 public:
  // The next line, without its line end. Its bytes are never CR, LF, 0x1A
  // or NUL.
  const std::string& NextLine() {
    line_.clear();
    const std::size_t length = LineLength();
    const std::uint32_t script = Below(10);  // 0-4 ASCII, 5-7 SJIS, 8-9 both
    while (line_.size() < length) {
      const bool wide = script >= 8 ? Below(2) == 0 : script >= 5;
      if (wide && line_.size() + 2 <= length) {
        AppendShiftJis();
      } else {
        line_ += Below(64) < 10 ? ' ' : static_cast<char>('!' + Below(94));
      }
    }
    return line_;
  }

  // Lines with CR LF ends, `size` bytes exactly (the last line is cut to
  // fit, and is at least its line end).
  std::string CrLfText(std::size_t size) {
    std::string text;
    while (size - text.size() >= 2) {
      const std::size_t left = size - text.size();
      const std::string& line = NextLine();
      text.append(line, 0, std::min(line.size(), left - 2));
      // One byte left over could not hold a line end: give it to this line.
      if (size - text.size() == 3) text += ' ';
      text += "\r\n";
    }
    return text;
  }

 private:
  // xorshift64*: fast, and the same sequence on every machine.
  std::uint32_t Below(std::uint32_t n) {
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    return static_cast<std::uint32_t>(((state_ * 0x2545F4914F6CDD1DULL) >> 32) %
                                      n);
  }

  std::size_t LineLength() {
    const std::uint32_t kind = Below(100);
    if (kind < 10) return 0;
    if (kind < 55) return 1 + Below(80);
    if (kind < 90) return 80 + Below(120);
    return 200 + Below(250);
  }

  // One JIS X 0208 character: kana (rows 4 and 5) or first-level kanji
  // (rows 16 to 46), cells 1 to 83, all assigned, in Shift_JIS.
  void AppendShiftJis() {
    const std::uint32_t pick = Below(33);
    const std::uint32_t row = pick < 2 ? 4 + pick : 14 + pick;
    const std::uint32_t cell = 1 + Below(83);
    const std::uint32_t j1 = row + 0x20;
    const std::uint32_t j2 = cell + 0x20;
    const std::uint32_t s1 = ((j1 + 1) >> 1) + (j1 <= 0x5E ? 0x70 : 0xB0);
    const std::uint32_t s2 =
        (j1 & 1) != 0 ? j2 + (j2 >= 0x60 ? 0x20 : 0x1F) : j2 + 0x7E;
    line_ += static_cast<char>(s1);
    line_ += static_cast<char>(s2);
  }

  std::uint64_t state_ = 0x9E3779B97F4A7C15ULL;
  std::string line_;
};

}  // namespace quorl::bench
