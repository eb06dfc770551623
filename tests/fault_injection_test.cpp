// Every system call of an edit failed in turn, through the fault os layer:
// each road must end with its own message, every file opened must be
// closed exactly once, the input must stay as it was, and what is absorbed
// (EINTR, short reads and writes) must leave the exact output. The same
// suite runs on POSIX and on Windows, each with the calls and errors of its
// own system.
#include <gtest/gtest.h>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "edit/edit_highlight_file.h"
#include "edit/result_messages.h"
#include "quorl.h"
#include "stream/text_stream.h"
#include "support/fault_os.h"
#include "support/temp_dir.h"

namespace quorl {
namespace {

namespace fault = testing::fault;
namespace msg = messages;
using fault::Call;
using fault::Effect;
using testing::ReadFile;
using testing::Stored;
using testing::WriteFile;

// Longer than any text an edit below writes, so that an output left
// unemptied shows.
std::string EarlierOutput(std::size_t size) {
  std::string text;
  while (text.size() < size) text += "earlier output\n";
  return text;
}
const std::string kEarlierOutput = EarlierOutput(48 * 1024);
const std::string kLargeEarlierOutput = EarlierOutput(3 << 20);

const char* MessageName(const char* message) {
  const struct {
    const char* text;
    const char* name;
  } names[] = {
      {msg::kSuccess, "success"},
      {msg::kInputOpenFailed, "input open failed"},
      {msg::kOutputOpenFailed, "output open failed"},
      {msg::kHeaderWriteFailed, "header write failed"},
      {msg::kReadFailed, "read failed"},
      {msg::kCopyWriteFailed, "copy write failed"},
      {msg::kOutputCloseFailed, "output close failed"},
      {msg::kInputCloseFailed, "input close failed"},
  };
  for (const auto& entry : names) {
    if (entry.text == message) return entry.name;
  }
  return "a text that is none of the eight messages";
}

// Whole files compared, told apart by their sizes and the first byte that
// differs rather than printed whole.
::testing::AssertionResult SameBytes(const std::string& actual,
                                     const std::string& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  std::size_t at = 0;
  while (at < actual.size() && at < expected.size() &&
         actual[at] == expected[at]) {
    ++at;
  }
  const auto excerpt = [at](const std::string& text) {
    return ::testing::PrintToString(text.substr(at, 40));
  };
  return ::testing::AssertionFailure()
         << actual.size() << " bytes where " << expected.size()
         << " were expected, the first difference at byte " << at << ": "
         << excerpt(actual) << " instead of " << excerpt(expected);
}

// One edit to run again and again: its input, its header lines and the text
// it must write, with LF line ends (as the output stream is given it).
struct Job {
  std::string name;
  bool five_line_form = false;
  bool large = false;  // large enough for the copy to borrow larger blocks
  std::vector<std::string> lines;
  std::string input;
  std::string header;  // as given to the output stream
  std::string body;

  // Adds a line to the input, and to the body what the copy makes of it:
  // pieces of at most kLineBufferSize - 1 bytes, each a line of its own.
  void AddLine(std::string_view content, std::string_view line_end) {
    input += content;
    input += line_end;
    std::string line(content);
    if (!line_end.empty()) line += '\n';
    for (std::size_t at = 0; at < line.size(); at += kLineBufferSize - 1) {
      std::string piece = line.substr(at, kLineBufferSize - 1);
      if (piece.back() == '\n') piece.pop_back();
      body += piece + "\n";
    }
  }

