// The text convention: bytes on disk in, pieces out; strings in, bytes on
// disk out; when buffered output reaches the file; opening and closing.
#include "stream/text_stream.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace quorl {
namespace {

using testing::ReadFile;
using testing::WriteFile;

using Pieces = std::vector<std::string>;

// Fixture for reading and writing through the stream classes. ReadPieces works on a reader the
// test opened and leaves it open, so a test can go on to Rewind or read past the end;
// ReadFilePieces takes a file from writing to closing. Inside namespace quorl, testing:: means
// quorl::testing, so gtest's own names need the leading ::.
class TextStreamTest : public testing::TempDirTest {
 protected:
  // Every piece the reader yields, read with a buffer of `size` bytes.
  Pieces ReadPieces(TextReader& reader, std::size_t size) {
    Pieces pieces;
    std::vector<char> buffer(size);
    while (std::size_t got = reader.ReadLine(buffer.data(), size)) {
      // A piece leaves room for the NUL behind it, so a buffer of 2048 takes at most 2047 bytes.
      // The length comes from the return value, not from that NUL, since a piece may hold NULs of
      // its own.
      EXPECT_LT(got, size);
      EXPECT_EQ(buffer[got], '\0');
      pieces.emplace_back(buffer.data(), got);
      if (pieces.size() > 100000) break;  // a reader that never ends
    }
    return pieces;
  }

  Pieces ReadFilePieces(std::string_view disk, std::size_t size) {
    const std::string path = Path("in");
    WriteFile(path, disk);
    TextReader reader;
    EXPECT_EQ(OpenStreamWithRetry(reader, path.c_str()), 0);
    Pieces pieces = ReadPieces(reader, size);
    // The end shows only after ReadLine has returned 0, and both states must be asked for before
    // the stream is closed.
    EXPECT_TRUE(reader.AtEnd());
    EXPECT_FALSE(reader.HasError());
    EXPECT_EQ(CloseStream(reader), 0);
    return pieces;
  }
};

// One file on disk and the exact pieces expected with a buffer of buffer_size bytes. The disk
// content is a std::string so that it can hold NULs.
struct ReadCase {
  const char* name;
  std::string disk;
  std::size_t buffer_size;
  Pieces pieces;
};

// gtest finds this by argument-dependent lookup and prints the case's name in place of its
// content, which can be kilobytes long.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

std::string Repeat(std::size_t n, char c) { return std::string(n, c); }

// The reader reads a disk file kFileReadSize bytes at a time, so these put
// a CR, a CR LF or a 0x1A right on that seam.
const std::size_t kReadSeam = kFileReadSize;
// The output buffer holds this many bytes as written.
const std::size_t kSeam = kStreamBufferSize;

// With a buffer of 2048, 5000 x and an LF come as 2047 + 2047 + 906 bytes, the LF joining the last
// piece; a line of exactly 2047 leaves its LF to arrive alone. The seam cases use a buffer of
// twice kReadSeam, so that only the refill, not the buffer's size, could split a piece. A literal
// is broken after \x1A where a hex digit follows, or the escape would swallow it, and content with
// a NUL needs its length given.
const ReadCase kReadCases[] = {
    {"Empty", "", 2048, {}},
    {"CrLfBecomesLf", "a\r\nb\r\n", 2048, {"a\n", "b\n"}},
    {"LfStaysLf", "a\nb\n", 2048, {"a\n", "b\n"}},
    {"LastLineWithoutLineEnd", "a\nb", 2048, {"a\n", "b"}},
    {"LoneCrStays", "a\rb\rc\n", 2048, {"a\rb\rc\n"}},
    {"CrAsLastByte", "a\r", 2048, {"a\r"}},
    {"CrCrLfArrivesAsCrLf", "a\r\r\nb", 2048, {"a\r\n", "b"}},
    {"NulDoesNotEndTheRead",
     std::string("a\0b\n", 4),
     2048,
     {std::string("a\0b\n", 4)}},
    {"HighBytesUnchanged",
     "\x82\xA0\x8B\xAD\xFF\x80\n",
     2048,
     {"\x82\xA0\x8B\xAD\xFF\x80\n"}},
    {"EndOfTextEndsContent",
     "ab\ncd\x1A"
     "ef\ngh\n",
     2048,
     {"ab\n", "cd"}},
    {"EndOfTextFirst",
     "\x1A"
     "abc\n",
     2048,
     {}},
    {"CrBeforeEndOfTextStays", "a\r\x1A\n", 2048, {"a\r"}},
    {"LongLineInPieces",
     Repeat(5000, 'x') + "\n",
     2048,
     {Repeat(2047, 'x'), Repeat(2047, 'x'), Repeat(906, 'x') + "\n"}},
    {"LineOfExactlyTheLimit",
     Repeat(2047, 'x') + "\n",
     2048,
     {Repeat(2047, 'x'), "\n"}},
    {"CrLfCountsAsOneByte", "abc\r\nd", 4, {"abc", "\n", "d"}},
    {"CrLfAcrossRefill",
     Repeat(kReadSeam - 1, 'a') + "\r\nz",
     2 * kReadSeam,
     {Repeat(kReadSeam - 1, 'a') + "\n", "z"}},
    {"LoneCrAcrossRefill",
     Repeat(kReadSeam - 1, 'a') + "\rz",
     2 * kReadSeam,
     {Repeat(kReadSeam - 1, 'a') + "\rz"}},
    {"CrLastByteOnSeam",
     Repeat(kReadSeam - 1, 'a') + "\r",
     2 * kReadSeam,
     {Repeat(kReadSeam - 1, 'a') + "\r"}},
    {"CrOnSeamThenEndOfText",
     Repeat(kReadSeam - 1, 'a') + "\r\x1A\n",
     2 * kReadSeam,
     {Repeat(kReadSeam - 1, 'a') + "\r"}},
    {"EndOfTextOnSeam",
     Repeat(kReadSeam, 'a') + "\x1A"
                              "b",
     2 * kReadSeam,
     {Repeat(kReadSeam, 'a')}},
    {"CrCrOnSeam",
     Repeat(kReadSeam - 2, 'a') + "\r\r\n",
     2 * kReadSeam,
     {Repeat(kReadSeam - 2, 'a') + "\r\n"}},
};

// WithParamInterface rather than TestWithParam, because TextStreamTest already derives from
// ::testing::Test and a second such base would be ambiguous.
class ReadConvention : public TextStreamTest,
                       public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ReadConvention, DeliversPieces) {
  const ReadCase& c = GetParam();
  EXPECT_EQ(ReadFilePieces(c.disk, c.buffer_size), c.pieces);
}

