/*
 * Quorl: writes highlight files.
 *
 * A highlight file is a fixed comment header carrying one or five highlight
 * lines, followed by a line-by-line copy of an input text file, with CR LF
 * line ends. Every argument is a NUL-terminated byte string of at most 1023
 * bytes; paths go to the system unchanged and highlight lines are written
 * byte for byte. Every result is a pointer to a constant NUL-terminated text
 * inside the library (Shift_JIS for the edit messages): never null, never to
 * be changed or freed, valid while the library is loaded, and the same
 * pointer for the same outcome.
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

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Writes `output_path` as a highlight file with one highlight line, copying
 * `input_path` after the header. Note the order: the line comes first.
 * Returns one of the eight result messages; "\x90\xB3\x8F\xED\x8F\x49\x97\xB9"
 * (Shift_JIS for "success") when the file was written whole.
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

/* Returns the version text "101". */
QUORL_API const char* QUORL_CALL GETVERSION(void);

#ifdef __cplusplus
}
#endif

#endif /* QUORL_H */
