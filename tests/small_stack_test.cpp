// Both forms of the edit keep everything in their own frame, so that frame
// must fit the small stacks hosts give their worker threads: 64 KiB here.
#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "edit/result_messages.h"
#include "quorl.h"
#include "support/temp_dir.h"

namespace quorl {
namespace {

using testing::ReadFile;
using testing::Stored;
using testing::StoredHeader;
using testing::WriteFile;

constexpr std::size_t kSmallStack = 64 * 1024;
constexpr unsigned char kPaint = 0xA5;

struct Job {
  std::string input;
  std::string output;
  const char* one_line_result = nullptr;
  const char* five_line_result = nullptr;
  std::size_t stack_used = 0;  // bytes below the thread's first frame
};

// Paints the unused part of the thread's stack, makes both calls, and then
// finds how deep they reached: the lowest byte that lost its paint.
void* RunBothForms(void* argument) {
  Job& job = *static_cast<Job*>(argument);
  pthread_attr_t attr;
  void* low = nullptr;
  std::size_t size = 0;
  if (::pthread_getattr_np(::pthread_self(), &attr) == 0) {
    ::pthread_attr_getstack(&attr, &low, &size);
    ::pthread_attr_destroy(&attr);
  }
  // This frame and a margin below it stay as they are.
  volatile unsigned char here = 0;
  auto* const top = reinterpret_cast<unsigned char*>(
      reinterpret_cast<std::uintptr_t>(&here) - 1024);
  auto* const bottom = static_cast<unsigned char*>(low);
  if (bottom != nullptr && top > bottom) {
    std::memset(bottom, kPaint, static_cast<std::size_t>(top - bottom));
  }

  job.one_line_result =
      HILIGHTEDIT("mark", job.input.c_str(), job.output.c_str());
  job.five_line_result = HILIGHTEDIT2(job.input.c_str(), job.output.c_str(),
                                      "1", "2", "3", "4", "5");

  if (bottom != nullptr && top > bottom) {
    unsigned char* p = bottom;
    while (p < top && *p == kPaint) ++p;
    job.stack_used = static_cast<std::size_t>(top + 1024 - p);
  }
  return nullptr;
}

class SmallStackTest : public testing::TempDirTest {};

TEST_F(SmallStackTest, BothFormsSucceedOnA64KiBStack) {
  // Long lines, so that pieces are also gathered across refills.
  std::string input;
  for (int i = 0; i < 200; ++i) {
    input += std::string(static_cast<std::size_t>(i * 37 % 5000), 'x');
    input += i % 2 ? "\r\n" : "\n";
  }
  Job job;
  job.input = Path("in.txt");
  job.output = Path("out.txt");
  WriteFile(job.input, input);

  pthread_attr_t attr;
  ASSERT_EQ(::pthread_attr_init(&attr), 0);
  ASSERT_EQ(::pthread_attr_setstacksize(&attr, kSmallStack), 0);
  pthread_t thread;
  ASSERT_EQ(::pthread_create(&thread, &attr, RunBothForms, &job), 0);
  ::pthread_attr_destroy(&attr);
  ASSERT_EQ(::pthread_join(thread, nullptr), 0);

  EXPECT_EQ(job.one_line_result, messages::kSuccess);
  EXPECT_EQ(job.five_line_result, messages::kSuccess);
  std::string body;
  for (std::size_t i = 0; i < 200; ++i) {
    std::size_t length = i * 37 % 5000;
    for (; length >= 2047; length -= 2047)
      body += std::string(2047, 'x') + "\n";
    body += std::string(length, 'x') + "\n";
  }
  EXPECT_EQ(ReadFile(job.output),
            StoredHeader({"1", "2", "3", "4", "5"}) + Stored(body));
  std::cout << "stack used by the calls: " << job.stack_used << " bytes\n";
}

}  // namespace
}  // namespace quorl
