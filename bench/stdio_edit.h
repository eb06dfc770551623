/* The highlight-file edit written plainly with C stdio: the anchor the
   benchmark measures Quorl against. */
#ifndef QUORL_BENCH_STDIO_EDIT_H_
#define QUORL_BENCH_STDIO_EDIT_H_

#ifdef __cplusplus
extern "C" {
#endif

/* Writes `output_path` from `input_path` with `count` highlight lines in the
   header. Returns 0 on success, non-zero on the first failure. */
int StdioEdit(const char* const* highlight_lines, int count,
              const char* input_path, const char* output_path);

#ifdef __cplusplus
}
#endif

#endif /* QUORL_BENCH_STDIO_EDIT_H_ */