// The case names become part of the test names, so they must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Cases, ReadConvention, ::testing::ValuesIn(kReadCases),
                         [](const auto& info) { return info.param.name; });

TEST_F(TextStreamTest, EndOfTextHoldsUntilRewind) {
  const std::string path = Path("in");
  WriteFile(path,
            "a\n\x1A"
            "b\n");
  TextReader reader;
  ASSERT_EQ(OpenStreamWithRetry(reader, path.c_str()), 0);
  EXPECT_EQ(ReadPieces(reader, 2048), Pieces{"a\n"});
  char buffer[16];
  // The bytes after the 0x1A are still on disk; a reader that forgot it had met the mark would
  // deliver "b" here.
  EXPECT_EQ(reader.ReadLine(buffer, sizeof buffer), 0u);
  EXPECT_TRUE(reader.AtEnd());

  reader.Rewind();
  EXPECT_FALSE(reader.AtEnd());
  EXPECT_FALSE(reader.HasError());
  EXPECT_EQ(ReadPieces(reader, 2048), Pieces{"a\n"});
  EXPECT_EQ(CloseStream(reader), 0);
}

// A file that grows after its end was met: the reader does not go on
// reading, or the rest of the cut line would arrive as a line of its own.
TEST_F(TextStreamTest, EndOfFileHoldsUntilRewind) {
  const std::string path = Path("in");
  WriteFile(path, "a\nb");
  TextReader reader;
  ASSERT_EQ(OpenStreamWithRetry(reader, path.c_str()), 0);
  EXPECT_EQ(ReadPieces(reader, 2048), (Pieces{"a\n", "b"}));
  EXPECT_TRUE(reader.AtEnd());
  {
    // The inner scope closes the stream, so the added bytes are in the file before the reader is
    // asked again.
    std::ofstream more(path, std::ios::binary | std::ios::app);
    more << "c\nd\n";
  }
  char buffer[16];
  EXPECT_EQ(reader.ReadLine(buffer, sizeof buffer), 0u);
  EXPECT_TRUE(reader.AtEnd());
  EXPECT_FALSE(reader.HasError());

  reader.Rewind();
  EXPECT_FALSE(reader.AtEnd());
  // The earlier piece "b" had no LF; read afresh, it joins the appended "c" as one line.
  EXPECT_EQ(ReadPieces(reader, 2048), (Pieces{"a\n", "bc\n", "d\n"}));
  EXPECT_EQ(CloseStream(reader), 0);
}

