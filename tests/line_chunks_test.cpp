// The copy's chunk walks on every path this machine can take: each must
// store the model's bytes, within the memory a stream gives it, on bytes
// placed at the edges of a chunk, of an output buffer and of a read block,
// and the whole edit on each path must write the model's bytes.
#include "chunks/line_chunks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "chunks/paths.h"
#include "edit/result_messages.h"
#include "quorl.h"
#include "stream/text_stream.h"
#include "support/chunk_paths.h"
#include "support/guarded_memory.h"
#include "support/temp_dir.h"
#include "support/text_model.h"

namespace quorl {
namespace {

using chunks::Path;

constexpr std::size_t kChunk = chunks::kChunkSize;
constexpr std::size_t kWant = 2047;

// Lines of `length` bytes as read (their end included), `end` their end.
std::string Lines(std::size_t size, std::size_t length, const char* end) {
  std::string text;
  const std::string tail(end);
  for (char c = 'a'; text.size() < size; c = c == 'z' ? 'a' : c + 1) {
    text += std::string(length - tail.size(), c) + tail;
  }
  text.resize(size);
  return text;
}

// The texts of the table: lines of several shapes, with the bytes that
// matter put at and around chunk edges.
std::vector<std::string> EdgeTexts() {
  std::vector<std::string> texts;
  const std::size_t size = 9 * kChunk + 7;
  for (const char* end : {"\r\n", "\n"}) {
    for (std::size_t length :
         {std::size_t{10}, std::size_t{63}, std::size_t{64}, std::size_t{65}}) {
      texts.push_back(Lines(size, length, end));
    }
  }
  // A lone CR as a chunk's last byte, and a CR LF split between chunks.
  for (const char* pair : {"\rx", "\r\n", "\r\r\n", "\n\r"}) {
    for (std::size_t edge = kChunk; edge < size; edge += 3 * kChunk) {
      std::string text = Lines(size, 20, "\r\n");
      text.replace(edge - 1, std::string(pair).size(), pair);
      texts.push_back(text);
    }
  }
  // A NUL, and a 0x1A, at every offset of a chunk, in CR LF and LF text.
  for (const char stop : {'\0', '\x1A'}) {
    for (const char* end : {"\r\n", "\n"}) {
      for (std::size_t offset = 0; offset < kChunk; ++offset) {
        std::string text = Lines(size, 13, end);
        text[2 * kChunk + offset] = stop;
        texts.push_back(text);
      }
    }
  }
  // One lone LF at every offset of a chunk, in CR LF text: a chunk with
  // one LF to give its CR.
  for (std::size_t offset = 0; offset < kChunk; ++offset) {
    std::string text = Lines(size, 100, "\r\n");
    text[2 * kChunk + offset] = '\n';
    texts.push_back(text);
  }
  // Dense LFs, several to a chunk and to every 8 bytes of it: LFs alone,
  // LFs among CR LFs, and bytes drawn from LF, CR and a letter.
  texts.push_back(std::string(size, '\n'));
  texts.push_back(Lines(size, 3, "\r\n") + std::string(size, '\n'));
  for (const char* mix : {"\n\r\n", "x\n\n", "\r\r\n\n"}) {
    std::string text;
    while (text.size() < size) text += mix;
    texts.push_back(text);
  }
  std::uint32_t seed = 19;
  for (int k = 0; k < 4; ++k) {
    std::string text(size, 'x');
    for (char& c : text) {
      seed = seed * 1103515245 + 12345;
      c = "\n\n\rx"[seed >> 30];
    }
    texts.push_back(text);
  }
  // Lines of about a piece, ending at a chunk's edge or just after it.
  for (std::size_t length : {kWant - 1, kWant, kWant + 1}) {
    for (const char* end : {"\r\n", "\n"}) {
      std::string text =
          Lines(80 * kChunk - length, 30, end) + std::string(length, 'p');
      text += end;
      text += Lines(3 * kChunk, 7, end);
      texts.push_back(text);
    }
  }
  return texts;
}

// Lines longer than a piece that a NUL, a 0x1A or the end of the bytes
// stops (no LF in them): short of, at, just past and a chunk past a piece.
// A walk need not take a piece of them (what it leaves goes the general
// road), but what it takes must be the reader's pieces.
std::vector<std::string> StoppedLongLines() {
  std::vector<std::string> texts;
  for (std::size_t length : {kWant - 5, kWant, kWant + 1, kWant + 30,
                             kWant + kChunk, kWant + kChunk + 1}) {
    const std::string lines = Lines(3 * kChunk, 30, "\n");
    for (const char stop : {'\0', '\x1A'}) {
      texts.push_back(lines + std::string(length, 'p') + stop + lines);
    }
    texts.push_back(lines + std::string(length, 'p'));
  }
  return texts;
}

class LineChunksTest : public ::testing::TestWithParam<Path> {
 protected:
  void TearDown() override { chunks::UseForTesting(best_); }

