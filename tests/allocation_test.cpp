// An edit allocates nothing on the heap, on any road. This suite replaces
// malloc and the global operator new with counting versions (forwarding to
// the C library's own allocator), so it is a program of its own; the
// counters run only around each call. With glibc the program defines malloc
// itself; the Windows C library is a DLL whose malloc cannot be replaced, so
// there the link sends the program's calls of it to __wrap_malloc (and so
// on) with --wrap, which the library's code, linked into the program, makes
// too.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <thread>

#include "support/pipe_server.h"
#else
#include <unistd.h>
#endif

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "edit/result_messages.h"
#include "quorl.h"
#include "stream/text_stream.h"
#include "support/temp_dir.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QUORL_COUNTS_ALLOCATIONS 0  // the sanitizer owns malloc there
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define QUORL_COUNTS_ALLOCATIONS 0
#endif
#endif
#ifndef QUORL_COUNTS_ALLOCATIONS
#define QUORL_COUNTS_ALLOCATIONS 1
#endif

namespace {

std::atomic<bool> counting{false};
std::atomic<long> allocations{0};

[[maybe_unused]] void Count() {
  if (counting.load(std::memory_order_relaxed)) {
    allocations.fetch_add(1, std::memory_order_relaxed);
  }
}

}  // namespace

#if QUORL_COUNTS_ALLOCATIONS && defined(_WIN32)
extern "C" {
void* __real_malloc(std::size_t size);
void* __real_calloc(std::size_t count, std::size_t size);
void* __real_realloc(void* pointer, std::size_t size);
void __real_free(void* pointer);

void* __wrap_malloc(std::size_t size) {
  Count();
  return __real_malloc(size);
}
void* __wrap_calloc(std::size_t count, std::size_t size) {
  Count();
  return __real_calloc(count, size);
}
void* __wrap_realloc(void* pointer, std::size_t size) {
  Count();
  return __real_realloc(pointer, size);
}
void __wrap_free(void* pointer) { __real_free(pointer); }
}  // extern "C"
#define QUORL_SYSTEM_MALLOC __real_malloc
#define QUORL_SYSTEM_FREE __real_free
#elif QUORL_COUNTS_ALLOCATIONS
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* pointer);

void* malloc(std::size_t size) {
  Count();
  return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) {
  Count();
  return __libc_calloc(count, size);
}
void* realloc(void* pointer, std::size_t size) {
  Count();
  return __libc_realloc(pointer, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size) {
  Count();
  return __libc_memalign(alignment, size);
}
void* memalign(std::size_t alignment, std::size_t size) {
  Count();
  return __libc_memalign(alignment, size);
}
int posix_memalign(void** pointer, std::size_t alignment, std::size_t size) {
  Count();
  *pointer = __libc_memalign(alignment, size);
  return *pointer != nullptr ? 0 : ENOMEM;
}
void free(void* pointer) { __libc_free(pointer); }
}  // extern "C"
#define QUORL_SYSTEM_MALLOC __libc_malloc
#define QUORL_SYSTEM_FREE __libc_free
#endif

#if QUORL_COUNTS_ALLOCATIONS