TEST_F(TextStreamTest, RewindStartsAgainFromTheFirstByte) {
  const std::string path = Path("in");
  std::string disk;
  for (int i = 0; i < 1000; ++i) disk += "line " + std::to_string(i) + "\r\n";
  WriteFile(path, disk);
  TextReader reader;
  ASSERT_EQ(OpenStreamWithRetry(reader, path.c_str()), 0);
  const Pieces first = ReadPieces(reader, 2048);
  // Every line is far shorter than the buffer, so 1000 lines make exactly 1000 pieces.
  ASSERT_EQ(first.size(), 1000u);
  reader.Rewind();
  EXPECT_EQ(ReadPieces(reader, 2048), first);
  EXPECT_EQ(CloseStream(reader), 0);
}

// The lines go to WriteLine one by one without their final LF; disk is the whole file expected
// after closing.
struct WriteCase {
  const char* name;
  std::vector<std::string> lines;
  std::string disk;
};

void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

const WriteCase kWriteCases[] = {
    {"LineEndsAsCrLf", {"a", "b"}, "a\r\nb\r\n"},
    {"EmptyLine", {""}, "\r\n"},
    {"LfInsideALine", {"x\ny"}, "x\r\ny\r\n"},
    {"CrStaysAsItIs", {"a\r"}, "a\r\r\n"},
    {"OtherBytesUnchanged", {"\x1A\x80\xFF\x0D"}, "\x1A\x80\xFF\x0D\r\n"},
    // The buffer holds kStreamBufferSize bytes as written; an LF on its
    // last place or just past it must still reach the disk as CR LF.
    {"LfOnLastPlaceOfBuffer",
     {Repeat(kSeam - 1, 'a'), "z"},
     Repeat(kSeam - 1, 'a') + "\r\nz\r\n"},
    {"LfFirstAfterFullBuffer",
     {Repeat(kSeam, 'a'), "z"},
     Repeat(kSeam, 'a') + "\r\nz\r\n"},
    {"LfsAcrossBuffer",
     {Repeat(kSeam - 2, 'a'), "", "", "z"},
     Repeat(kSeam - 2, 'a') + "\r\n\r\n\r\nz\r\n"},
    {"ManyBuffersOfLineEnds",
     {Repeat(3 * kSeam, '\n')},
     testing::Stored(Repeat(3 * kSeam + 1, '\n'))},
};

class WriteConvention : public TextStreamTest,
                        public ::testing::WithParamInterface<WriteCase> {};

TEST_P(WriteConvention, StoresBytes) {
  const WriteCase& c = GetParam();
  const std::string path = Path("out");
  TextWriter writer;
  ASSERT_EQ(OpenStreamWithRetry(writer, path.c_str()), 0);
  for (const std::string& line : c.lines) {
    // The count is taken before LF becomes CR LF: "x\ny" returns 4, though it takes 6 bytes on
    // disk.
    EXPECT_EQ(writer.WriteLine(line),
              static_cast<std::ptrdiff_t>(line.size()) + 1);
  }
  EXPECT_EQ(CloseStream(writer), 0);
  EXPECT_EQ(ReadFile(path), c.disk);
}

