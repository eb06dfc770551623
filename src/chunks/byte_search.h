// Finding bytes in the streams' buffers: the byte search every stream uses.
// (The copy's walks over a block look at whole chunks: line_chunks.h.)
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace quorl::bytes {

#if defined(__SSE2__)
using Bytes16 = char __attribute__((vector_size(16)));

// Bit i is set when p[i] is `c`.
inline unsigned Match16(const char* p, char c) {
  Bytes16 bytes;
  std::memcpy(&bytes, p, sizeof bytes);
  const Bytes16 hit = bytes == c;
  return static_cast<std::uint16_t>(__builtin_ia32_pmovmskb128(hit));
}
#endif

// The first `c` in [from, to), or null. The GNU C library's memchr is
// quicker than anything here, but the msvcrt.dll of Wine looks at one byte
// at a time, and under Wine that was over half of an edit's time. So the
// Windows build (SSE2 on both Windows architectures) searches for itself,
// 64 bytes at a time, then 16 at a time where one holds it.
inline const char* FindByte(const char* from, const char* to, char c) {
#if defined(QUORL_OWN_BYTE_SEARCH) && defined(__SSE2__)
  for (; to - from >= 64; from += 64) {
    Bytes16 any = {};
    for (int k = 0; k < 4; ++k) {
      Bytes16 bytes;
      std::memcpy(&bytes, from + 16 * k, sizeof bytes);
      any |= bytes == c;
    }
    if (__builtin_ia32_pmovmskb128(any) != 0) break;
  }
  for (; to - from >= 16; from += 16) {
    if (const unsigned mask = Match16(from, c)) {
      return from + std::countr_zero(mask);
    }
  }
  for (; from < to; ++from) {
    if (*from == c) return from;
  }
  return nullptr;
#else
  return static_cast<const char*>(
      std::memchr(from, c, static_cast<std::size_t>(to - from)));
#endif
}

// FindByte on a counted range, with memchr's interface.
inline const void* FindByte(const void* data, char c, std::size_t size) {
  const char* const from = static_cast<const char*>(data);
  return FindByte(from, from + size, c);
}

}  // namespace quorl::bytes
