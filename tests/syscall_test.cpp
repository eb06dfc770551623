// The system calls of one edit on a small input: the two opens, what they
// need to know about the files, one read of the content and one that meets
// its end, one write, the closes, and an emptying when the output existed.
// Counted with strace around the calls of syscall_driver; skipped where
// strace is missing or cannot trace.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace quorl {
namespace {

using testing::WriteFile;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

class SyscallTest : public testing::TempDirTest {
 protected:
  // The names of the system calls between each pair of markers.
  std::map<std::string, std::vector<std::string>> TraceCalls(
      const std::string& input) {
    const std::string log = Path("trace.log");
    const std::string command = "strace -qq -o '" + log + "' '" +
                                QUORL_SYSCALL_DRIVER "' '" + input + "' '" +
                                Path("out.txt") + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::map<std::string, std::vector<std::string>> calls;
    std::ifstream trace(log);
    std::string line;
    std::string current;
    while (std::getline(trace, line)) {
      const std::size_t mark = line.find("/quorl-mark/");
      if (mark != std::string::npos) {
        const std::string name =
            line.substr(mark + 12, line.find('"', mark) - mark - 12);
        current = name.rfind("begin-", 0) == 0 ? name.substr(6) : "";
        continue;
      }
      if (current.empty()) continue;
      calls[current].push_back(line.substr(0, line.find('(')));
    }
    return calls;
  }
};

TEST_F(SyscallTest, AtMostTenPerEditOnASmallInput) {
  if (kSanitized) {
    GTEST_SKIP() << "a sanitizer's runtime makes system calls of its own and "
                    "does not run under ptrace";
  }
  if (std::system("strace -qq -o /dev/null true >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "strace is missing or may not trace here";
  }
  const std::string input = Path("in.txt");
  std::string text;
  while (text.size() < 1024) text += "a line of the input\r\n";
  text.resize(1022);
  WriteFile(input, text + "\r\n");

  const auto calls = TraceCalls(input);
  for (const char* form : {"one", "five"}) {
    for (const auto& [state, budget] :
         std::vector<std::pair<std::string, std::size_t>>{{"new", 9},
                                                          {"existing", 10}}) {
      const std::string name = std::string(form) + "-" + state;
      ASSERT_EQ(calls.count(name), 1u) << name << " was not traced";
      const std::vector<std::string>& made = calls.at(name);
      std::ostringstream list;
      for (const std::string& call : made) list << call << ' ';
      EXPECT_LE(made.size(), budget) << name << ": " << list.str();
      // The work itself must be there, or the trace was cut wrongly.
      std::map<std::string, int> counts;
      for (const std::string& call : made) ++counts[call];
      EXPECT_EQ(counts["openat"] + counts["open"], 2) << name;
      EXPECT_EQ(counts["close"], 2) << name;
      EXPECT_GE(counts["read"], 1) << name;
      EXPECT_GE(counts["write"], 1) << name;
    }
  }
}

}  // namespace
}  // namespace quorl
