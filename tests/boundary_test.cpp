// The library as a host meets it: the built file loaded at run time
// (dlopen, or LoadLibraryA on Windows), the three exports looked up by their
// plain names and called through pointers of the types quorl.h declares.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <utility>
#include <vector>
#endif

#include "edit/result_messages.h"
#include "quorl.h"
#include "support/temp_dir.h"

namespace quorl::testing {
namespace {

using EditFunction = const char*(QUORL_CALL*)(const char*, const char*,
                                              const char*);
using Edit2Function = const char*(QUORL_CALL*)(const char*, const char*,
                                               const char*, const char*,
                                               const char*, const char*,
                                               const char*);
using VersionFunction = const char*(QUORL_CALL*)(void);

// A host writes these types by hand; they must stay those of the header.
static_assert(std::is_same_v<EditFunction, decltype(&::HILIGHTEDIT)>);
static_assert(std::is_same_v<Edit2Function, decltype(&::HILIGHTEDIT2)>);
static_assert(std::is_same_v<VersionFunction, decltype(&::GETVERSION)>);

// "one\r\ntwo\nthree" as the library stores it: every line ended by CR LF,
// the last one too.
constexpr char kInput[] = "one\r\ntwo\nthree";
constexpr char kStoredBody[] = "one\r\ntwo\r\nthree\r\n";

// "強調 line" in Shift_JIS: highlight lines are written byte for byte.
constexpr char kLine[] = "\x8B\xAD\x92\xB2 line";

constexpr char kRuleLine[] = "//------------------------//\r\n";

// Any function pointer converts to and from this one without a warning.
using AnyFunction = void (*)();

#if defined(_WIN32)
using Library = HMODULE;

Library Load(const char* file, std::string* error) {
  const HMODULE library = LoadLibraryA(file);
  if (library == nullptr) *error = "error " + std::to_string(GetLastError());
  return library;
}

AnyFunction Find(Library library, const char* name) {
  return reinterpret_cast<AnyFunction>(GetProcAddress(library, name));
}

void Unload(Library library) { FreeLibrary(library); }

// True when `address` lies in the image of `library`.
bool InImage(Library library, const void* address) {
  HMODULE owner = nullptr;
  return GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<const char*>(address), &owner) &&
         owner == library;
}
#else
using Library = void*;

Library Load(const char* file, std::string* error) {
  void* const library = ::dlopen(file, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) *error = ::dlerror();
  return library;
}

AnyFunction Find(Library library, const char* name) {
  return reinterpret_cast<AnyFunction>(::dlsym(library, name));
}

void Unload(Library library) { ::dlclose(library); }

// True when `address` lies in the mapping of the object `library` is.
bool InImage(Library library, const void* address) {
  void* const probe = ::dlsym(library, "GETVERSION");
  Dl_info of_address{};
  Dl_info of_library{};
  return probe != nullptr && ::dladdr(address, &of_address) != 0 &&
         ::dladdr(probe, &of_library) != 0 &&
         of_address.dli_fbase == of_library.dli_fbase;
}
#endif

class BoundaryTest : public TempDirTest {
 protected:
  static void SetUpTestSuite() {
    library_ = Load(QUORL_LIBRARY_FILE, &load_error_);
    if (library_ == nullptr) return;
    edit_ = reinterpret_cast<EditFunction>(Find(library_, "HILIGHTEDIT"));
    edit2_ = reinterpret_cast<Edit2Function>(Find(library_, "HILIGHTEDIT2"));
    version_ = reinterpret_cast<VersionFunction>(Find(library_, "GETVERSION"));
  }

  static void TearDownTestSuite() {
    if (library_ != nullptr) Unload(library_);
    library_ = nullptr;
    edit_ = nullptr;
    edit2_ = nullptr;
    version_ = nullptr;
  }

  void SetUp() override {
    ASSERT_NE(library_, nullptr)
        << "cannot load " << QUORL_LIBRARY_FILE << ": " << load_error_;
    ASSERT_NE(edit_, nullptr) << "HILIGHTEDIT is not exported";
    ASSERT_NE(edit2_, nullptr) << "HILIGHTEDIT2 is not exported";
    ASSERT_NE(version_, nullptr) << "GETVERSION is not exported";
    TempDirTest::SetUp();
  }

  // True when `address` lies in the loaded library's own image, as every
  // result text must.
  static bool InsideLibrary(const void* address) {
    return InImage(library_, address);
  }