  std::string Text() const { return header + body; }
};

// `crlf_runs`: a large input whose lines nearly all end with CR LF, so
// that long runs of them go out as they were read.
Job MakeJob(bool five_line_form, bool long_lines, bool multi_buffer,
            bool large = false, bool crlf_runs = false) {
  Job job;
  job.five_line_form = five_line_form;
  job.large = large;
  job.name = std::string(five_line_form ? "five-line" : "one-line") +
             (long_lines ? " 1023-byte lines" : " short lines") +
             (large          ? " large input"
              : multi_buffer ? " multi-buffer input"
                             : " small input") +
             (crlf_runs ? " of CR LF runs" : "");
  for (int i = 0; i < (five_line_form ? 5 : 1); ++i) {
    job.lines.push_back(long_lines
                            ? std::string(1023, static_cast<char>('A' + i))
                            : "mark " + std::to_string(i));
  }
  // The header has no CR of its own, so its stored form tells its text.
  std::string stored =
      five_line_form
          ? testing::StoredHeader({job.lines[0], job.lines[1], job.lines[2],
                                   job.lines[3], job.lines[4]})
          : testing::StoredHeader({job.lines[0]});
  for (std::size_t at; (at = stored.find("\r\n")) != std::string::npos;) {
    stored.erase(at, 1);
  }
  job.header = stored;

  if (!multi_buffer) {
    job.AddLine("first", "\r\n");
    job.AddLine("second", "\n");
    job.AddLine("last without a line end", "");
    return job;
  }
  // Several buffers of input and of output, with a line longer than a piece
  // and CR LF pairs falling on every offset of a read.
  for (int i = 0; i < 300 || (large && job.input.size() < kLargeInput + 5000);
       ++i) {
    std::string line = "line " + std::to_string(i) + " ";
    line.append(static_cast<std::size_t>(i % 61), 'x');
    if (i % 300 == 7) line += "a\rlone CR";
    if (i == 150) line.append(5000, 'y');
    const bool lf_alone = crlf_runs ? i % 700 == 350 : i % 3 == 0;
    job.AddLine(line, lf_alone ? "\n" : "\r\n");
  }
  if (large) {
    EXPECT_GE(job.input.size(), kLargeInput) << job.name;
  }
  return job;
}

// Where a fault at the nth call of its kind must end, by the rules of the
// edit and of the output buffer.
struct Outcome {
  const char* message;
  // kWholeBuffers: the output holds the first buffers of the text, at least
  // `exact_length` / kStreamBufferSize of them, and the message is that of
  // the step which completed the first one missing. Which buffers one write
  // carries is not fixed, only that each goes out at the step that completed
  // it, in order, whole or with nothing after it.
  enum { kUntouched, kExact, kReadCut, kWholeBuffers } output;
  std::size_t exact_length = 0;  // of Job::Text(), for kExact
};

struct FaultKind {
  const char* name;
  Call call;
  Effect effect;
  int error;
  int times;
};

#ifdef _WIN32
// Win32 calls are never cut short by a signal.
constexpr int kInterrupted = -1;
constexpr int kIoError = ERROR_GEN_FAILURE;
constexpr int kNoSpace = ERROR_DISK_FULL;

const FaultKind kFaultKinds[] = {
    {"CreateFileW ERROR_ACCESS_DENIED", Call::kOpen, Effect::kError,
     ERROR_ACCESS_DENIED, 1},
    {"CreateFileW ERROR_SHARING_VIOLATION", Call::kOpen, Effect::kError,
     ERROR_SHARING_VIOLATION, 1},
    {"CreateFileW ERROR_INVALID_NAME", Call::kOpen, Effect::kError,
     ERROR_INVALID_NAME, 1},
    {"CreateFileW ERROR_DISK_FULL", Call::kOpen, Effect::kError,
     ERROR_DISK_FULL, 1},
    {"GetFileType ERROR_INVALID_HANDLE", Call::kFileType, Effect::kError,
     ERROR_INVALID_HANDLE, 1},
    {"NtQueryInformationFile ERROR_INVALID_FUNCTION", Call::kIdentity,
     Effect::kError, ERROR_INVALID_FUNCTION, 1},
    {"NtQueryInformationFile ERROR_ACCESS_DENIED", Call::kIdentity,
     Effect::kError, ERROR_ACCESS_DENIED, 1},
    {"SetEndOfFile ERROR_USER_MAPPED_FILE", Call::kTruncate, Effect::kError,
     ERROR_USER_MAPPED_FILE, 1},
    {"SetEndOfFile ERROR_ACCESS_DENIED", Call::kTruncate, Effect::kError,
     ERROR_ACCESS_DENIED, 1},
    {"ReadFile ERROR_READ_FAULT", Call::kRead, Effect::kError, ERROR_READ_FAULT,
     1},
    {"ReadFile ERROR_LOCK_VIOLATION", Call::kRead, Effect::kError,
     ERROR_LOCK_VIOLATION, 1},
    {"ReadFile short", Call::kRead, Effect::kShort, 0, 1},
    {"WriteFile ERROR_DISK_FULL", Call::kWrite, Effect::kError, ERROR_DISK_FULL,
     1},
    {"WriteFile ERROR_HANDLE_DISK_FULL", Call::kWrite, Effect::kError,
     ERROR_HANDLE_DISK_FULL, 1},
    {"WriteFile ERROR_LOCK_VIOLATION", Call::kWrite, Effect::kError,
     ERROR_LOCK_VIOLATION, 1},
    {"WriteFile short", Call::kWrite, Effect::kShort, 0, 1},
    {"WriteFile of nothing", Call::kWrite, Effect::kNothing, 0, 1},
    {"CloseHandle ERROR_INVALID_HANDLE", Call::kClose, Effect::kError,
     ERROR_INVALID_HANDLE, 1},
    {"CloseHandle ERROR_DISK_FULL", Call::kClose, Effect::kError,
     ERROR_DISK_FULL, 1},
    {"VirtualAlloc ERROR_NOT_ENOUGH_MEMORY", Call::kTakeScratch, Effect::kError,
     ERROR_NOT_ENOUGH_MEMORY, 1},
};

// The calls of a clean edit over an existing output, other than its reads
// and writes: each is failed below.
const std::pair<Call, int> kCleanEditCalls[] = {
    {Call::kOpen, 2},     {Call::kFileType, 2}, {Call::kIdentity, 2},
    {Call::kTruncate, 1}, {Call::kClose, 2},
};

// All the calls of an edit on a 1 KiB input, into a new output and over an
// existing one. Each open asks for the type and the identity apart: two
// calls more than on POSIX.
constexpr int kCallBudgetNewOutput = 11;
constexpr int kCallBudgetExistingOutput = 12;
#else
constexpr int kInterrupted = EINTR;
constexpr int kIoError = EIO;
constexpr int kNoSpace = ENOSPC;

const FaultKind kFaultKinds[] = {
    {"open EIO", Call::kOpen, Effect::kError, EIO, 1},
    {"open ENOSPC", Call::kOpen, Effect::kError, ENOSPC, 1},
    {"open EACCES", Call::kOpen, Effect::kError, EACCES, 1},
    {"open EINTR", Call::kOpen, Effect::kError, EINTR, 1},
    {"open EINTR 99 times", Call::kOpen, Effect::kError, EINTR, 99},
    {"open EINTR 100 times", Call::kOpen, Effect::kError, EINTR, 100},
    {"identity EIO", Call::kIdentity, Effect::kError, EIO, 1},
    {"identity EOVERFLOW", Call::kIdentity, Effect::kError, EOVERFLOW, 1},
    {"truncate EIO", Call::kTruncate, Effect::kError, EIO, 1},
    {"truncate EPERM", Call::kTruncate, Effect::kError, EPERM, 1},
    {"truncate EINTR", Call::kTruncate, Effect::kError, EINTR, 1},
    {"read EIO", Call::kRead, Effect::kError, EIO, 1},
    {"read EINTR", Call::kRead, Effect::kError, EINTR, 1},
    {"read short", Call::kRead, Effect::kShort, 0, 1},
    {"write EIO", Call::kWrite, Effect::kError, EIO, 1},
    {"write ENOSPC", Call::kWrite, Effect::kError, ENOSPC, 1},
    {"write EINTR", Call::kWrite, Effect::kError, EINTR, 1},
    {"write short", Call::kWrite, Effect::kShort, 0, 1},
    {"write of nothing", Call::kWrite, Effect::kNothing, 0, 1},
    {"close EIO", Call::kClose, Effect::kError, EIO, 1},
    {"close ENOSPC", Call::kClose, Effect::kError, ENOSPC, 1},
    {"close EINTR", Call::kClose, Effect::kError, EINTR, 1},
    {"mmap ENOMEM", Call::kTakeScratch, Effect::kError, ENOMEM, 1},
};

const std::pair<Call, int> kCleanEditCalls[] = {
    {Call::kOpen, 2}, {Call::kFileType, 0}, {Call::kIdentity, 2},
    {Call::kSeek, 0}, {Call::kTruncate, 1}, {Call::kClose, 2},
};

// As syscall_test holds the real system calls to (with strace).
constexpr int kCallBudgetNewOutput = 9;
constexpr int kCallBudgetExistingOutput = 10;
#endif

// `end_of_file_read` is the read of a clean run that found the end of the
// file.
Outcome Expect(const Job& job, const FaultKind& kind, int n,
               int end_of_file_read) {
  const std::size_t full = job.Text().size();
  const Outcome success = {msg::kSuccess, Outcome::kExact, full};
  if (kind.effect == Effect::kShort) return success;
  if (kind.effect == Effect::kError && kind.error == kInterrupted) {
    // Reads, writes and truncations are resumed, a close counts as done,
    // an open is tried kMaxOpenAttempts times in all.
    if (kind.call != Call::kOpen || kind.times < kMaxOpenAttempts) {
      return success;
    }
  }
  switch (kind.call) {
    case Call::kOpen:
    case Call::kFileType:
    case Call::kIdentity:
      // The input is opened first, the output second; each open makes one
      // call of each kind.
      return {n == 1 ? msg::kInputOpenFailed : msg::kOutputOpenFailed,
              Outcome::kUntouched};
    case Call::kTruncate:
    case Call::kSeek:
      // An edit writes its header before it reads, so its rewind makes no
      // seek: a seek would only come from emptying the output.
      return {msg::kOutputOpenFailed, Outcome::kUntouched};
    case Call::kRead:
      // No read follows the one that found the end: there is none to fail.
      EXPECT_LE(n, end_of_file_read);
      return {msg::kReadFailed, Outcome::kReadCut};
    case Call::kWrite: {
      // Each write before the nth carried one buffer at least.
      if (job.large) {
        return {nullptr, Outcome::kWholeBuffers,
                kStreamBufferSize * static_cast<std::size_t>(n - 1)};
      }
      // The buffer goes to the file when byte kStreamBufferSize * k + 1
      // arrives, and at the close; what a failed write held is lost.
      const std::size_t in_call_writes = (full - 1) / kStreamBufferSize;
      const std::size_t k = static_cast<std::size_t>(n);
      const std::size_t kept = kStreamBufferSize * (k - 1);
      if (k > in_call_writes) {
        return {msg::kOutputCloseFailed, Outcome::kExact, kept};
      }
      const bool in_header = kStreamBufferSize * k < job.header.size();
      return {in_header ? msg::kHeaderWriteFailed : msg::kCopyWriteFailed,
              Outcome::kExact, kept};
    }
    case Call::kClose:
      // The output is closed first; its buffer went out whole.
      return {n == 1 ? msg::kOutputCloseFailed : msg::kInputCloseFailed,
              Outcome::kExact, full};
    case Call::kTakeScratch:
    case Call::kReleaseScratch:
      // Without larger blocks the copy goes on in the streams' own.
      return success;
  }
  return {nullptr, Outcome::kUntouched};
}

class FaultInjectionTest : public testing::TempDirTest {
 protected:
  static const std::string& Earlier(const Job& job) {
    return job.large ? kLargeEarlierOutput : kEarlierOutput;
  }

