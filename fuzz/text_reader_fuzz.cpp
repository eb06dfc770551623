// The text reader on any file bytes, read in any cut of reads into any
// buffer size: it must deliver exactly the model's pieces.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "memory_os.h"
#include "stream/text_stream.h"
#include "support/text_model.h"

namespace {

using quorl::fuzz::Mismatch;

std::vector<std::string> ReadAll(quorl::TextReader& reader, std::size_t size,
                                 std::size_t max_pieces) {
  std::vector<char> buffer(size);
  std::vector<std::string> pieces;
  while (const std::size_t got = reader.ReadLine(buffer.data(), size)) {
    if (got >= size) Mismatch("a piece longer than the buffer allows");
    if (buffer[got] != '\0') Mismatch("a piece not ended by a NUL");
    pieces.emplace_back(buffer.data(), got);
    if (pieces.size() > max_pieces) Mismatch("more pieces than bytes");
  }
  if (!reader.AtEnd() || reader.HasError()) {
    Mismatch("the end of the file not reported as the end");
  }
  if (reader.ReadLine(buffer.data(), size) != 0) {
    Mismatch("a piece after the end");
  }
  return pieces;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  // Two bytes choose the buffer size (2 to 5001 bytes), one how many read
  // limits follow (0 to 7, bits 0 to 2) and what kind of file it is (bits 3
  // and 4, KindOf); the rest is the file.
  if (size < 3) return 0;
  const std::size_t buffer_size =
      2 + static_cast<std::size_t>(data[0] | data[1] << 8) % 5000;
  std::string_view bytes(reinterpret_cast<const char*>(data) + 3, size - 3);
  const std::size_t limit_count =
      std::min<std::size_t>(data[2] % 8, bytes.size());
  const std::string_view read_limits = bytes.substr(0, limit_count);
  bytes.remove_prefix(limit_count);
  const quorl::os::FileKind kind = quorl::fuzz::KindOf(data[2] >> 3);

  namespace model = quorl::testing::model;
  // What the reads since the last reset or rewind make, in pieces; a
  // device must have been read to its end.
  const auto expected = [&] {
    if (kind == quorl::os::FileKind::kCharDevice &&
        !quorl::fuzz::DeviceReadToItsEnd()) {
      Mismatch("a device not read out");
    }
    return model::Pieces(
        model::Delivered(quorl::fuzz::SourceOf(kind), quorl::fuzz::Reads()),
        buffer_size);
  };
  quorl::fuzz::ResetFiles(bytes, read_limits, false, kind);
  quorl::TextReader reader;
  if (quorl::OpenStreamWithRetry(reader, quorl::fuzz::kInputPath) != 0) {
    Mismatch("the input cannot be opened");
  }
  const std::vector<std::string> first =
      ReadAll(reader, buffer_size, bytes.size());
  if (first != expected()) Mismatch("the pieces differ");
  if (kind != quorl::os::FileKind::kCharDevice &&
      first != model::Pieces(model::Delivered(bytes), buffer_size)) {
    Mismatch("the pieces of a file's bytes differ");
  }
  // A rewind starts over from byte 0, past any 0x1A, where the file has a
  // position; a pipe or a device reads on from where it is, as a new input.
  reader.Rewind();
  quorl::fuzz::ForgetReads();
  const std::vector<std::string> again =
      ReadAll(reader, buffer_size, bytes.size());
  if (again != expected()) Mismatch("the pieces after a rewind differ");
  if (kind == quorl::os::FileKind::kRegular && again != first) {
    Mismatch("the pieces after a rewind differ from the first");
  }
  if (quorl::CloseStream(reader) != 0 || quorl::fuzz::OpenFiles() != 0) {
    Mismatch("the input was not closed once");
  }
  return 0;
}