  static inline Library library_ = nullptr;
  static inline std::string load_error_;
  static inline EditFunction edit_ = nullptr;
  static inline Edit2Function edit2_ = nullptr;
  static inline VersionFunction version_ = nullptr;
};

TEST_F(BoundaryTest, VersionIsOneConstantText) {
  const char* first = version_();
  const char* second = version_();
  EXPECT_STREQ(first, "101");
  EXPECT_STREQ(first, QUORL_VERSION_TEXT);
  EXPECT_EQ(first, second);
  EXPECT_TRUE(InsideLibrary(first));
}

// The exports go by their plain names alone: a host that looks for a
// decorated __stdcall or C name (or another case) finds nothing.
TEST_F(BoundaryTest, DecoratedNamesAreNotExported) {
  for (const char* name :
       {"HILIGHTEDIT@12", "_HILIGHTEDIT@12", "HILIGHTEDIT2@28",
        "_HILIGHTEDIT2@28", "GETVERSION@0", "_GETVERSION@0", "_HILIGHTEDIT",
        "_HILIGHTEDIT2", "_GETVERSION", "hilightedit", "GetVersion"}) {
    EXPECT_EQ(Find(library_, name), nullptr) << name;
  }
}

TEST_F(BoundaryTest, OneLineEditWritesHeaderThenCopiedInput) {
  WriteFile(Path("in.txt"), kInput);

  const char* result =
      edit_(kLine, Path("in.txt").c_str(), Path("out.txt").c_str());

  EXPECT_STREQ(result, messages::kSuccess);
  EXPECT_EQ(ReadFile(Path("out.txt")),
            StoredHeader({kLine}) + std::string(kStoredBody));
}

TEST_F(BoundaryTest, FiveLineEditWithEmptyLinesOnlyLengthensTheHeader) {
  WriteFile(Path("in.txt"), kInput);

  ASSERT_STREQ(edit_(kLine, Path("in.txt").c_str(), Path("one.txt").c_str()),
               messages::kSuccess);
  const char* result = edit2_(Path("in.txt").c_str(), Path("five.txt").c_str(),
                              kLine, "", "", "", "");

  EXPECT_STREQ(result, messages::kSuccess);
  // The one-line file with four empty lines put before its closing rule.
  const std::string one = ReadFile(Path("one.txt"));
  const std::size_t closing_rule =
      StoredHeader({kLine}).size() - std::string(kRuleLine).size();
  ASSERT_LT(closing_rule, one.size());
  EXPECT_EQ(ReadFile(Path("five.txt")), one.substr(0, closing_rule) +
                                            "\r\n\r\n\r\n\r\n" +
                                            one.substr(closing_rule));
}

TEST_F(BoundaryTest, FiveLineEditWritesLinesInArgumentOrder) {
  WriteFile(Path("in.txt"), kInput);

  const char* result = edit2_(Path("in.txt").c_str(), Path("out.txt").c_str(),
                              "first", "second", "third", "fourth", "fifth");

  EXPECT_STREQ(result, messages::kSuccess);
  EXPECT_EQ(ReadFile(Path("out.txt")),
            StoredHeader({"first", "second", "third", "fourth", "fifth"}) +
                std::string(kStoredBody));
}

TEST_F(BoundaryTest, SameOutcomeIsTheSamePointerFromBothExports) {
  WriteFile(Path("in.txt"), kInput);
  const std::string input = Path("in.txt");
  const std::string missing = Path("missing.txt");
  const std::string output = Path("out.txt");

  const char* missing_first = edit_(kLine, missing.c_str(), output.c_str());
  const char* missing_again = edit_(kLine, missing.c_str(), output.c_str());
  const char* missing_five =
      edit2_(missing.c_str(), output.c_str(), kLine, "", "", "", "");
  EXPECT_STREQ(missing_first, messages::kInputOpenFailed);
  EXPECT_EQ(missing_again, missing_first);
  EXPECT_EQ(missing_five, missing_first);
  EXPECT_TRUE(InsideLibrary(missing_first));

  const char* success_first = edit_(kLine, input.c_str(), output.c_str());
  const char* success_five =
      edit2_(input.c_str(), output.c_str(), kLine, "", "", "", "");
  EXPECT_STREQ(success_first, messages::kSuccess);
  EXPECT_EQ(success_five, success_first);
  EXPECT_TRUE(InsideLibrary(success_first));
}

TEST_F(BoundaryTest, MissingInputLeavesExistingOutputUnchanged) {
  const std::string missing = Path("missing.txt");
  const std::string output = Path("out.txt");
  WriteFile(output, "written before\r\n");

  EXPECT_STREQ(edit_(kLine, missing.c_str(), output.c_str()),
               messages::kInputOpenFailed);
  EXPECT_EQ(ReadFile(output), "written before\r\n");

  EXPECT_STREQ(edit2_(missing.c_str(), output.c_str(), kLine, "", "", "", ""),
               messages::kInputOpenFailed);
  EXPECT_EQ(ReadFile(output), "written before\r\n");
}

#if defined(_WIN64)
// Copies texts into memory above 4 GiB, one after another, and gives the
// copies out as C strings: a library that kept an argument in 32 bits
// (`long` is 32 bits on 64-bit Windows) would read below 4 GiB and fault.
class HighTexts {
 public:
  HighTexts() {
    constexpr std::uintptr_t kGiB = std::uintptr_t{1} << 30;
    for (std::uintptr_t at = 5 * kGiB; base_ == nullptr && at < 64 * kGiB;
         at += kGiB) {
      base_ = static_cast<char*>(VirtualAlloc(reinterpret_cast<void*>(at),
                                              kSize, MEM_RESERVE | MEM_COMMIT,
                                              PAGE_READWRITE));
    }
  }
  ~HighTexts() {
    if (base_ != nullptr) VirtualFree(base_, 0, MEM_RELEASE);
  }
  HighTexts(const HighTexts&) = delete;
  HighTexts& operator=(const HighTexts&) = delete;

