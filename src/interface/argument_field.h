// A fixed copy of one string argument, so that the edit never works on the
// caller's memory.
#pragma once

#include <cstddef>
#include <cstring>

namespace quorl {

class ArgumentField {
 public:
  static constexpr std::size_t kSize = 1024;
  static constexpr std::size_t kMaxLength = kSize - 1;

  // Only the text itself is ever read, so the rest of the field is left as
  // it is rather than cleared on every call.
  ArgumentField() { bytes_[0] = '\0'; }

  // Copies `text` whole. Refuses a null pointer and a text longer than
  // kMaxLength bytes: cutting a path would name another file, and cutting a
  // line would write other text than the caller gave.
  bool Assign(const char* text) {
    if (text == nullptr) return false;
    // memchr stops at the first NUL, so no byte past the text is read.
    const void* end = std::memchr(text, '\0', kSize);
    if (end == nullptr) return false;
    std::memcpy(
        bytes_, text,
        static_cast<std::size_t>(static_cast<const char*>(end) - text) + 1);
    return true;
  }

  const char* c_str() const { return bytes_; }

 private:
  char bytes_[kSize];
};

// The same for an argument in UTF-16 units (the wide exports): at most
// kMaxLength units, copied whole or refused.
class WideArgumentField {
 public:
  static constexpr std::size_t kSize = ArgumentField::kSize;
  static constexpr std::size_t kMaxLength = kSize - 1;

  WideArgumentField() { units_[0] = L'\0'; }

  bool Assign(const wchar_t* text) {
    if (text == nullptr) return false;
    // Unit by unit up to the NUL, so that no unit past the text is read.
    for (std::size_t i = 0; i < kSize; ++i) {
      const wchar_t unit = text[i];
      units_[i] = unit;
      if (unit == L'\0') return true;
    }
    return false;
  }

  const wchar_t* c_str() const { return units_; }

 private:
  wchar_t units_[kSize];
};

}  // namespace quorl