INSTANTIATE_TEST_SUITE_P(Cases, WriteConvention,
                         ::testing::ValuesIn(kWriteCases),
                         [](const auto& info) { return info.param.name; });

// A write failure can show only where the buffer is handed to the file, so
// when that happens is part of the contract.
TEST_F(TextStreamTest, FullBufferGoesOutWhenTheNextByteArrives) {
  const std::string path = Path("out");
  TextWriter writer;
  ASSERT_EQ(OpenStreamWithRetry(writer, path.c_str()), 0);
  // kSeam - 1 letters and one LF fill the buffer exactly, as the LF counts once there; its CR
  // appears only on disk, where the same content takes kSeam + 1 bytes.
  ASSERT_EQ(writer.WriteLine(Repeat(kSeam - 1, 'a')), kSeam);
  EXPECT_EQ(ReadFile(path), "") << "a buffer just full is not yet written";
  ASSERT_EQ(writer.WriteLine("z"), 2);
  // The "z" pushed out the full buffer but waits in the next one itself, until the stream is
  // closed.
  EXPECT_EQ(ReadFile(path), Repeat(kSeam - 1, 'a') + "\r\n");
  EXPECT_EQ(CloseStream(writer), 0);
  EXPECT_EQ(ReadFile(path), Repeat(kSeam - 1, 'a') + "\r\nz\r\n");
}

TEST_F(TextStreamTest, WriteOpenCreatesOrEmpties) {
  const std::string path = Path("out");
  for (int round = 0; round < 2; ++round) {
    TextWriter writer;
    ASSERT_EQ(OpenStreamWithRetry(writer, path.c_str()), 0);
    // The second round finds the first round's content, and opening alone must have emptied the
    // file, before any write.
    EXPECT_EQ(ReadFile(path), "") << "round " << round;
    EXPECT_EQ(writer.WriteLine("old content"), 12);
    EXPECT_EQ(CloseStream(writer), 0);
  }
}

TEST_F(TextStreamTest, WriteOpenRefusesTheFileBeingRead) {
  const std::string path = Path("in");
  WriteFile(path, "keep me\r\n");
  TextReader reader;
  ASSERT_EQ(OpenStreamWithRetry(reader, path.c_str()), 0);
  TextWriter writer;
  // Given the open reader, the open must recognise the same file and refuse before emptying it;
  // the content is checked afterwards because a late refusal would already have lost the input.
  EXPECT_EQ(OpenStreamWithRetry(writer, path.c_str(), &reader), -1);
  EXPECT_FALSE(writer.IsOpen());
  EXPECT_EQ(ReadFile(path), "keep me\r\n");
  EXPECT_EQ(CloseStream(reader), 0);
}

TEST_F(TextStreamTest, ReadOpenFailures) {
  // A missing file, a folder and an empty path. On Linux a folder can be opened for reading and
  // fails only when read, yet here the open itself must report it.
  for (const std::string& path : {Path("missing"), dir(), std::string()}) {
    TextReader reader;
    EXPECT_EQ(OpenStreamWithRetry(reader, path.c_str()), -1) << path;
    EXPECT_FALSE(reader.IsOpen());
    EXPECT_NE(CloseStream(reader), 0) << "nothing to close";
  }
}

TEST_F(TextStreamTest, StreamIsClosedOnce) {
  const std::string path = Path("in");
  WriteFile(path, "x");
  TextReader reader;
  ASSERT_EQ(OpenStreamWithRetry(reader, path.c_str()), 0);
  EXPECT_EQ(CloseStream(reader), 0);
  EXPECT_FALSE(reader.IsOpen());
  EXPECT_NE(CloseStream(reader), 0);
  char buffer[8];
  // The "x" was never read, so the 0 comes from the stream being closed and not from the end of
  // the file.
  EXPECT_EQ(reader.ReadLine(buffer, sizeof buffer), 0u);
}

}  // namespace
}  // namespace quorl
