// The cost of one edit call on a 1 KiB input, calls in a loop in one
// process, against the stdio port of the same edit. Files live in
// QUORL_BENCH_DIR, else /dev/shm, else the temporary folder.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench_text.h"
#include "edit/result_messages.h"
#include "quorl.h"
#include "stdio_edit.h"

namespace {

constexpr std::size_t kInputSize = 1024;

// Owns one private folder holding the input and the output; the destructor removes the folder with
// everything in it.
struct Files {
  Files() {
    namespace fs = std::filesystem;
    const char* given = std::getenv("QUORL_BENCH_DIR");
    // A QUORL_BENCH_DIR that is set wins without a check that it exists; if it does not, mkdtemp
    // fails and the program exits with 1.
    fs::path base = given != nullptr               ? fs::path(given)
                    : fs::is_directory("/dev/shm") ? fs::path("/dev/shm")
                                                   : fs::temp_directory_path();
    // mkdtemp replaces the six X's in place, so the path must be a writable string.
    std::string templ = (base / "quorl-call-bench-XXXXXX").string();
    if (::mkdtemp(templ.data()) == nullptr) {
      std::perror("mkdtemp");
      std::exit(1);
    }
    dir = templ;
    input = dir + "/in.txt";
    output = dir + "/out.txt";
    // The unnamed stream closes at the end of this statement, so the input is on file before any
    // edit opens it.
    std::ofstream(input, std::ios::binary)
        << quorl::bench::TextMaker().CrLfText(kInputSize);
  }
  ~Files() { std::filesystem::remove_all(dir); }

  std::string dir;
  std::string input;
  std::string output;
};

// Built on the first call and shared by the benchmarks, which call it before their loops to keep
// the setup untimed.
const Files& TheFiles() {
  static const Files files;
  return files;
}

// Called after the loop, when the iteration count is final: 1000 iterations count as 1,024,000
// input bytes.
void Report(benchmark::State& state, bool ok) {
  if (!ok) state.SkipWithError("the edit failed");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(kInputSize));
}

void BM_HILIGHTEDIT(benchmark::State& state) {
  const Files& f = TheFiles();
  bool ok = true;
  for (auto _ : state) {
    const char* message =
        HILIGHTEDIT("keyword", f.input.c_str(), f.output.c_str());
    ok = ok && std::strcmp(message, quorl::messages::kSuccess) == 0;
  }
  Report(state, ok);
}
BENCHMARK(BM_HILIGHTEDIT);

void BM_HILIGHTEDIT2(benchmark::State& state) {
  const Files& f = TheFiles();
  bool ok = true;
  for (auto _ : state) {
    const char* message = HILIGHTEDIT2(f.input.c_str(), f.output.c_str(), "one",
                                       "two", "three", "four", "five");
    ok = ok && std::strcmp(message, quorl::messages::kSuccess) == 0;
  }
  Report(state, ok);
}
BENCHMARK(BM_HILIGHTEDIT2);

void BM_StdioEdit(benchmark::State& state) {
  const Files& f = TheFiles();
  // The same single line as BM_HILIGHTEDIT, so the two times compare.
  const char* const lines[] = {"keyword"};
  bool ok = true;
  for (auto _ : state) {
    // After a failure the && skips further edits, and Report marks the run as failed.
    ok = ok && StdioEdit(lines, 1, f.input.c_str(), f.output.c_str()) == 0;
  }
  Report(state, ok);
}
BENCHMARK(BM_StdioEdit);

}  // namespace

BENCHMARK_MAIN();