  char* base() const { return base_; }

  const char* Copy(const std::string& text) {
    if (base_ == nullptr || used_ + text.size() + 1 > kSize) return nullptr;
    char* const copy = base_ + used_;
    std::memcpy(copy, text.c_str(), text.size() + 1);
    used_ += text.size() + 1;
    return copy;
  }

 private:
  static constexpr std::size_t kSize = 64 * 1024;
  char* base_ = nullptr;
  std::size_t used_ = 0;
};

bool AboveFourGiB(const void* address) {
  return reinterpret_cast<std::uintptr_t>(address) > 0xFFFFFFFFu;
}

// A 64-bit host loads Quorl.dll by its bare name, as it finds it beside
// itself, finds the three plain names and passes and takes back full 64-bit
// pointers. The results lie above 4 GiB too (the DLL's image is placed
// there), so a host that keeps a result in 32 bits, as VBA's `As Long`
// does, fails at its first call rather than on another machine.
TEST_F(BoundaryTest, SixtyFourBitHostLoadsByNameAndPassesFullPointers) {
  const HMODULE by_name = LoadLibraryA("Quorl.dll");
  ASSERT_NE(by_name, nullptr) << "error " << GetLastError();
  EXPECT_EQ(by_name, library_) << "Quorl.dll is not the library built";
  const auto edit =
      reinterpret_cast<EditFunction>(Find(by_name, "HILIGHTEDIT"));
  const auto edit2 =
      reinterpret_cast<Edit2Function>(Find(by_name, "HILIGHTEDIT2"));
  const auto version =
      reinterpret_cast<VersionFunction>(Find(by_name, "GETVERSION"));
  ASSERT_NE(edit, nullptr);
  ASSERT_NE(edit2, nullptr);
  ASSERT_NE(version, nullptr);

  WriteFile(Path("in.txt"), kInput);
  HighTexts high;
  ASSERT_NE(high.base(), nullptr) << "no memory to be had above 4 GiB";
  ASSERT_TRUE(AboveFourGiB(high.base()));
  const char* const line = high.Copy(kLine);
  const char* const input = high.Copy(Path("in.txt"));
  const char* const missing = high.Copy(Path("missing.txt"));
  const char* const one = high.Copy(Path("one.txt"));
  const char* const five = high.Copy(Path("five.txt"));
  std::vector<const char*> lines;
  for (const char* text : {"first", "second", "third", "fourth", "fifth"}) {
    lines.push_back(high.Copy(text));
  }

  const char* const text = version();
  EXPECT_STREQ(text, "101");
  EXPECT_TRUE(InsideLibrary(text));
  EXPECT_TRUE(AboveFourGiB(text));

  const char* const success = edit(line, input, one);
  EXPECT_STREQ(success, messages::kSuccess);
  EXPECT_TRUE(InsideLibrary(success));
  EXPECT_TRUE(AboveFourGiB(success));
  EXPECT_EQ(ReadFile(Path("one.txt")),
            StoredHeader({kLine}) + std::string(kStoredBody));

  EXPECT_EQ(
      edit2(input, five, lines[0], lines[1], lines[2], lines[3], lines[4]),
      success);
  EXPECT_EQ(ReadFile(Path("five.txt")),
            StoredHeader({"first", "second", "third", "fourth", "fifth"}) +
                std::string(kStoredBody));

  const char* const failure = edit(line, missing, one);
  EXPECT_STREQ(failure, messages::kInputOpenFailed);
  EXPECT_TRUE(InsideLibrary(failure));
  EXPECT_TRUE(AboveFourGiB(failure));

  FreeLibrary(by_name);
}
#endif

#if defined(_WIN32) && defined(__i386__)
// Calls `function` with `count` pointer arguments pushed by hand, last one
// first, as a host in any language does, and returns how many bytes the
// call itself took off the stack: a __stdcall callee pops its arguments
// (4 bytes each), a C one leaves them to the caller. The stack pointer is
// put back either way. Before the pushes the stack is set `misalign` bytes
// below a 16-byte boundary: hosts only keep it 4-byte aligned.
std::uintptr_t BytesPoppedByCallee(AnyFunction function,
                                   const char* const* args, unsigned count,
                                   const char** result,
                                   std::uintptr_t misalign = 0) {
  const unsigned count_pushed = count;
  std::uintptr_t before = 0;
  std::uintptr_t after = 0;
  std::uintptr_t below = misalign;
  const char* returned = nullptr;
  asm volatile(
      "movl %%esp, %%esi\n\t"
      "andl $-16, %%esp\n\t"
      "subl %%edx, %%esp\n\t"
      "testl %%ecx, %%ecx\n\t"
      "jz 2f\n"
      "1:\n\t"
      "pushl -4(%%ebx,%%ecx,4)\n\t"
      "decl %%ecx\n\t"
      "jnz 1b\n"
      "2:\n\t"
      "call *%%eax\n\t"
      "movl %%esp, %%edi\n\t"
      "movl %%esi, %%esp\n\t"
      : "=a"(returned), "=&S"(before), "=&D"(after), "+c"(count), "+d"(below)
      : "0"(function), "b"(args)
      : "memory", "cc");
  *result = returned;
  // What the caller pushed, less what is still on the stack after the call.
  const std::uintptr_t start = (before & ~std::uintptr_t{15}) - misalign;
  return std::uintptr_t{4} * count_pushed - (start - after);
}

// A C function of HILIGHTEDIT's shape, to show that the measure tells the
// two conventions apart.
const char* __cdecl FirstOfThree(const char* first, const char*, const char*) {
  return first;
}

// Hosts that load Quorl.dll by name declare the functions __stdcall: the
// callee must pop its arguments, or every call leaves the host's stack off
// by the arguments' size.
TEST_F(BoundaryTest, CalleePopsItsArguments) {
  WriteFile(Path("in.txt"), kInput);
  const std::string input = Path("in.txt");
  const std::string one = Path("one.txt");
  const std::string five = Path("five.txt");
  const char* result = nullptr;

  const char* const edit_args[] = {kLine, input.c_str(), one.c_str()};
  EXPECT_EQ(BytesPoppedByCallee(reinterpret_cast<AnyFunction>(&FirstOfThree),
                                edit_args, 3, &result),
            0u);
  EXPECT_EQ(result, kLine);
  EXPECT_EQ(BytesPoppedByCallee(reinterpret_cast<AnyFunction>(edit_), edit_args,
                                3, &result),
            12u);
  EXPECT_STREQ(result, messages::kSuccess);
  EXPECT_EQ(ReadFile(one), StoredHeader({kLine}) + std::string(kStoredBody));

  const char* const edit2_args[] = {input.c_str(), five.c_str(), "1", "2",
                                    "3",           "4",          "5"};
  EXPECT_EQ(BytesPoppedByCallee(reinterpret_cast<AnyFunction>(edit2_),
                                edit2_args, 7, &result),
            28u);
  EXPECT_STREQ(result, messages::kSuccess);
  EXPECT_EQ(ReadFile(five),
            StoredHeader({"1", "2", "3", "4", "5"}) + std::string(kStoredBody));

  EXPECT_EQ(BytesPoppedByCallee(reinterpret_cast<AnyFunction>(version_),
                                nullptr, 0, &result),
            0u);
  EXPECT_STREQ(result, "101");
}

// SSE2 code may keep 16-byte values on the stack: the DLL must realign for
// itself, whatever 4-byte alignment the host's stack has at the call.
TEST_F(BoundaryTest, AnyStackAlignmentOfTheHostWorks) {
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "line " + std::to_string(i) + "\n";
  WriteFile(Path("in.txt"), text);
  const std::string input = Path("in.txt");
  for (const std::uintptr_t misalign : {0u, 4u, 8u, 12u}) {
    SCOPED_TRACE(misalign);
    const std::string one = Path("one" + std::to_string(misalign));
    const std::string five = Path("five" + std::to_string(misalign));
    const char* result = nullptr;
    const char* const edit_args[] = {kLine, input.c_str(), one.c_str()};
    EXPECT_EQ(BytesPoppedByCallee(reinterpret_cast<AnyFunction>(edit_),
                                  edit_args, 3, &result, misalign),
              12u);
    EXPECT_STREQ(result, messages::kSuccess);
    EXPECT_EQ(ReadFile(one), StoredHeader({kLine}) + Stored(text));
    const char* const edit2_args[] = {input.c_str(), five.c_str(), "1", "2",
                                      "3",           "4",          "5"};
    EXPECT_EQ(BytesPoppedByCallee(reinterpret_cast<AnyFunction>(edit2_),
                                  edit2_args, 7, &result, misalign),
              28u);
    EXPECT_STREQ(result, messages::kSuccess);
    EXPECT_EQ(ReadFile(five),
              StoredHeader({"1", "2", "3", "4", "5"}) + Stored(text));
  }
}
#endif

#if !defined(_WIN32)
// ---- What a call leaves of its host ---------------------------------------

// The index of `result` among the eight messages, -1 when it is none.
int MessageIndex(const char* result) {
  const char* const all[] = {
      messages::kSuccess,           messages::kInputOpenFailed,
      messages::kOutputOpenFailed,  messages::kHeaderWriteFailed,
      messages::kReadFailed,        messages::kCopyWriteFailed,
      messages::kOutputCloseFailed, messages::kInputCloseFailed};
  for (int i = 0; i < 8; ++i) {
    if (result != nullptr && std::strcmp(result, all[i]) == 0) return i;
  }
  return -1;
}

bool SameSignals(const sigset_t& a, const sigset_t& b) {
  for (int signal = 1; signal < NSIG; ++signal) {
    if (sigismember(&a, signal) != sigismember(&b, signal)) return false;
  }
  return true;
}

// How a host had SIGPIPE before its call.
enum class HostSigpipe : std::uint8_t {
  kDefault,            // unblocked, at its default action: it ends the host
  kBlocked,            // blocked in the calling thread, none pending
  kBlockedAndPending,  // blocked, and one of the host's own already pending
};

// What a host saw of itself after one call.
struct HostReport {
  int message = -2;  // MessageIndex of the result; -2 when no report came
  bool sigpipe_pending = false;
  bool mask_kept = false;
  bool sigpipe_at_default = false;
};

// Runs `edit` in a forked child, a C++ host with SIGPIPE at its default
// action, set as `sigpipe` says; meanwhile this process plays the other end
// of the host's files with `partner`. `ended_by` gets the signal that ended
// the host, 0 when it exited.
HostReport RunHost(HostSigpipe sigpipe,
                   const std::function<const char*()>& edit,
                   const std::function<void()>& partner, int* ended_by) {
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(report[0]);
    ::signal(SIGPIPE, SIG_DFL);
    sigset_t only_sigpipe;
    sigemptyset(&only_sigpipe);
    sigaddset(&only_sigpipe, SIGPIPE);
    if (sigpipe != HostSigpipe::kDefault) {
      ::pthread_sigmask(SIG_BLOCK, &only_sigpipe, nullptr);
    }
    if (sigpipe == HostSigpipe::kBlockedAndPending) ::raise(SIGPIPE);
    sigset_t before;
    ::pthread_sigmask(SIG_BLOCK, nullptr, &before);
    HostReport r;
    r.message = MessageIndex(edit());
    sigset_t after;
    sigset_t pending;
    ::pthread_sigmask(SIG_BLOCK, nullptr, &after);
    ::sigpending(&pending);
    r.mask_kept = SameSignals(before, after);
    r.sigpipe_pending = sigismember(&pending, SIGPIPE) == 1;
    struct sigaction now {};
    ::sigaction(SIGPIPE, nullptr, &now);
    r.sigpipe_at_default = now.sa_handler == SIG_DFL;
    // This pipe's reader waits for the report, so the write raises nothing.
    const bool sent = ::write(report[1], &r, sizeof r) == sizeof r;
    ::_exit(sent ? 0 : 1);
  }
  ::close(report[1]);
  if (pid < 0) {
    ::close(report[0]);
    return {};
  }
  partner();
  HostReport r;
  const bool reported = ::read(report[0], &r, sizeof r) == sizeof r;
  ::close(report[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  *ended_by = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return reported ? r : HostReport{};
}

// A FIFO output whose reader leaves early: the write that meets the broken
// pipe fails with its message, and the host lives on. Linux raises SIGPIPE
// for that write, also when it stored part of its bytes first; none may
// reach the host, none of its own may be taken, and its mask stays.
TEST_F(BoundaryTest, BrokenPipeOutputGivesTheMessageAndLeavesTheHostAlive) {
  std::string big;
  for (int i = 0; big.size() < 420 * 1024; ++i) {
    big += "a line of the input " + std::to_string(i) + "\n";
  }
  WriteFile(Path("big.txt"), big);
  const std::string big_input = Path("big.txt");
  const std::string fifo_input = Path("in.fifo");
  const std::string output = Path("out.fifo");
  ASSERT_EQ(::mkfifo(fifo_input.c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(output.c_str(), 0600), 0);

  const struct {
    const char* name;
    const std::string& input;
    std::function<void()> partner;
    int message;
  } roads[] = {
      // The reader takes a few bytes of the first buffer and goes; the
      // copy's later writes find no reader.
      {"at a copy write", big_input,
       [&] {
         const int fd = ::open(output.c_str(), O_RDONLY | O_CLOEXEC);
         char few[16];
         EXPECT_GT(::read(fd, few, sizeof few), 0);
         ::close(fd);
       },
       MessageIndex(messages::kCopyWriteFailed)},
      // The reader goes once the host has opened the output; only then
      // does the input arrive, so the one write, at the close, finds no
      // reader.
      {"at the close", fifo_input,
       [&] {
         const int in = ::open(fifo_input.c_str(), O_WRONLY | O_CLOEXEC);
         const int out = ::open(output.c_str(), O_RDONLY | O_CLOEXEC);
         ::close(out);
         EXPECT_EQ(::write(in, "small\n", 6), 6);
         ::close(in);
       },
       MessageIndex(messages::kOutputCloseFailed)},
  };
  const struct {
    const char* name;
    HostSigpipe sigpipe;
  } hosts[] = {
      {"SIGPIPE at its default", HostSigpipe::kDefault},
      {"SIGPIPE blocked", HostSigpipe::kBlocked},
      {"a SIGPIPE of the host's pending", HostSigpipe::kBlockedAndPending},
  };
  for (const auto& road : roads) {
    for (const auto& host : hosts) {
      SCOPED_TRACE(std::string(road.name) + ", " + host.name);
      int ended_by = 0;
      const HostReport r = RunHost(
          host.sigpipe,
          [&] { return edit_(kLine, road.input.c_str(), output.c_str()); },
          road.partner, &ended_by);
      ASSERT_EQ(ended_by, 0)
          << "the host was ended by " << ::strsignal(ended_by);
      EXPECT_EQ(r.message, road.message);
      EXPECT_EQ(r.sigpipe_pending,
                host.sigpipe == HostSigpipe::kBlockedAndPending);
      EXPECT_TRUE(r.mask_kept);
      EXPECT_TRUE(r.sigpipe_at_default);
    }
  }
}

// A pseudo-terminal whose terminal end the test holds open, so that what is
// typed now waits for the edit to read it. Both ends close with its scope.
struct PseudoTerminal {
  int master = -1;
  int held = -1;
  std::string path;
  ~PseudoTerminal() {
    if (held >= 0) ::close(held);
    if (master >= 0) ::close(master);
  }
};

// Opens one into `pty`; `pty.master` stays -1 where the system has none.
void OpenPseudoTerminal(PseudoTerminal& pty) {
  pty.master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (pty.master < 0) return;
  ASSERT_EQ(::grantpt(pty.master), 0);
  ASSERT_EQ(::unlockpt(pty.master), 0);
  pty.path = ::ptsname(pty.master);
  pty.held = ::open(pty.path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(pty.held, 0);
}

// A daemon, a session leader without a terminal, edits a terminal's input:
// opening it must not make it the daemon's controlling terminal, whose
// hang-up would end it.
TEST_F(BoundaryTest, TerminalInputNeverBecomesTheControllingTerminal) {
  PseudoTerminal pty;
  ASSERT_NO_FATAL_FAILURE(OpenPseudoTerminal(pty));
  if (pty.master < 0) GTEST_SKIP() << "no pseudo-terminals here";
  const std::string& terminal = pty.path;
  // Two lines, then an end of file typed at the start of a line (^D).
  ASSERT_EQ(::write(pty.master, "one\ntwo\n\x04", 9), 9);
  const std::string output = Path("out.txt");
  constexpr int kNoNewSession = 100;
  constexpr int kHadTerminal = 101;
  constexpr int kTookTerminal = 102;
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::setsid() < 0) ::_exit(kNoNewSession);
    if (::open("/dev/tty", O_RDWR | O_NOCTTY) >= 0) ::_exit(kHadTerminal);
    const int message =
        MessageIndex(edit_(kLine, terminal.c_str(), output.c_str()));
    if (::open("/dev/tty", O_RDWR | O_NOCTTY) >= 0) ::_exit(kTookTerminal);
    ::_exit(message < 0 ? 99 : message);
  }
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status))
      << "ended by " << ::strsignal(WTERMSIG(status));
  EXPECT_NE(WEXITSTATUS(status), kTookTerminal)
      << "the terminal became the host's controlling terminal";
  EXPECT_EQ(WEXITSTATUS(status), MessageIndex(messages::kSuccess));
  EXPECT_EQ(ReadFile(output), StoredHeader({kLine}) + "one\r\ntwo\r\n");
}