// operator new of libstdc++ calls malloc, but a build may bind it otherwise;
// counting here too makes sure no allocation goes unseen.
void* operator new(std::size_t size) {
  Count();
  if (void* p = QUORL_SYSTEM_MALLOC(size != 0 ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  Count();
  return QUORL_SYSTEM_MALLOC(size != 0 ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}
void operator delete(void* p) noexcept { QUORL_SYSTEM_FREE(p); }
void operator delete[](void* p) noexcept { QUORL_SYSTEM_FREE(p); }
void operator delete(void* p, std::size_t) noexcept { QUORL_SYSTEM_FREE(p); }
void operator delete[](void* p, std::size_t) noexcept { QUORL_SYSTEM_FREE(p); }
#endif  // QUORL_COUNTS_ALLOCATIONS

namespace quorl {
namespace {

using testing::WriteFile;

namespace msg = messages;

// Allocations made by `call`, and its result.
template <typename Call>
long AllocationsDuring(Call call) {
  allocations = 0;
  counting = true;
  call();
  counting = false;
  return allocations.load();
}

class AllocationTest : public testing::TempDirTest {
 protected:
  void SetUp() override {
    if (!QUORL_COUNTS_ALLOCATIONS) {
      GTEST_SKIP() << "a sanitizer replaces malloc in this build";
    }
    TempDirTest::SetUp();
  }
};

void NoAllocation() {
#ifdef _WIN32
  ::SetLastError(0);
#else
  ::close(-1);
#endif
}

// Without this, a hook that never counts would pass every test below.
TEST_F(AllocationTest, TheHookSeesAllocations) {
  void* (*volatile allocate)(std::size_t) = std::malloc;
  static void* volatile kept;
  EXPECT_EQ(AllocationsDuring([&] {
              kept = allocate(64);
              std::free(kept);
            }),
            1);
  EXPECT_GE(AllocationsDuring([] {
              std::string text(100, 'x');
              kept = text.data();
            }),
            1);
  // A system call that allocates nothing.
  EXPECT_EQ(AllocationsDuring([] {
              kept = nullptr;
              NoAllocation();
            }),
            0);
}

std::string MixedInput() {
  std::string text;
  for (int i = 0; i < 3000; ++i) {
    text += "line " + std::to_string(i) + std::string(i % 300, 'q');
    text += i % 3 == 0 ? "\n" : i % 3 == 1 ? "\r\n" : "\r\r\n";
  }
  text += std::string(5000, 'L') + "\r\n";  // copied in pieces
  text += std::string("with\0nul\n", 9);
  text += "no line end";
  return text;
}

std::string Large(const std::string& text) {
  std::string large;
  while (large.size() < kLargeInput) large += text;
  return large;
}

// One road through an edit, from success to each kind of failure.
struct Road {
  const char* name;
  std::string input;        // written to the input file
  const char* input_path;   // instead of the input file, when set
  const char* output_path;  // instead of a new output file, when set
  bool output_is_input;     // the output path names the input file
  bool output_exists;       // the output file holds earlier content
  bool five_line_form;
  bool null_line;  // a highlight line is a null pointer
  const char* message;
  // Windows: the input comes through a pipe and the output goes to one
  // whose reader has gone by the time the edit writes.
  bool output_pipe_gone = false;
};

void PrintTo(const Road& road, std::ostream* os) { *os << road.name; }

std::vector<Road> Roads() {
  const std::string mixed = MixedInput();
  return {
      // name, input, input_path, output_path, output_is_input,
      // output_exists, five_line_form, null_line, message
      {"OneLineFormNewOutput", mixed, nullptr, nullptr, false, false, false,
       false, msg::kSuccess},
      {"FiveLineFormOverExistingOutput", mixed, nullptr, nullptr, false, true,
       true, false, msg::kSuccess},
      {"EndOfTextInTheInput", mixed + "\x1A" + mixed, nullptr, nullptr, false,
       false, false, false, msg::kSuccess},
      {"MissingInput", "", "/nonexistent/input", nullptr, false, false, false,
       false, msg::kInputOpenFailed},
      {"UnusableOutput", mixed, nullptr, "/nonexistent/output", false, false,
       false, false, msg::kOutputOpenFailed},
      {"OutputIsTheInput", mixed, nullptr, nullptr, true, false, false, false,
       msg::kOutputOpenFailed},
      {"NullHighlightLine", mixed, nullptr, nullptr, false, false, true, true,
       msg::kHeaderWriteFailed},
      // Larger blocks for a large input come from the system, not the heap.
      {"LargeInput", Large(mixed), nullptr, nullptr, false, false, false, false,
       msg::kSuccess},
#ifdef _WIN32
      {"WriteFailsInTheCopy", mixed, nullptr, nullptr, false, false, false,
       false, msg::kCopyWriteFailed, true},
      {"WriteFailsAtClose", "short\n", nullptr, nullptr, false, false, false,
       false, msg::kOutputCloseFailed, true},
#else
      {"FullDiskInTheCopy", mixed, nullptr, "/dev/full", false, false, false,
       false, msg::kCopyWriteFailed},
      {"FullDiskAtClose", "short\n", nullptr, "/dev/full", false, false, false,
       false, msg::kOutputCloseFailed},
      // Reading /proc/self/mem from byte 0 fails: its first page is unmapped.
      {"ReadError", "", "/proc/self/mem", nullptr, false, false, false, false,
       msg::kReadFailed},
#endif
  };
}

class EditRoads : public AllocationTest,
                  public ::testing::WithParamInterface<Road> {};

#ifdef _WIN32
// The edit reads from one pipe and writes to another. Once it has opened
// both, the output's reader goes away and the input arrives, so the first
// write of the output fails. The feeding thread is running before the
// count starts and stays until it ends: its start and end may allocate.
const char* EditThroughPipes(const Road& road, long* allocations_made) {
  using testing::PipeServer;
  PipeServer input(PipeServer::Direction::kEditReads, 65536);
  PipeServer output(PipeServer::Direction::kEditWrites);
  EXPECT_TRUE(input.created() && output.created());
  std::atomic<bool> feeding{false};
  std::atomic<bool> counted{false};
  std::thread feeder([&] {
    feeding = true;
    if (input.Connect() && output.Connect()) {
      output.Close();
      input.Write(road.input);
    }
    input.Close();
    while (!counted) std::this_thread::yield();
  });
  while (!feeding) std::this_thread::yield();
  const char* result = nullptr;
  *allocations_made = AllocationsDuring([&] {
    result = HILIGHTEDIT("mark", input.path().c_str(), output.path().c_str());
  });
  counted = true;
  feeder.join();
  return result;
}
#endif

TEST_P(EditRoads, AllocateNothing) {
  const Road& road = GetParam();
#ifdef _WIN32
  if (road.output_pipe_gone) {
    long allocations_made = -1;
    EXPECT_EQ(EditThroughPipes(road, &allocations_made), road.message)
        << "the call did not take its road";
    EXPECT_EQ(allocations_made, 0);
    return;
  }
#endif
  const std::string in_file = Path("in.txt");
  const std::string out_file = Path("out.txt");
  WriteFile(in_file, road.input);
  if (road.output_exists) WriteFile(out_file, "earlier output");
  const char* in = road.input_path ? road.input_path : in_file.c_str();
  const char* out = road.output_is_input ? in
                    : road.output_path   ? road.output_path
                                         : out_file.c_str();
  const char* line = road.null_line ? nullptr : "mark";

  const char* result = nullptr;
  EXPECT_EQ(AllocationsDuring([&] {
              result = road.five_line_form
                           ? HILIGHTEDIT2(in, out, "one", "two", line, "", "")
                           : HILIGHTEDIT(line, in, out);
            }),
            0);
  EXPECT_EQ(result, road.message) << "the call did not take its road";
}

INSTANTIATE_TEST_SUITE_P(Cases, EditRoads, ::testing::ValuesIn(Roads()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace quorl