  void SetUp() override {
    TempDirTest::SetUp();
    input_ = Path("input.txt");
    output_ = Path("output.txt");
  }

  // One edit of `job` with `faults` armed; the output exists beforehand.
  // The calls it made and the files it opened can be asked for afterwards.
  const char* Run(const Job& job, std::span<const fault::Fault> faults) {
    WriteFile(output_, Earlier(job));
    fault::Arm(faults);
    const char* const in = input_.c_str();
    const char* const out = output_.c_str();
    const std::vector<std::string>& l = job.lines;
    const char* result =
        job.five_line_form
            ? HILIGHTEDIT2(in, out, l[0].c_str(), l[1].c_str(), l[2].c_str(),
                           l[3].c_str(), l[4].c_str())
            : HILIGHTEDIT(l[0].c_str(), in, out);
    return result;
  }

  void CheckFilesAfter(const Job& job, const Outcome& outcome) {
    EXPECT_TRUE(SameBytes(ReadFile(input_), job.input))
        << "the input is only read";
    const std::string output = ReadFile(output_);
    const std::string full = Stored(job.Text());
    switch (outcome.output) {
      case Outcome::kUntouched:
        EXPECT_TRUE(SameBytes(output, Earlier(job)));
        break;
      case Outcome::kExact:
        EXPECT_TRUE(SameBytes(
            output, Stored(job.Text().substr(0, outcome.exact_length))));
        break;
      case Outcome::kWholeBuffers:
        break;  // told with the message, by WholeBuffersOutcome
      case Outcome::kReadCut:
        // The header and the lines copied before the failure, the last of
        // them perhaps cut short where the failed read began.
        EXPECT_TRUE(output.starts_with(Stored(job.header)));
        ASSERT_TRUE(output.ends_with("\r\n"));
        EXPECT_TRUE(full.starts_with(output.substr(0, output.size() - 2)));
        break;
    }
  }

