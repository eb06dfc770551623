/*
 * Quorl: writes highlight files.
 *
 * A highlight file is a fixed comment header carrying one or five highlight
 * lines, followed by a line-by-line copy of an input text file, with CR LF
 * line ends. Every argument is a NUL-terminated byte string of at most 1023
 * bytes; highlight lines are written byte for byte, and paths name files as
 * the system reads them (on Windows in the file functions' code page, at any
 * length, text that is invalid there refused). On Windows, HILIGHTEDITW and
 * HILIGHTEDIT2W take every argument in UTF-16 instead, and open any name
 * the system holds. Every result is a pointer to a
 * constant NUL-terminated text inside the library (Shift_JIS for the edit
 * messages): never null, never to be changed or freed, valid while the library
 * is loaded, and the same pointer for the same outcome.
 *
 * Calling convention: QUORL_CALL is __stdcall on 32-bit Windows, where hosts
 * load Quorl.dll by name and expect the callee to pop its arguments, and
 * empty (the platform's C convention) everywhere else.
 *
 * The functions keep no state and may be called from several threads at
 * once, as long as no two calls write the same output file.
 */
#ifndef QUORL_H
#define QUORL_H

#if defined(_WIN32) && !defined(_WIN64)
#define QUORL_CALL __stdcall
#else
#define QUORL_CALL
#endif

#if defined(_WIN32)
#define QUORL_API /* exported by name through quorl.def */
#elif defined(__GNUC__)
#define QUORL_API __attribute__((visibility("default")))
#else
#define QUORL_API
#endif

/*
 * The result messages: the edit functions return exactly one of these eight
 * texts, as Shift_JIS bytes. Compare a result with them by content (strcmp);
 * the pointer returned is the library's own, not these literals.
 */

/* 正常終了: the output was written whole. */
#define QUORL_MSG_SUCCESS "\x90\xB3\x8F\xED\x8F\x49\x97\xB9"

/* ファイルオープンエラー（Ｒ）: the input could not be opened. */
#define QUORL_MSG_INPUT_OPEN_FAILED                                  \
  "\x83\x74\x83\x40\x83\x43\x83\x8B\x83\x49\x81\x5B\x83\x76\x83\x93" \
  "\x83\x47\x83\x89\x81\x5B\x81\x69\x82\x71\x81\x6A"

/*
 * ファイルオープンエラー（Ｗ: the output could not be opened (also when it
 * is the input itself). It has no closing bracket, unlike the others.
 */
#define QUORL_MSG_OUTPUT_OPEN_FAILED                                 \
  "\x83\x74\x83\x40\x83\x43\x83\x8B\x83\x49\x81\x5B\x83\x76\x83\x93" \
  "\x83\x47\x83\x89\x81\x5B\x81\x69\x82\x76"

/* 強調行書込中エラー: writing a line of the header failed. */
#define QUORL_MSG_HEADER_WRITE_FAILED \
  "\x8B\xAD\x92\xB2\x8D\x73\x8F\x91\x8D\x9E\x92\x86\x83\x47\x83\x89\x81\x5B"

/* ファイル読込中エラー: reading the input failed. */
#define QUORL_MSG_READ_FAILED                                                \
  "\x83\x74\x83\x40\x83\x43\x83\x8B\x93\xC7\x8D\x9E\x92\x86\x83\x47\x83\x89" \
  "\x81\x5B"

/* ファイル書込中エラー: writing a copied line failed. */
#define QUORL_MSG_COPY_WRITE_FAILED                                          \
  "\x83\x74\x83\x40\x83\x43\x83\x8B\x8F\x91\x8D\x9E\x92\x86\x83\x47\x83\x89" \
  "\x81\x5B"

/*
 * ファイルクローズエラー（Ｗ）: closing the output failed; bytes still
 * buffered were refused (a full disk).
 */
