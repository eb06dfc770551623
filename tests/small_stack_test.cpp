// Both forms of the edit (and on Windows the wide functions too) keep
// everything in their own frame, so that frame must fit the small stacks
// hosts give their worker threads: 64 KiB here.
#include <gtest/gtest.h>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <pthread.h>
#endif

#include <cstdint>
#include <cstring>
#include <string>

#include "edit/result_messages.h"
#include "quorl.h"
#include "stream/text_stream.h"
#include "support/temp_dir.h"

namespace quorl {
namespace {

using testing::ReadFile;
using testing::Stored;
using testing::StoredHeader;
using testing::WriteFile;

constexpr std::size_t kSmallStack = 64 * 1024;
constexpr unsigned char kPaint = 0xA5;
// The lowest pages of a Windows stack are kept for the guard page and for
// handling an overflow; a thread cannot use them.
constexpr std::size_t kOverflowRoom = 12 * 1024;

struct Job {
  std::string input;
  std::string output;
  const char* one_line_result = nullptr;
  const char* five_line_result = nullptr;
#ifdef _WIN32
  std::wstring wide_input;
  std::wstring wide_output;
  const char* wide_one_line_result = nullptr;
  const char* wide_five_line_result = nullptr;
#endif
  std::size_t stack_size = 0;  // what the system gave the thread
  std::size_t stack_used = 0;  // bytes below the thread's first frame
};

// The running thread's stack: its lowest byte and its size; null where
// they cannot be had.
unsigned char* StackOfThisThread(std::size_t* size) {
#ifdef _WIN32
  ULONG_PTR low = 0;
  ULONG_PTR high = 0;
  ::GetCurrentThreadStackLimits(&low, &high);
  *size = high - low;
  // Pages are committed from the top down as the stack grows, so they are
  // painted that way too, and never the ones kept for an overflow.
  return reinterpret_cast<unsigned char*>(low + kOverflowRoom);
#else
  pthread_attr_t attr;
  void* low = nullptr;
  *size = 0;
  if (::pthread_getattr_np(::pthread_self(), &attr) == 0) {
    ::pthread_attr_getstack(&attr, &low, size);
    ::pthread_attr_destroy(&attr);
  }
  return static_cast<unsigned char*>(low);
#endif
}

// Paints the unused part of the thread's stack, makes both calls, and then
// finds how deep they reached: the lowest byte that lost its paint.
void RunBothForms(Job& job) {
  unsigned char* const bottom = StackOfThisThread(&job.stack_size);
  // This frame and a margin below it stay as they are.
  volatile unsigned char here = 0;
  auto* const top = reinterpret_cast<unsigned char*>(
      reinterpret_cast<std::uintptr_t>(&here) - 1024);
  const bool painted = bottom != nullptr && top > bottom;
  if (painted) {
    // From the top down, one byte at a time.
    for (volatile unsigned char* p = top; p > bottom;) *--p = kPaint;
  }

  job.one_line_result =
      HILIGHTEDIT("mark", job.input.c_str(), job.output.c_str());
  job.five_line_result = HILIGHTEDIT2(job.input.c_str(), job.output.c_str(),
                                      "1", "2", "3", "4", "5");
#ifdef _WIN32
  job.wide_one_line_result =
      HILIGHTEDITW(L"mark", job.wide_input.c_str(), job.wide_output.c_str());
  job.wide_five_line_result =
      HILIGHTEDIT2W(job.wide_input.c_str(), job.wide_output.c_str(), L"1", L"2",
                    L"3", L"4", L"5");
#endif

  if (painted) {
    unsigned char* p = bottom;
    while (p < top && *p == kPaint) ++p;
    job.stack_used = static_cast<std::size_t>(top + 1024 - p);
  }
}

#ifdef _WIN32
DWORD WINAPI RunOnThread(LPVOID argument) {
  RunBothForms(*static_cast<Job*>(argument));
  return 0;
}
#else
void* RunOnThread(void* argument) {
  RunBothForms(*static_cast<Job*>(argument));
  return nullptr;
}
#endif

class SmallStackTest : public testing::TempDirTest {};

TEST_F(SmallStackTest, BothFormsSucceedOnA64KiBStack) {
  // Long lines, so that pieces are also gathered across refills; the large
  // input is copied through the larger blocks borrowed for it.
  for (const bool large : {false, true}) {
    SCOPED_TRACE(large ? "large input" : "small input");
    std::string input;
    int lines = 0;
    for (; lines < 200 || (large && input.size() < kLargeInput); ++lines) {
      input += std::string(static_cast<std::size_t>(lines * 37 % 5000), 'x');
      input += lines % 2 ? "\r\n" : "\n";
    }
    Job job;
    job.input = Path("in.txt");
    job.output = Path("out.txt");
    WriteFile(job.input, input);
#ifdef _WIN32
    for (std::string* path : {&job.input, &job.output}) {
      wchar_t wide[4096];
      const int units = ::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS,
                                              path->c_str(), -1, wide, 4096);
      ASSERT_GT(units, 0);
      (path == &job.input ? job.wide_input : job.wide_output) = wide;
    }
#endif

#ifdef _WIN32
    // The size is the stack's whole reservation, not what is committed first.
    const HANDLE thread =
        ::CreateThread(nullptr, kSmallStack, RunOnThread, &job,
                       STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    ASSERT_NE(thread, nullptr);
    ASSERT_EQ(::WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    ::CloseHandle(thread);
#else
    pthread_attr_t attr;
    ASSERT_EQ(::pthread_attr_init(&attr), 0);
    ASSERT_EQ(::pthread_attr_setstacksize(&attr, kSmallStack), 0);
    pthread_t thread;
    ASSERT_EQ(::pthread_create(&thread, &attr, RunOnThread, &job), 0);
    ::pthread_attr_destroy(&attr);
    ASSERT_EQ(::pthread_join(thread, nullptr), 0);
#endif

    EXPECT_EQ(job.one_line_result, messages::kSuccess);
    EXPECT_EQ(job.five_line_result, messages::kSuccess);
#ifdef _WIN32
    EXPECT_EQ(job.wide_one_line_result, messages::kSuccess);
    EXPECT_EQ(job.wide_five_line_result, messages::kSuccess);
#endif
    std::string body;
    for (std::size_t i = 0; i < static_cast<std::size_t>(lines); ++i) {
      std::size_t length = i * 37 % 5000;
      for (; length >= 2047; length -= 2047)
        body += std::string(2047, 'x') + "\n";
      body += std::string(length, 'x') + "\n";
    }
    EXPECT_EQ(ReadFile(job.output),
              StoredHeader({"1", "2", "3", "4", "5"}) + Stored(body));
    std::cout << "stack used by the calls: " << job.stack_used << " bytes of "
              << job.stack_size << "\n";
    if (job.stack_size > kSmallStack) {
      // The system gave the thread more than was asked (Wine makes every
      // stack at least 1 MiB), so surviving proves nothing: the depth the
      // calls reached must show that they fit.
      ASSERT_GT(job.stack_used, 0u) << "the stack could not be measured";
      EXPECT_LT(job.stack_used, kSmallStack - kOverflowRoom);
    }
  }
}

}  // namespace
}  // namespace quorl