  // For kWholeBuffers: the message the output on disk calls for, after
  // checking that it is the text's first buffers, no fewer than `at_least`,
  // and at most a part of the next. A write may store part of a buffer
  // before it fails, and so may a gathering write whose pieces the system
  // takes one call each (Windows): a piece need not end where a buffer does.
  const char* WholeBuffersOutcome(const Job& job, std::size_t at_least) {
    const std::string text = job.Text();
    const std::string output = ReadFile(output_);
    // The most whole buffers of the text that the output's size has room
    // for, short of the last (a failure leaves that one out).
    std::size_t length = 0;
    std::size_t stored = 0;
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
      stored += text[i] == '\n' ? 2 : 1;
      if (stored > output.size()) break;
      if ((i + 1) % kStreamBufferSize == 0) length = i + 1;
    }
    const std::string next = Stored(
        text.substr(0, std::min(text.size(), length + kStreamBufferSize)));
    EXPECT_TRUE(SameBytes(output, next.substr(0, output.size())));
    EXPECT_LT(output.size(), next.size()) << "the missing buffer is whole";
    EXPECT_GE(length, at_least);
    // The missing buffer is completed by the byte after it, or else by the
    // close; a header byte completes it within the header.
    const std::size_t completing = length + kStreamBufferSize;
    if (completing >= text.size()) return msg::kOutputCloseFailed;
    return completing < job.header.size() ? msg::kHeaderWriteFailed
                                          : msg::kCopyWriteFailed;
  }