  const Path best_ = chunks::Current();
};

// What moved is the model's: each piece as a line as written, and no line
// left that the room, the end or a NUL should not have stopped (a line
// longer than a piece may be left, for the reader to cut). The input is
// exactly the text and the output exactly what a stream has for the room
// (each byte as written stored as two, and the slack), both ending at a
// guard page, so a read or store past them faults.
TEST_P(LineChunksTest, MovesAreTheModelsWithinTheirMemory) {
  std::vector<std::string> texts = EdgeTexts();
  for (std::string& text : StoppedLongLines()) texts.push_back(text);
  const std::size_t rooms[] = {4096, 2100, 1000, kChunk + 3, 1};
  int pieces_told = 0;
  std::vector<std::unique_ptr<testing::GuardedMemory>> outs;
  for (std::size_t room : rooms) {
    outs.push_back(std::make_unique<testing::GuardedMemory>(
        2 * room + chunks::kStoreSlack));
  }
  for (const std::string& text : texts) {
    const testing::GuardedMemory in(text.size());
    std::memcpy(in.data(), text.data(), text.size());
    for (std::size_t start : {std::size_t{0}, std::size_t{1}, kChunk - 1}) {
      const char* const from = in.data() + start;
      for (std::size_t r = 0; r < std::size(rooms); ++r) {
        const std::size_t room = rooms[r];
        const std::string where = "text of " + std::to_string(text.size()) +
                                  " from " + std::to_string(start) + ", room " +
                                  std::to_string(room);
        chunks::UseForTesting(GetParam());
        char* const out = outs[r]->data();
        const chunks::Move moved =
            chunks::MoveLines(from, in.end(), out, room, kWant);
        std::string expected;
        std::size_t taken = 0;
        for (std::string piece : testing::model::Pieces(
                 testing::model::Delivered({from, moved.from}), kWant + 1)) {
          ASSERT_EQ(piece.find('\0'), std::string::npos) << where;
          if (piece.back() == '\n') piece.pop_back();
          expected += piece + "\r\n";
          taken += piece.size() + 1;
        }
        ASSERT_EQ(std::string(out, moved.to), expected) << where;
        // Nothing from a 0x1A on moves: the reader may not have looked.
        ASSERT_EQ(std::string_view(from, moved.from - from).find('\x1A'),
                  std::string_view::npos)
            << where;
        ASSERT_EQ(taken, room - moved.room) << where;
        // The piece after: a whole line with no NUL stops the move only
        // when it does not fit the room, and then it is told.
        const std::string_view rest(moved.from, in.end() - moved.from);
        const std::vector<std::string> after =
            testing::model::Pieces(testing::model::Delivered(rest), kWant + 1);
        const bool line = !after.empty() && after[0].back() == '\n' &&
                          after[0].find('\0') == std::string::npos;
        if (line) {
          ASSERT_GT(after[0].size(), moved.room) << where;
          ASSERT_EQ(moved.lf_of_next, moved.from + rest.find('\n')) << where;
        } else {
          ASSERT_EQ(moved.lf_of_next, nullptr) << where;
        }
        // A piece told to go whole is the reader's next piece, cut at its
        // size with more of its line after it, and the room is too short.
        if (moved.piece_next) {
          ++pieces_told;
          ASSERT_FALSE(line) << where;
          ASSERT_EQ(after[0], std::string(moved.from, kWant)) << where;
          ASSERT_EQ(after[0].find_first_of(std::string("\n\0", 2)),
                    std::string::npos)
              << where;
          ASSERT_GT(rest.size(), kWant) << where;
          ASSERT_LT(moved.room, kWant + 1) << where;
        }

        // A run is decided line by line: every path finds the plain one's.
        chunks::Run runs[2];
        for (int k = 0; k < 2; ++k) {
          chunks::UseForTesting(k == 0 ? Path::kPlain : GetParam());
          runs[k] = chunks::FindRun(from, in.end(), room, kWant, 4096);
        }
        ASSERT_EQ(runs[1].end, runs[0].end) << where;
        ASSERT_EQ(runs[1].boundary, runs[0].boundary) << where;
        ASSERT_EQ(runs[1].after, runs[0].after) << where;
      }
    }
  }
  // The long lines of the table, in the short rooms, tell pieces.
  EXPECT_GT(pieces_told, 0);
}

class ChunkPathEditTest : public testing::ChunkPathTest {
 protected:
  // The edit of `text` writes the model's file.
  void ExpectModel(const std::string& text, const std::string& what) {
    const std::string in = Path("in");
    const std::string out = Path("out");
    testing::WriteFile(in, text);
    ASSERT_EQ(HILIGHTEDIT("h", in.c_str(), out.c_str()), messages::kSuccess);
    const std::string written = testing::ReadFile(out);
    const std::string expected =
        testing::StoredHeader({"h"}) + testing::model::Body(text);
    // Where they part, rather than megabytes of both.
    const auto parted = std::mismatch(written.begin(), written.end(),
                                      expected.begin(), expected.end());
    ASSERT_TRUE(written == expected)
        << what << ": " << written.size() << " bytes written, "
        << expected.size() << " expected, first difference at "
        << (parted.first - written.begin());
  }
};

// The table's texts at the start of the input, after the first read block
// and past an output buffer's end; a 0x1A at every offset of a chunk.
TEST_P(ChunkPathEditTest, EdgeTextsGiveTheModelsFile) {
  for (const std::string& text : EdgeTexts()) {
    ExpectModel(text, "text at the start");
    ExpectModel(Lines(kFileReadSize - 100, 40, "\r\n") + text,
                "text across a read block's end");
  }
  for (std::size_t offset = 0; offset < kChunk; ++offset) {
    std::string text = Lines(kStreamBufferSize + 5 * kChunk, 17, "\n");
    text[kStreamBufferSize + offset] = '\x1A';
    ExpectModel(text, "0x1A at " + std::to_string(offset));
  }
}

// A large input, read in large blocks, with whole buffers handed on from
// the read block: the table's texts one after another, lines of every
// shape, with the seams of the blocks falling among them.
TEST_P(ChunkPathEditTest, LargeEditGivesTheModelsFile) {
  std::string text;
  const std::vector<std::string> texts = EdgeTexts();
  for (std::size_t i = 0; text.size() < kLargeInput + kLargeReadSize; ++i) {
    text += texts[i % texts.size()];
    text += Lines(3000 + 37 * (i % 50), 40 + i % 30, i % 3 ? "\r\n" : "\n");
  }
  ExpectModel(text, "large input");
}

// The registers as the feature list names them.
enum Register : std::uint8_t { kEax, kEbx, kEcx, kEdx };

struct Bit {
  std::uint32_t leaf;
  Register reg;
  unsigned bit;
};

// Where CPUID shows each instruction set the AVX2 path is compiled for.
#define QUORL_TEST_FEATURE(name, leaf, reg, bit) {name, {leaf, reg, bit}},
const std::pair<const char*, Bit> kListed[] = {
    QUORL_AVX2_FEATURES(QUORL_TEST_FEATURE)};
#undef QUORL_TEST_FEATURE

// A processor of made-up answers that counts what it is asked: by default
// one with every listed set, OSXSAVE, and XCR0's x87, SSE and AVX bits.
class MadeUpProcessor {
 public:
  MadeUpProcessor() {
    leaves_[0][kEax] = 7;
    leaves_[0x80000000][kEax] = 0x80000001;
    for (const auto& [name, bit] : kListed) Set(bit, true);
    Set(kOsxsave, true);
  }

