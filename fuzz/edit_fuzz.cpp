// The whole edit, through the exports, on any input bytes and any highlight
// lines, with the input's reads cut anywhere, on the small road and the
// large one: the output must be exactly
// the model's, and the input untouched, on every path the copy's chunk
// walks can take on this machine (so the paths agree with each other too).
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "chunks/line_chunks.h"
#include "edit/result_messages.h"
#include "fuzz_check.h"
#include "memory_os.h"
#include "quorl.h"
#include "support/text_model.h"

namespace {

using quorl::fuzz::Mismatch;

// Takes bytes off the front of the fuzz data; past its end, nothing.
class Data {
 public:
  Data(const std::uint8_t* data, std::size_t size)
      : rest_(reinterpret_cast<const char*>(data), size) {}

  unsigned Byte() {
    if (rest_.empty()) return 0;
    const auto byte = static_cast<unsigned char>(rest_.front());
    rest_.remove_prefix(1);
    return byte;
  }

  std::string_view Take(std::size_t n) {
    const std::string_view taken = rest_.substr(0, n);
    rest_.remove_prefix(taken.size());
    return taken;
  }

  std::string_view Rest() const { return rest_; }

 private:
  std::string_view rest_;
};

// One edit of `input`, told as a file of `kind`, checked against the model.
void EditOnce(bool five_line_form, const std::vector<std::string>& lines,
              bool refused, const std::string& input,
              std::string_view read_limits, bool as_large,
              quorl::os::FileKind kind) {
  quorl::fuzz::ResetFiles(input, read_limits, as_large, kind);
  const char* result =
      five_line_form
          ? HILIGHTEDIT2(quorl::fuzz::kInputPath, quorl::fuzz::kOutputPath,
                         lines[0].c_str(), lines[1].c_str(), lines[2].c_str(),
                         lines[3].c_str(), lines[4].c_str())
          : HILIGHTEDIT(lines[0].c_str(), quorl::fuzz::kInputPath,
                        quorl::fuzz::kOutputPath);
  if (quorl::fuzz::InputBytes() != input) Mismatch("the input was changed");
  if (quorl::fuzz::OpenFiles() != 0) Mismatch("a file was left open");
  if (quorl::fuzz::ScratchTaken() != 0) Mismatch("memory not given back");
  if (refused) {
    // A highlight line too long for its argument is refused, no file
    // touched.
    if (result != quorl::messages::kHeaderWriteFailed) {
      Mismatch("an over-long line not refused");
    }
    if (!quorl::fuzz::OutputBytes().empty()) Mismatch("output written");
    return;
  }
  if (result != quorl::messages::kSuccess) Mismatch("the edit failed");
  // A device's reads, cut where the data says, decide what it delivers;
  // a disk file's or a pipe's bytes do, however they were read.
  namespace model = quorl::testing::model;
  std::string delivered;
  if (kind == quorl::os::FileKind::kCharDevice) {
    if (!quorl::fuzz::DeviceReadToItsEnd()) Mismatch("a device not read out");
    delivered = model::Delivered(model::Source::kDevice, quorl::fuzz::Reads());
  } else {
    delivered = model::Delivered(input);
  }
  if (quorl::fuzz::OutputBytes() !=
      model::Header(lines) + model::BodyOfDelivered(delivered)) {
    Mismatch("the output differs");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  // A byte chooses the form (bit 0), whether the input is told as large, so
  // that the copy takes the large road (bit 1), how many times over the
  // rest is the input (1 to 128, bits 2 to 4: enough to fill the gathered
  // buffers) and what kind of file it is (bits 5 and 6, KindOf: a pipe and
  // a device end on a 0x1A each their own way); each highlight line is a byte
  // giving its length in fives (up to 1275 bytes, past the 1023 an argument may
  // hold) and its bytes; then a byte tells how many read limits follow, and
  // those; the rest is the input.
  Data in(data, size);
  const unsigned form = in.Byte();
  const bool five_line_form = form & 1;
  const bool as_large = form >> 1 & 1;
  const unsigned copies = 1u << (form >> 2 & 7);
  const quorl::os::FileKind kind = quorl::fuzz::KindOf(form >> 5);
  std::vector<std::string> lines;
  bool refused = false;
  for (int i = 0; i < (five_line_form ? 5 : 1); ++i) {
    lines.emplace_back(in.Take(in.Byte() * 5));
    // The export sees the line up to its first NUL.
    if (std::strlen(lines.back().c_str()) > 1023) refused = true;
  }
  const std::string_view read_limits = in.Take(in.Byte() % 8);
  std::string input;
  for (unsigned i = 0; i < copies; ++i) input += in.Rest();

  for (const quorl::chunks::Path path :
       {quorl::chunks::Path::kPlain, quorl::chunks::Path::kSse2,
        quorl::chunks::Path::kAvx2}) {
    if (!quorl::chunks::Available(path)) continue;
    quorl::chunks::UseForTesting(path);
    EditOnce(five_line_form, lines, refused, input, read_limits, as_large,
             kind);
  }
  return 0;
}
