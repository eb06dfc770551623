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
#include <dlfcn.h>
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

}  // namespace
}  // namespace quorl::testing