  static constexpr Bit kOsxsave{1, kEcx, 27};

  void Set(const Bit& bit, bool on) {
    std::uint32_t& reg = leaves_[bit.leaf][bit.reg];
    reg = on ? reg | 1u << bit.bit : reg & ~(1u << bit.bit);
  }
  void SetHighest(std::uint32_t range, std::uint32_t highest) {
    leaves_[range][kEax] = highest;
  }
  void SetXcr0(std::uint64_t xcr0) { xcr0_ = xcr0; }

  chunks::Processor Answers() { return {Cpuid, Xcr0, this}; }

  const std::map<std::uint32_t, int>& asked() const { return asked_; }
  int xgetbv_asked() const { return xgetbv_asked_; }

 private:
  // A leaf it has no answers for answers with every bit set, as a leaf past
  // the highest may answer with whatever another leaf holds.
  static void Cpuid(void* context, std::uint32_t leaf, std::uint32_t regs[4]) {
    auto& self = *static_cast<MadeUpProcessor*>(context);
    ++self.asked_[leaf];
    const auto found = self.leaves_.find(leaf);
    for (int i = 0; i < 4; ++i) {
      regs[i] = found != self.leaves_.end() ? found->second[i] : ~0u;
    }
  }
  static std::uint64_t Xcr0(void* context) {
    auto& self = *static_cast<MadeUpProcessor*>(context);
    ++self.xgetbv_asked_;
    return self.xcr0_;
  }

