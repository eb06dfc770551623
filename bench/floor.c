/* floor rw|expand INPUT OUTPUT: the least a copy that looks at the bytes
   must pay, as whole processes to set beside an edit.
     rw      reads 256 KiB at a time and writes each block as it came;
     expand  the same, with each LF that lacks a CR written as CR LF, 32
             bytes at a time, the way that suits the text (AVX2 where the
             processor has it, else a byte at a time), each output block
             in one write.
   No text rules beyond that: no pieces, no NUL, no 0x1A. Both buffers are
   page-aligned, and each read and each write has its memory at the file
   offset's place within a page: some processors copy several times slower
   between places a few bytes apart, and a floor must pay the least any
   program could. */
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

enum { kBlock = 256 << 10, kPage = 4096 };

static int WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n <= 0) return 0;
    data += n;
    size -= (size_t)n;
  }
  return 1;
}

/* Expands in[0, size) to out; `cr` says whether the byte before in[0] was a
   CR, and is left saying that of the last byte. Returns the bytes stored. */
static size_t ExpandPlain(const char* in, size_t size, char* out, int* cr) {
  char* o = out;
  for (size_t i = 0; i < size; ++i) {
    if (in[i] == '\n' && !*cr) *o++ = '\r';
    *cr = in[i] == '\r';
    *o++ = in[i];
  }
  return (size_t)(o - out);
}

#if defined(__x86_64__)
/* For the 8 bytes of a chunk whose lone LFs are the bits of m: the pshufb
   order that spreads them out with a gap before each such LF, and the CRs
   that fill the gaps. */
static unsigned char spread[256][16];
static unsigned char gaps[256][16];

static void MakeSpreadTables(void) {
  for (int m = 0; m < 256; ++m) {
    int o = 0;
    memset(spread[m], 0x80, 16);
    for (int b = 0; b < 8; ++b) {
      if (m >> b & 1) gaps[m][o++] = '\r';
      spread[m][o++] = (unsigned char)b;
    }
  }
}

/* Two ways with AVX2, for two kinds of text. Where most chunks have no LF
   that lacks its CR (CR LF text, long lines), a branch on that is taken
   the same way chunk after chunk and costs nothing: such a chunk is stored
   whole. Where about half of the chunks have one (LF text), the branch
   would be mispredicted half the time: there a chunk with one such LF or
   none is stored with no branch on which (the chunk whole, a CR at the
   LF's place or at 32, and the chunk from the LF on just after it). Either
   way a chunk with two or more is spread 8 bytes at a time by the tables
   above. Each tells in `*busy` how many chunks had such an LF, from which
   the next block's way is chosen. */
__attribute__((target("avx2,bmi,popcnt,ssse3"))) static size_t ExpandAvx2(
    const char* in, size_t size, char* out, int* cr, int branch_free,
    size_t* busy) {
  const __m256i lf = _mm256_set1_epi8('\n');
  const __m256i crs = _mm256_set1_epi8('\r');
  char* o = out;
  size_t i = 0;
  unsigned carry = (unsigned)*cr;
  size_t with_lone = 0;
  for (; i + 32 <= size; i += 32) {
    const char* const chunk = in + i;
    const __m256i v = _mm256_loadu_si256((const __m256i*)chunk);
    const unsigned lfs =
        (unsigned)_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, lf));
    const unsigned c =
        (unsigned)_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, crs));
    const unsigned lone = lfs & ~((c << 1) | carry);
    carry = c >> 31;
    with_lone += lone != 0;
    if (branch_free) {
      const unsigned first = _tzcnt_u32(lone);
      _mm256_storeu_si256((__m256i*)o, v);
      o[first] = '\r';
      _mm256_storeu_si256((__m256i*)(o + first + 1),
                          _mm256_loadu_si256((const __m256i*)(chunk + first)));
      if (__builtin_expect(_blsr_u32(lone) == 0, 1)) {
        o += 32 + (first < 32);
        continue;
      }
    } else if (lone == 0) {
      _mm256_storeu_si256((__m256i*)o, v);
      o += 32;
      continue;
    }
    for (int at = 0; at < 32; at += 8) {
      const unsigned m = lone >> at & 0xFF;
      const __m128i bytes = _mm_loadl_epi64((const __m128i*)(chunk + at));
      const __m128i order = _mm_loadu_si128((const __m128i*)spread[m]);
      const __m128i fill = _mm_loadu_si128((const __m128i*)gaps[m]);
      _mm_storeu_si128((__m128i*)o,
                       _mm_or_si128(_mm_shuffle_epi8(bytes, order), fill));
      o += 8 + __builtin_popcount(m);
    }
  }
  *cr = (int)carry;
  *busy = with_lone;
  return (size_t)(o - out) + ExpandPlain(in + i, size - i, o, cr);
}
#endif

int main(int argc, char** argv) {
  if (argc != 4 || (strcmp(argv[1], "rw") != 0 && strcmp(argv[1], "expand"))) {
    fprintf(stderr, "usage: %s rw|expand INPUT OUTPUT\n", argv[0]);
    return 64;
  }
  const int expand = strcmp(argv[1], "expand") == 0;
  /* Room to read 32 bytes and store 65 past the end, and a page in front
     of each for its place. */
  const size_t block_size = kBlock + 32 + kPage;
  const size_t out_size = 2 * (size_t)kBlock + 128 + kPage;
  char* block = mmap(NULL, block_size, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  char* out_base = mmap(NULL, out_size, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  const int in_fd = open(argv[2], O_RDONLY);
  const int out_fd = open(argv[3], O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (block == MAP_FAILED || out_base == MAP_FAILED || in_fd < 0 ||
      out_fd < 0) {
    return 1;
  }
#if defined(__x86_64__)
  __builtin_cpu_init();
  const int avx2 = __builtin_cpu_supports("avx2") &&
                   __builtin_cpu_supports("bmi") &&
                   __builtin_cpu_supports("popcnt");
  MakeSpreadTables();
#endif
  int cr = 0;
  int branch_free = 0;  /* the first block finds out which way suits */
  uint64_t read_at = 0; /* the files' offsets */
  uint64_t written = 0;
  for (;;) {
    char* const in = block + read_at % kPage;
    const ssize_t got = read(in_fd, in, kBlock);
    if (got < 0) return 1;
    if (got == 0) break;
    read_at += (uint64_t)got;
    if (!expand) {
      if (!WriteAll(out_fd, in, (size_t)got)) return 1;
      continue;
    }
    char* const out = out_base + written % kPage;
#if defined(__x86_64__)
    size_t size;
    if (avx2) {
      size_t busy;
      size = ExpandAvx2(in, (size_t)got, out, &cr, branch_free, &busy);
      /* The branch-free way where a quarter of the chunks or more had an
         LF without its CR. */
      branch_free = busy * 4 >= (size_t)got / 32;
    } else {
      size = ExpandPlain(in, (size_t)got, out, &cr);
    }
#else
    const size_t size = ExpandPlain(in, (size_t)got, out, &cr);
#endif
    if (!WriteAll(out_fd, out, size)) return 1;
    written += size;
  }
  munmap(block, block_size);
  munmap(out_base, out_size);
  return close(out_fd) == 0 && close(in_fd) == 0 ? 0 : 1;
}