// A terminal in line mode hands over one line a read, and an end of file
// typed after some bytes ends a read without a line end. A 0x1A ends only
// the read it is in; first in a read, it ends the input, also when the read
// before left a CR that waited for an LF. The terminal takes every byte as
// it is: no signals (0x1A is the suspend character), no echo, CR kept.
TEST_F(BoundaryTest, EndOfTextOnATerminalEndsTheReadOrTheInput) {
  const struct {
    const char* name;
    std::string typed;  // \x04 is the end of file
    std::string body;
  } cases[] = {
      {"first in a read, after a read that ends with a CR",
       "ab\r\x04\x1Arest\nmore\n\x04", "ab\r\r\n"},
      {"first in a read, after a whole line", "ab\n\x1Arest\nmore\n\x04",
       "ab\r\n"},
      {"first in the first read", "\x1Arest\nmore\n\x04", ""},
      {"inside a read: the rest of that read is dropped",
       "one\ntw\x1Ao\nthree\n\x04", "one\r\ntwthree\r\n"},
      {"inside a read, after a read that ends with a CR",
       "ab\r\x04"
       "c\x1A"
       "d\ne\n\x04",
       "ab\rce\r\n"},
      {"a CR just before it pairs with no later LF", "x\r\x1Ay\n\nz\n\x04",
       "x\r\r\nz\r\n"},
      {"no 0x1A: a CR that ends a read pairs with the next read's LF",
       "ab\r\x04\nc\n\x04", "ab\r\nc\r\n"},
  };
  const std::string output = Path("out.txt");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PseudoTerminal pty;
    ASSERT_NO_FATAL_FAILURE(OpenPseudoTerminal(pty));
    if (pty.master < 0) GTEST_SKIP() << "no pseudo-terminals here";
    termios mode{};
    ASSERT_EQ(::tcgetattr(pty.held, &mode), 0);
    mode.c_lflag |= ICANON;
    mode.c_lflag &= ~(ISIG | ECHO | IEXTEN);
    mode.c_iflag &= ~(ICRNL | INLCR | IGNCR | IXON);
    mode.c_cc[VEOF] = '\x04';
    ASSERT_EQ(::tcsetattr(pty.held, TCSANOW, &mode), 0);
    ASSERT_EQ(::write(pty.master, c.typed.data(), c.typed.size()),
              static_cast<ssize_t>(c.typed.size()));
    const char* result = edit_(kLine, pty.path.c_str(), output.c_str());
    EXPECT_EQ(MessageIndex(result), MessageIndex(messages::kSuccess));
    EXPECT_EQ(ReadFile(output), StoredHeader({kLine}) + c.body);
  }
}

