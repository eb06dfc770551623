// The reader and the whole edit against the plain model of the convention,
// on texts made to put CR, LF, CR LF, NUL and 0x1A on every seam where a
// read, a piece or the output buffer ends: wherever the library reads or
// copies in blocks, the bytes must be those of the model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "chunks/line_chunks.h"
#include "edit/result_messages.h"
#include "quorl.h"
#include "stream/text_stream.h"
#include "support/chunk_paths.h"
#include "support/temp_dir.h"
#include "support/text_model.h"

namespace quorl {
namespace {

using testing::ReadFile;
using testing::StoredHeader;
using testing::WriteFile;

class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed * 2654435761u + 1) {}
  std::uint32_t Below(std::uint32_t n) {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return static_cast<std::uint32_t>(state_ % n);
  }

 private:
  std::uint64_t state_;
};

// A text of lines of every kind of length and end, then bytes that matter
// written over the places around each multiple of 4096, where reads and
// output buffers turn.
std::string MakeText(std::uint32_t seed) {
  Random random(seed);
  const std::size_t size = 1 + random.Below(70000);
  std::string text;
  while (text.size() < size) {
    const std::uint32_t kind = random.Below(20);
    std::size_t length = kind < 12   ? random.Below(90)
                         : kind < 16 ? 2040 + random.Below(16)
                         : kind < 18 ? random.Below(6000)
                                     : 0;
    for (; length > 0; --length) {
      const std::uint32_t c = random.Below(400);
      text += c == 0 ? '\0' : c == 1 ? '\r' : static_cast<char>('a' + c % 26);
    }
    static const char* const kEnds[] = {"\n",     "\r\n", "\r\n",
                                        "\r\r\n", "\r",   "\n\r"};
    text += kEnds[random.Below(6)];
  }
  text.resize(size);
  static const char* const kSeamBytes[] = {"\r\n", "\r",   "\n", "\r\r",
                                           "\0",   "\n\n", "x"};
  for (std::size_t seam = 4096; seam < size + 4; seam += 4096) {
    const std::size_t at = seam - 3 + random.Below(6);
    const std::string bytes(kSeamBytes[random.Below(7)]);
    for (std::size_t i = 0; i < bytes.size() && at + i < size; ++i) {
      text[at + i] = bytes[i];
    }
  }
  // Now and then the content ends early, sometimes right on a seam.
  if (random.Below(8) == 0) {
    const std::size_t at =
        random.Below(2) ? random.Below(size)
                        : 4096 * (1 + random.Below(16)) - 1 + random.Below(3);
    if (at < size) text[at] = '\x1A';
  }
  return text;
}

constexpr std::uint32_t kTexts = 150;

class CopyModelTest : public testing::TempDirTest {};

// The copy, on each path its chunk walks can take on this machine.
class CopyPathModelTest : public testing::ChunkPathTest {};

TEST_F(CopyModelTest, ReaderYieldsTheModelsPieces) {
  const std::string path = Path("in");
  for (std::uint32_t seed = 0; seed < kTexts; ++seed) {
    const std::string text = MakeText(seed);
    WriteFile(path, text);
    for (std::size_t size : {std::size_t{2048}, std::size_t{2}, std::size_t{5},
                             std::size_t{4097}, std::size_t{70000}}) {
      TextReader reader;
      ASSERT_EQ(OpenStreamWithRetry(reader, path.c_str()), 0);
      std::vector<std::string> pieces;
      std::vector<char> buffer(size);
      while (std::size_t got = reader.ReadLine(buffer.data(), size)) {
        pieces.emplace_back(buffer.data(), got);
        if (pieces.size() > text.size() + 1) break;  // it never ends
      }
      EXPECT_TRUE(reader.AtEnd());
      EXPECT_FALSE(reader.HasError());
      EXPECT_EQ(CloseStream(reader), 0);
      ASSERT_EQ(pieces,
                testing::model::Pieces(testing::model::Delivered(text), size))
          << "text " << seed << ", buffer of " << size;
    }
  }
}