#define QUORL_MSG_OUTPUT_CLOSE_FAILED                                \
  "\x83\x74\x83\x40\x83\x43\x83\x8B\x83\x4E\x83\x8D\x81\x5B\x83\x59" \
  "\x83\x47\x83\x89\x81\x5B\x81\x69\x82\x76\x81\x6A"

/* ファイルクローズエラー（Ｒ）: closing the input failed. */
#define QUORL_MSG_INPUT_CLOSE_FAILED                                 \
  "\x83\x74\x83\x40\x83\x43\x83\x8B\x83\x4E\x83\x8D\x81\x5B\x83\x59" \
  "\x83\x47\x83\x89\x81\x5B\x81\x69\x82\x71\x81\x6A"

/* The text GETVERSION returns. */
#define QUORL_VERSION_TEXT "101"

#if defined(_WIN32) && !defined(__cplusplus)
#include <stddef.h> /* wchar_t, for the wide functions */
#endif

#ifdef __cplusplus
extern "C" {
#endif

/*
 * The build writes the declarations from here to the end mark out again as
 * quorl_ffi.h, installed beside this header: the same functions (on
 * Windows with the wide ones below) with the macros resolved for the
 * platform and no preprocessor lines, which an FFI that reads C
 * declarations takes as they are (LuaJIT's ffi.cdef).
 */
/* quorl_ffi.h: begin */

/*
 * Writes `output_path` as a highlight file with one highlight line, copying
 * `input_path` after the header. Note the order: the line comes first.
 * Returns one of the eight result messages (QUORL_MSG_...):
 * QUORL_MSG_SUCCESS when the file was written whole.
 */
QUORL_API const char* QUORL_CALL HILIGHTEDIT(const char* highlight_line,
                                             const char* input_path,
                                             const char* output_path);

/*
 * The same with five highlight lines. Note the order: the paths come first.
 */
QUORL_API const char* QUORL_CALL HILIGHTEDIT2(const char* input_path,
                                              const char* output_path,
                                              const char* highlight_line1,
                                              const char* highlight_line2,
                                              const char* highlight_line3,
                                              const char* highlight_line4,
                                              const char* highlight_line5);

/* Returns the version text, QUORL_VERSION_TEXT. */
QUORL_API const char* QUORL_CALL GETVERSION(void);
/* quorl_ffi.h: end */

#if defined(_WIN32)
/* quorl_ffi.h: Windows begin */

/*
 * Windows only, the first choice there: HILIGHTEDIT with every argument in
 * UTF-16, as a Unicode host holds text. Each argument holds at most 1023
 * UTF-16 units; a null pointer or a longer one is refused by role, as the
 * byte functions refuse theirs. The paths go to the system as given, with
 * no code page in between, so any name Windows holds can be opened (long
 * ones in the \\?\ form, as the byte functions do). The line is written as
 * its Shift_JIS bytes (code page 932, whatever the ANSI code page): a line
 * with a character that has no exact Shift_JIS form (no best fit, such as
 * U+00E9, U+301C, U+2212, an emoji or a lone surrogate), or whose
 * Shift_JIS form is over 1023 bytes, is refused with
 * QUORL_MSG_HEADER_WRITE_FAILED before any file is opened. Returns the
 * same eight messages, the same pointer for the same outcome as HILIGHTEDIT.
 */
QUORL_API const char* QUORL_CALL HILIGHTEDITW(const wchar_t* highlight_line,
                                              const wchar_t* input_path,
                                              const wchar_t* output_path);

/* HILIGHTEDIT2 in UTF-16, as HILIGHTEDITW is HILIGHTEDIT. */
QUORL_API const char* QUORL_CALL HILIGHTEDIT2W(const wchar_t* input_path,
                                               const wchar_t* output_path,
                                               const wchar_t* highlight_line1,
                                               const wchar_t* highlight_line2,
                                               const wchar_t* highlight_line3,
                                               const wchar_t* highlight_line4,
                                               const wchar_t* highlight_line5);
/* quorl_ffi.h: Windows end */
#endif

#ifdef __cplusplus
}
#endif

#endif /* QUORL_H */