// What a host can see of its own process state, except errno, which a call
// may change.
struct HostState {
  sigset_t mask;
  std::vector<std::pair<int, std::string>> dispositions;
  std::string umask;
  std::string cwd;
  std::string locale;
  std::vector<std::string> descriptors;  // "fd -> what it is"
};

HostState Snapshot() {
  HostState state;
  ::pthread_sigmask(SIG_BLOCK, nullptr, &state.mask);
  for (int signal = 1; signal < NSIG; ++signal) {
    struct sigaction action {};
    if (::sigaction(signal, nullptr, &action) != 0) continue;
    state.dispositions.emplace_back(
        signal,
        std::to_string(reinterpret_cast<std::uintptr_t>(action.sa_handler)) +
            " flags " + std::to_string(action.sa_flags));
  }
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("Umask:")) state.umask = line;
  }
  char cwd[4096];
  state.cwd = ::getcwd(cwd, sizeof cwd) ? cwd : "?";
  state.locale = std::setlocale(LC_ALL, nullptr);
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name == "." || name == ".." || std::stoi(name) == ::dirfd(dir)) {
        continue;
      }
      char target[4096];
      const ssize_t n =
          ::readlink(("/proc/self/fd/" + name).c_str(), target, sizeof target);
      state.descriptors.push_back(name + " -> " +
                                  std::string(target, n > 0 ? n : 0));
    }
    ::closedir(dir);
  }
  std::sort(state.descriptors.begin(), state.descriptors.end());
  return state;
}