// CopyLines itself, with pieces shorter and longer than the 64 bytes it
// looks for line feeds in at a time, and than the reader's buffer.
TEST_P(CopyPathModelTest, CopyLinesWritesEachPieceAsALine) {
  const std::string in = Path("in");
  const std::string out = Path("out");
  for (std::uint32_t seed = 0; seed < kTexts; seed += 5) {
    const std::string text = MakeText(seed);
    WriteFile(in, text);
    for (std::size_t size : {std::size_t{2}, std::size_t{5}, std::size_t{64},
                             std::size_t{66}, std::size_t{20000}}) {
      TextReader reader;
      TextWriter writer;
      ASSERT_EQ(OpenStreamWithRetry(reader, in.c_str()), 0);
      ASSERT_EQ(OpenStreamWithRetry(writer, out.c_str()), 0);
      std::vector<char> piece(size);
      EXPECT_EQ(CopyLines(reader, writer, piece), CopyEnd::kInputDone);
      EXPECT_TRUE(reader.AtEnd());
      EXPECT_EQ(CloseStream(writer), 0);
      EXPECT_EQ(CloseStream(reader), 0);
      std::string expected;
      for (std::string p :
           testing::model::Pieces(testing::model::Delivered(text), size)) {
        if (!p.empty() && p.back() == '\n') p.pop_back();
        expected += p.substr(0, p.find('\0')) + "\r\n";
      }
      ASSERT_EQ(ReadFile(out), expected)
          << "text " << seed << ", pieces of " << size;
    }
  }
}

TEST_P(CopyPathModelTest, EditWritesTheModelsBody) {
  const std::string in = Path("in");
  const std::string out = Path("out");
  for (std::uint32_t seed = 0; seed < kTexts; ++seed) {
    const std::string text = MakeText(seed);
    WriteFile(in, text);
    ASSERT_EQ(HILIGHTEDIT("h", in.c_str(), out.c_str()), messages::kSuccess);
    // The five-line header moves every output buffer seam elsewhere.
    const std::string five = std::string(700 + seed, 'x');
    ASSERT_EQ(ReadFile(out), StoredHeader({"h"}) + testing::model::Body(text))
        << "text " << seed;
    ASSERT_EQ(HILIGHTEDIT2(in.c_str(), out.c_str(), five.c_str(), "", "", "",
                           five.c_str()),
              messages::kSuccess);
    ASSERT_EQ(ReadFile(out), StoredHeader({five, "", "", "", five}) +
                                 testing::model::Body(text))
        << "text " << seed;
  }
}

// Inputs large enough for the copy to read in larger blocks and write
// several buffers at once: texts of the same kinds one after another, so
// the seams of those blocks fall on every kind of byte too.
TEST_P(CopyPathModelTest, LargeEditWritesTheModelsBody) {
  const std::string in = Path("in");
  const std::string out = Path("out");
  for (std::uint32_t seed = 0; seed < 4; ++seed) {
    std::string text;
    for (std::uint32_t part = 0; text.size() < kLargeInput + 70000; ++part) {
      std::string more = MakeText(1000 + 100 * seed + part);
      // A 0x1A would end the content early: keep one only in the last text.
      std::replace(more.begin(), more.end(), '\x1A', 'z');
      text += more;
    }
    if (seed == 3) text[text.size() - 5000] = '\x1A';
    WriteFile(in, text);
    ASSERT_EQ(HILIGHTEDIT("h", in.c_str(), out.c_str()), messages::kSuccess);
    ASSERT_EQ(ReadFile(out), StoredHeader({"h"}) + testing::model::Body(text))
        << "text " << seed;
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, CopyPathModelTest,
                         ::testing::ValuesIn(testing::AvailablePaths()),
                         testing::PathName);

}  // namespace
}  // namespace quorl