  std::map<std::uint32_t, std::array<std::uint32_t, 4>> leaves_;
  std::uint64_t xcr0_ = 7;
  std::map<std::uint32_t, int> asked_;
  int xgetbv_asked_ = 0;
};

#if defined(QUORL_CHUNKS_AVX2)
constexpr bool kBuildHasAvx2 = true;
#else
constexpr bool kBuildHasAvx2 = false;
#endif

void ExpectEachLeafAskedOnceAtMost(const MadeUpProcessor& processor) {
  for (const auto& [leaf, times] : processor.asked()) {
    EXPECT_EQ(times, 1) << "leaf " << std::hex << leaf;
  }
  EXPECT_LE(processor.xgetbv_asked(), 1);
}

TEST(Avx2Check, AFullSetTurnsItOnAskingEachLeafOnce) {
  MadeUpProcessor processor;
  EXPECT_EQ(chunks::Avx2Supported(processor.Answers()), kBuildHasAvx2);
  if (!kBuildHasAvx2) return;
  ExpectEachLeafAskedOnceAtMost(processor);
  // The highest leaf of each range, and the leaves that hold the bits.
  const std::map<std::uint32_t, int> five{
      {0, 1}, {1, 1}, {7, 1}, {0x80000000, 1}, {0x80000001, 1}};
  EXPECT_EQ(processor.asked(), five);
  EXPECT_EQ(processor.xgetbv_asked(), 1);
}

TEST(Avx2Check, AnythingMissingKeepsItOff) {
  struct Case {
    std::string name;
    std::function<void(MadeUpProcessor&)> change;
  };
  std::vector<Case> cases;
  for (const auto& [name, bit] : kListed) {
    cases.push_back(
        {name, [bit = bit](MadeUpProcessor& p) { p.Set(bit, false); }});
  }
  // Named here apart from the list, which must hold them.
  const std::pair<const char*, Bit> known[] = {
      {"LZCNT", {0x80000001, kEcx, 5}}, {"AVX2", {7, kEbx, 5}},
      {"BMI2", {7, kEbx, 8}},           {"AVX", {1, kEcx, 28}},
      {"OSXSAVE", {1, kEcx, 27}},
  };
  for (const auto& [name, bit] : known) {
    cases.push_back(
        {name, [bit = bit](MadeUpProcessor& p) { p.Set(bit, false); }});
  }
  cases.push_back(
      {"XCR0 without the AVX state", [](MadeUpProcessor& p) { p.SetXcr0(3); }});
  cases.push_back(
      {"XCR0 without the SSE state", [](MadeUpProcessor& p) { p.SetXcr0(5); }});
  cases.push_back({"XCR0 empty", [](MadeUpProcessor& p) { p.SetXcr0(0); }});
  cases.push_back(
      {"no basic leaf 7", [](MadeUpProcessor& p) { p.SetHighest(0, 6); }});
  cases.push_back({"no extended leaf 0x80000001", [](MadeUpProcessor& p) {
                     p.SetHighest(0x80000000, 0x80000000);
                   }});
  cases.push_back({"no extended leaves at all",
                   [](MadeUpProcessor& p) { p.SetHighest(0x80000000, 0); }});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MadeUpProcessor processor;
    c.change(processor);
    EXPECT_FALSE(chunks::Avx2Supported(processor.Answers()));
    ExpectEachLeafAskedOnceAtMost(processor);
    // Without OSXSAVE, XGETBV is an invalid instruction.
    if (c.name == "OSXSAVE") {
      EXPECT_EQ(processor.xgetbv_asked(), 0);
    }
  }
}

// The choice itself: a small block takes the baseline and asks nothing; the
// first large block asks each leaf once, and no later block asks again. The
// made-up processor lacks LZCNT, so that the path it leads to runs on any
// processor: the baseline, as the real choice would make it there.
TEST(Avx2Check, TheChoiceAsksOnceAndOnlyForALargeBlock) {
  MadeUpProcessor processor;
  processor.Set({0x80000001, kEcx, 5}, false);
  const chunks::Processor answers = processor.Answers();
  chunks::ChooseAgainForTesting(&answers);
  const auto move = [](const std::string& text) {
    std::vector<char> out(2 * text.size() + chunks::kStoreSlack);
    const chunks::Move moved = chunks::MoveLines(
        text.data(), text.data() + text.size(), out.data(), text.size(), kWant);
    EXPECT_EQ(moved.from, text.data() + text.size());
  };
  // Whole lines of 40 bytes: about 4 KiB, and 256 KiB.
  const std::string small = Lines(102 * 40, 40, "\n");
  const std::string large = Lines(6554 * 40, 40, "\n");
  move(small);
  EXPECT_TRUE(processor.asked().empty()) << "a small block asked CPUID";
  move(large);
  move(large);
  move(small);
  if (kBuildHasAvx2) {
    EXPECT_EQ(processor.asked().size(), 5u);
    ExpectEachLeafAskedOnceAtMost(processor);
  }
  EXPECT_EQ(chunks::Current(),
            chunks::Available(Path::kSse2) ? Path::kSse2 : Path::kPlain);
  chunks::ChooseAgainForTesting(nullptr);
}

// In a large input the reader leaves the 0x1A to the walks and to the
// pieces it cuts itself: one 0x1A in a run of CR LF lines, in LF lines, in
// a line longer than a piece, first in a read, and after a CR that ends a
// read, each ends the content there.
TEST_P(ChunkPathEditTest, EndOfTextInALargeInputEndsIt) {
  std::string text = Lines(kLargeReadSize - 40000, 60, "\r\n");
  const std::size_t in_long = text.size() + 2 * kWant + 100;
  text += Lines(40000, 3000, "\r\n");
  text += Lines(kLargeInput, 50, "\n");
  // Where the 0x1A goes, and whether a CR comes just before it.
  const struct {
    std::size_t at;
    bool after_cr;
  } places[] = {
      {1000, false},                     // a run of CR LF lines
      {in_long, false},                  // a line longer than a piece
      {kLargeReadSize, false},           // the first byte of a read
      {kLargeReadSize, true},            // after a CR that ends a read
      {kLargeReadSize + 100000, false},  // LF lines
      {text.size() - 3, false},          // among the last bytes
  };
  for (const auto& place : places) {
    std::string with = text;
    if (place.after_cr) with[place.at - 1] = '\r';
    with[place.at] = '\x1A';
    ExpectModel(with, "0x1A at " + std::to_string(place.at) +
                          (place.after_cr ? " after a CR" : ""));
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, LineChunksTest,
                         ::testing::ValuesIn(testing::AvailablePaths()),
                         testing::PathName);
INSTANTIATE_TEST_SUITE_P(Paths, ChunkPathEditTest,
                         ::testing::ValuesIn(testing::AvailablePaths()),
                         testing::PathName);

}  // namespace
}  // namespace quorl