// Every road of a call leaves its host as it found it: signal mask and
// dispositions, file mode mask, working folder, locale, open descriptors.
// The host sets each of them away from the usual, so that a call that put
// one back to a default would show.
TEST_F(BoundaryTest, EveryRoadLeavesTheHostAsItWas) {
  WriteFile(Path("in.txt"), kInput);
  ASSERT_EQ(::mkdir(Path("folder").c_str(), 0700), 0);
  const std::string input = Path("in.txt");
  const std::string output = Path("out.txt");
  const std::string missing = Path("missing.txt");
  const std::string folder = Path("folder");

  sigset_t usr2;
  sigemptyset(&usr2);
  sigaddset(&usr2, SIGUSR2);
  sigset_t saved_mask;
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &usr2, &saved_mask), 0);
  const mode_t saved_umask = ::umask(027);
  const std::string saved_locale = std::setlocale(LC_ALL, nullptr);
  const bool utf8 = std::setlocale(LC_ALL, "C.UTF-8") != nullptr;
  char saved_cwd[4096];
  ASSERT_NE(::getcwd(saved_cwd, sizeof saved_cwd), nullptr);
  ASSERT_EQ(::chdir(dir().c_str()), 0);

  const HostState before = Snapshot();
  EXPECT_TRUE(sigismember(&before.mask, SIGUSR2));
  EXPECT_NE(before.umask, "");
  const struct {
    const char* name;
    std::function<const char*()> call;
    const char* message;
  } roads[] = {
      {"success", [&] { return edit_(kLine, input.c_str(), output.c_str()); },
       messages::kSuccess},
      {"five lines, by relative paths",
       [&] { return edit2_("in.txt", "five.txt", "1", "2", "3", "4", "5"); },
       messages::kSuccess},
      {"missing input",
       [&] { return edit_(kLine, missing.c_str(), output.c_str()); },
       messages::kInputOpenFailed},
      {"output is a folder",
       [&] { return edit_(kLine, input.c_str(), folder.c_str()); },
       messages::kOutputOpenFailed},
      {"output is the input",
       [&] { return edit_(kLine, input.c_str(), input.c_str()); },
       messages::kOutputOpenFailed},
      {"full disk at the close",
       [&] { return edit_(kLine, input.c_str(), "/dev/full"); },
       messages::kOutputCloseFailed},
      {"version", [&] { return version_(); }, "101"},
  };
  for (const auto& road : roads) {
    SCOPED_TRACE(road.name);
    EXPECT_STREQ(road.call(), road.message);
    const HostState after = Snapshot();
    EXPECT_TRUE(SameSignals(after.mask, before.mask)) << "signal mask";
    EXPECT_EQ(after.dispositions, before.dispositions);
    EXPECT_EQ(after.umask, before.umask);
    EXPECT_EQ(after.cwd, before.cwd);
    EXPECT_EQ(after.locale, before.locale);
    EXPECT_EQ(after.descriptors, before.descriptors);
  }
  EXPECT_EQ(ReadFile(Path("five.txt")),
            StoredHeader({"1", "2", "3", "4", "5"}) + std::string(kStoredBody));

  ASSERT_EQ(::chdir(saved_cwd), 0);
  if (utf8) std::setlocale(LC_ALL, saved_locale.c_str());
  ::umask(saved_umask);
  ::pthread_sigmask(SIG_SETMASK, &saved_mask, nullptr);
}
#endif

}  // namespace
}  // namespace quorl::testing