  std::string input_;
  std::string output_;
};

// The jobs whose every call is failed in turn, in groups that each run as
// a test of their own: the small and multi-buffer inputs of both forms
// together (they reach all eight messages), and each large input alone, as
// each takes longer than all the small ones together.
struct JobGroup {
  const char* name;
  std::vector<Job> (*jobs)();  // made when the test runs, not at start
  bool reaches_every_message = false;
};

void PrintTo(const JobGroup& group, std::ostream* os) { *os << group.name; }

const JobGroup kJobGroups[] = {
    {"SmallAndMultiBufferInputs",
     [] {
       std::vector<Job> jobs;
       for (bool five_line_form : {false, true}) {
         for (bool long_lines : {false, true}) {
           for (bool multi_buffer : {false, true}) {
             jobs.push_back(MakeJob(five_line_form, long_lines, multi_buffer));
           }
         }
       }
       return jobs;
     },
     true},
    // The large inputs only with the header that spans buffers or not.
    {"LargeInput",
     [] { return std::vector{MakeJob(false, false, true, true)}; }},
    {"LargeInputOfCrLfRuns",
     [] { return std::vector{MakeJob(false, false, true, true, true)}; }},
    {"LargeInputAfterATwoBufferHeader",
     [] { return std::vector{MakeJob(true, true, true, true)}; }},
    {"LargeInputOfCrLfRunsAfterATwoBufferHeader",
     [] { return std::vector{MakeJob(true, true, true, true, true)}; }},
};

class EveryCallFailsInTurn : public FaultInjectionTest,
                             public ::testing::WithParamInterface<JobGroup> {};

TEST_P(EveryCallFailsInTurn, EachGivesTheMessageOfItsRoad) {
  const JobGroup& group = GetParam();
  int total_runs = 0;
  bool reached[8] = {};
  for (const Job& job : group.jobs()) {
    SCOPED_TRACE(job.name);
    ASSERT_GT(Earlier(job).size(), job.Text().size());
    WriteFile(input_, job.input);

    // A clean run first: the calls it makes are the ones to fail.
    ASSERT_EQ(Run(job, {}), msg::kSuccess);
    CheckFilesAfter(job, {msg::kSuccess, Outcome::kExact, job.Text().size()});
    EXPECT_EQ(fault::CloseProblems(), "");
    EXPECT_EQ(fault::ScratchProblems(), "");
    const int end_of_file_read = fault::EndOfFileRead();
    EXPECT_GT(end_of_file_read, 0);
    for (const auto& [call, count] : kCleanEditCalls) {
      EXPECT_EQ(fault::Calls(call), count) << fault::CallName(call);
    }
    const auto per_buffer =
        static_cast<int>((job.Text().size() - 1) / kStreamBufferSize + 1);
    if (job.large) {
      // One block borrowed for the copy; buffers written together.
      EXPECT_EQ(fault::Calls(Call::kTakeScratch), 1);
      EXPECT_LT(fault::Calls(Call::kWrite) * 8, per_buffer);
    } else {
      EXPECT_EQ(fault::Calls(Call::kTakeScratch), 0);
      EXPECT_EQ(fault::Calls(Call::kWrite), per_buffer)
          << "the buffer goes out only when full and at the close";
    }

    int runs = 0;
    for (const FaultKind& kind : kFaultKinds) {
      // Fail the 1st, 2nd, ... call of the kind until no call is hit.
      for (int n = 1; n < 1000; ++n) {
        const fault::Fault faults[] = {
            {kind.call, n, kind.effect, kind.error, kind.times}};
        const char* result = Run(job, faults);
        if (fault::Fired() == 0) break;
        ++runs;
        SCOPED_TRACE(std::string(kind.name) + " at call " + std::to_string(n));
        const Outcome outcome = Expect(job, kind, n, end_of_file_read);
        const char* expected =
            outcome.output == Outcome::kWholeBuffers
                ? WholeBuffersOutcome(job, outcome.exact_length)
                : outcome.message;
        EXPECT_STREQ(MessageName(result), MessageName(expected));
        EXPECT_EQ(fault::CloseProblems(), "");
        EXPECT_EQ(fault::ScratchProblems(), "");
        CheckFilesAfter(job, outcome);
        for (int m = 0; m < 8; ++m) {
          const char* const all[] = {
              msg::kSuccess,           msg::kInputOpenFailed,
              msg::kOutputOpenFailed,  msg::kHeaderWriteFailed,
              msg::kReadFailed,        msg::kCopyWriteFailed,
              msg::kOutputCloseFailed, msg::kInputCloseFailed};
          // Hosts compare a result with the header's bytes.
          const char* const in_header[] = {QUORL_MSG_SUCCESS,
                                           QUORL_MSG_INPUT_OPEN_FAILED,
                                           QUORL_MSG_OUTPUT_OPEN_FAILED,
                                           QUORL_MSG_HEADER_WRITE_FAILED,
                                           QUORL_MSG_READ_FAILED,
                                           QUORL_MSG_COPY_WRITE_FAILED,
                                           QUORL_MSG_OUTPUT_CLOSE_FAILED,
                                           QUORL_MSG_INPUT_CLOSE_FAILED};
          if (result == all[m]) {
            reached[m] = true;
            EXPECT_STREQ(result, in_header[m]) << MessageName(result);
          }
        }
      }
    }
    std::cout << "[ injected ] " << runs << " runs: " << job.name << "\n";
    total_runs += runs;
  }
  std::cout << "[ injected ] " << total_runs << " runs in all\n";
  if (group.reaches_every_message) {
    for (int m = 0; m < 8; ++m) EXPECT_TRUE(reached[m]) << "message " << m;
  }
}

INSTANTIATE_TEST_SUITE_P(Jobs, EveryCallFailsInTurn,
                         ::testing::ValuesIn(kJobGroups),
                         [](const auto& info) { return info.param.name; });

// Without the larger blocks a large copy makes the calls of a small one,
// each buffer written as it completes, and ends the same.
TEST_F(FaultInjectionTest, LargeCopyWithoutScratchMemory) {
#ifdef _WIN32
  const int no_memory = ERROR_NOT_ENOUGH_MEMORY;
#else
  const int no_memory = ENOMEM;
#endif
  const fault::Fault refused[] = {
      {Call::kTakeScratch, 1, Effect::kError, no_memory, 1}};
  for (bool five_line_form : {false, true}) {
    const Job job = MakeJob(five_line_form, five_line_form, true, true);
    SCOPED_TRACE(job.name);
    WriteFile(input_, job.input);
    EXPECT_STREQ(MessageName(Run(job, refused)), MessageName(msg::kSuccess));
    EXPECT_EQ(fault::Calls(Call::kTakeScratch), 1);
    EXPECT_EQ(fault::Calls(Call::kReleaseScratch), 0);
    EXPECT_EQ(static_cast<std::size_t>(fault::Calls(Call::kWrite)),
              (job.Text().size() - 1) / kStreamBufferSize + 1);
    EXPECT_GT(static_cast<std::size_t>(fault::Calls(Call::kRead)),
              job.input.size() / kFileReadSize);
    EXPECT_TRUE(SameBytes(ReadFile(output_), Stored(job.Text())));
    EXPECT_EQ(fault::CloseProblems(), "");
  }
}

// A failure road ignores what its closes report: only the closes after a
// whole copy decide the outcome.
TEST_F(FaultInjectionTest, ClosesOnAFailureRoadDoNotChangeItsMessage) {
  const Job one_line = MakeJob(false, false, true);
  const Job five_long = MakeJob(true, true, true);
  const fault::Fault close_1 = {Call::kClose, 1, Effect::kError, kIoError, 1};
  const fault::Fault close_2 = {Call::kClose, 2, Effect::kError, kIoError, 1};
  const struct {
    const char* name;
    const Job& job;
    fault::Fault first;
    const char* message;
  } cases[] = {
      {"identity of the output",
       one_line,
       {Call::kIdentity, 2, Effect::kError, kIoError, 1},
       msg::kOutputOpenFailed},
      {"truncate",
       one_line,
       {Call::kTruncate, 1, Effect::kError, kIoError, 1},
       msg::kOutputOpenFailed},
      {"header write",
       five_long,
       {Call::kWrite, 1, Effect::kError, kNoSpace, 1},
       msg::kHeaderWriteFailed},
      {"read",
       one_line,
       {Call::kRead, 2, Effect::kError, kIoError, 1},
       msg::kReadFailed},
      {"copy write",
       one_line,
       {Call::kWrite, 1, Effect::kError, kNoSpace, 1},
       msg::kCopyWriteFailed},
      {"output close",
       one_line,
       {Call::kClose, 1, Effect::kError, kIoError, 1},
       msg::kOutputCloseFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(input_, c.job.input);
    const fault::Fault faults[] = {c.first, close_1, close_2};
    EXPECT_STREQ(MessageName(Run(c.job, faults)), MessageName(c.message));
    EXPECT_EQ(fault::CloseProblems(), "");
    EXPECT_TRUE(SameBytes(ReadFile(input_), c.job.input));
  }
}

// A read meets the end of the input while another program is still
// appending to it, and a later read would find more: the copy ends where
// the input then ended, its cut line ended once, and nothing more is read.
TEST_F(FaultInjectionTest, EndOfFileEndsTheCopyWhereTheInputStoodThen) {
  const struct {
    const char* name;
    const char* input;
    std::size_t first_read;  // bytes the first read delivers
    const char* body;        // the copy, as stored
  } cases[] = {
      {"in a line", "first line\nsecond line\n", 16, "first line\r\nsecon\r\n"},
      {"at a line end", "first line\nsecond line\n", 11, "first line\r\n"},
      // The CR that ended the file then has no LF: it stays.
      {"between CR and LF", "first\r\nsecond\r\n", 6, "first\r\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(input_, c.input);
    const fault::Fault faults[] = {
        {Call::kRead, 1, Effect::kShort, 0, 1, c.first_read},
        {Call::kRead, 2, Effect::kEnd},
    };
    fault::Arm(faults);
    const char* result = HILIGHTEDIT("h", input_.c_str(), output_.c_str());
    EXPECT_STREQ(MessageName(result), MessageName(msg::kSuccess));
    EXPECT_EQ(fault::Calls(Call::kRead), 2) << "read on after the end";
    EXPECT_EQ(fault::CloseProblems(), "");
    EXPECT_TRUE(
        SameBytes(ReadFile(output_), testing::StoredHeader({"h"}) + c.body));
  }
}

// What the reads and writes since Arm were asked to do: every read lands
// at its file offset's place within a page, and so does every write from
// the output's own memory; a write from the read block (a run of CR LF
// lines handed on as it was read) lies where the read put it, but never at
// a slow distance from its file offset (see kPageSize). Tells how many
// reads there were, how many the system cut short, how many ended on a CR
// of `input`, which the reader then held back, and how many writes came
// from the read block.
struct Placement {
  int reads = 0;
  int short_reads = 0;
  int cr_ends = 0;
  int direct_writes = 0;
};
Placement CheckPlacement(const std::string& input) {
  const std::vector<fault::Transfer> transfers = fault::Transfers();
  Placement seen;
  const fault::Transfer* last_read = nullptr;
  for (std::size_t i = 0; i < transfers.size(); ++i) {
    const fault::Transfer& t = transfers[i];
    EXPECT_GE(t.offset, 0) << "transfer " << i << " on a file with no offset";
    const std::uint64_t distance =
        (static_cast<std::uint64_t>(t.offset) - std::uint64_t{t.memory}) %
        kPageSize;
    if (t.call == Call::kRead) {
      EXPECT_EQ(distance, 0u) << "read " << i << " at offset " << t.offset;
      ++seen.reads;
      // What the read before moved shows in where this one starts.
      if (last_read != nullptr && t.offset > last_read->offset) {
        const auto moved =
            static_cast<std::size_t>(t.offset - last_read->offset);
        if (moved < last_read->size) ++seen.short_reads;
        if (input[static_cast<std::size_t>(t.offset) - 1] == '\r') {
          ++seen.cr_ends;
        }
      }
      last_read = &t;
      continue;
    }
    // The read block starts with the CR held back in front of its read.
    const bool direct =
        last_read != nullptr && t.size > 0 &&
        t.memory + 1 >= last_read->memory &&
        t.memory + t.size <= last_read->memory + last_read->size;
    if (direct) {
      ++seen.direct_writes;
      EXPECT_FALSE(SlowCopyDistance(distance))
          << "write " << i << " from the read block at offset " << t.offset;
    } else {
      EXPECT_EQ(distance, 0u) << "write " << i << " of " << t.size
                              << " bytes at offset " << t.offset;
    }
  }
  return seen;
}

// Lines of CR LF and of LF alone, so that CRs end reads, runs of CR LF
// lines go out from the read block and the rest is gathered.
Job MixedJob(std::size_t size) {
  Job job = MakeJob(false, false, false, size >= kLargeInput);
  job.name = std::to_string(size) + "-byte mixed input";
  job.input.clear();
  job.body.clear();
  for (int i = 0; job.input.size() < size; ++i) {
    job.AddLine(std::string(static_cast<std::size_t>(i % 23), 'a' + i % 26),
                i % 400 < 390 ? "\r\n" : "\n");
  }
  return job;
}

// Reads and writes at their file offsets' places, on the small road and
// the large, with whole reads and with short ones, CRs at their ends.
TEST_F(FaultInjectionTest, ReadsAndWritesLandAtTheirFileOffsetsPlaces) {
  const Job small = MixedJob(200 * 1024);
  const Job large = MixedJob(kLargeInput + 300 * 1024);
  const struct {
    const char* name;
    const Job& job;
    std::size_t most;  // bytes one read moves at most; 0 for all it asks
  } cases[] = {
      {"small", small, 0},
      {"small, short reads", small, 1001},
      {"large", large, 0},
      {"large, short reads", large, 9973},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(input_, c.job.input);
    std::vector<fault::Fault> faults;
    if (c.most > 0) {
      faults.push_back({Call::kRead, 1, Effect::kShort, 0, 1 << 30, c.most});
    }
    EXPECT_STREQ(MessageName(Run(c.job, faults)), MessageName(msg::kSuccess));
    EXPECT_TRUE(SameBytes(ReadFile(output_), Stored(c.job.Text())));
    EXPECT_EQ(fault::Calls(Call::kTakeScratch), c.job.large ? 1 : 0);
    const Placement seen = CheckPlacement(c.job.input);
    EXPECT_GT(seen.reads, 1);
    EXPECT_EQ(seen.direct_writes > 0, c.job.large);
    if (c.most > 0) {
      EXPECT_GT(seen.short_reads, 10);
      EXPECT_GT(seen.cr_ends, 0);
    }
  }
}

// After a rewind the reads start again at byte 0's place, on both roads.
TEST_F(FaultInjectionTest, ReadsAfterARewindLandAtTheirFileOffsetsPlaces) {
  const Job large = MixedJob(kLargeInput + 300 * 1024);
  WriteFile(input_, large.input);
  const fault::Fault short_reads[] = {
      {Call::kRead, 1, Effect::kShort, 0, 1 << 30, 9973}};
  fault::Arm(short_reads);
  TextReader reader;
  TextWriter writer;
  ASSERT_EQ(OpenStreamWithRetry(reader, input_.c_str()), 0);
  ASSERT_EQ(OpenStreamWithRetry(writer, output_.c_str(), &reader), 0);
  char piece[kLineBufferSize];
  // Into the reader's own buffer, then back, then the large copy.
  for (int i = 0; i < 100; ++i)
    ASSERT_GT(reader.ReadLine(piece, sizeof piece), 0u);
  reader.Rewind();
  EXPECT_EQ(CopyLines(reader, writer, piece), CopyEnd::kInputDone);
  EXPECT_EQ(CloseStream(writer), 0);
  EXPECT_EQ(CloseStream(reader), 0);
  EXPECT_EQ(fault::Calls(Call::kSeek), 1);
  EXPECT_EQ(fault::Calls(Call::kTakeScratch), 1);
  EXPECT_TRUE(SameBytes(ReadFile(output_), Stored(large.body)));
  const Placement seen = CheckPlacement(large.input);
  EXPECT_GT(seen.cr_ends, 0);
  EXPECT_GT(seen.direct_writes, 0);
}

// What one edit on a 1 KiB input asks of the system: the two opens, what
// they need to know about the files, one read of the content and one that
// meets its end, one write, the closes, and an emptying when the output
// existed. Counted at the os layer, so on Windows too, where no strace is.
TEST_F(FaultInjectionTest, OsCallsOfAnEditOnASmallInput) {
  std::string text;
  while (text.size() < 1024) text += "a line of the input\r\n";
  text.resize(1022);
  WriteFile(input_, text + "\r\n");
  const char* const in = input_.c_str();
  const char* const out = output_.c_str();
  for (bool five_line_form : {false, true}) {
    for (bool existing : {false, true}) {
      const std::string name = std::string(five_line_form ? "five" : "one") +
                               (existing ? "-existing" : "-new");
      SCOPED_TRACE(name);
      if (existing) {
        WriteFile(output_, kEarlierOutput);
      } else {
        std::remove(out);
      }
      fault::Arm({});
      const char* result = five_line_form
                               ? HILIGHTEDIT2(in, out, "1", "2", "3", "4", "5")
                               : HILIGHTEDIT("mark", in, out);
      ASSERT_STREQ(MessageName(result), MessageName(msg::kSuccess));
      int total = 0;
      std::string list;
      for (int k = 0; k < fault::kCallKinds; ++k) {
        const auto call = static_cast<Call>(k);
        const int calls = fault::Calls(call);
        total += calls;
        if (calls > 0) {
          list += std::string(list.empty() ? "" : ", ") +
                  fault::CallName(call) + " x" + std::to_string(calls);
        }
      }
      EXPECT_LE(total,
                existing ? kCallBudgetExistingOutput : kCallBudgetNewOutput)
          << list;
      // The work itself must be there, or the counting missed calls.
      EXPECT_EQ(fault::Calls(Call::kOpen), 2);
      EXPECT_EQ(fault::Calls(Call::kClose), 2);
      EXPECT_GE(fault::Calls(Call::kRead), 1);
      EXPECT_GE(fault::Calls(Call::kWrite), 1);
      EXPECT_EQ(fault::CloseProblems(), "");
      std::cout << "[ os calls ] " << name << ": " << total << " (" << list
                << ")\n";
    }
  }
}

}  // namespace
}  // namespace quorl
