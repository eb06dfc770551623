// The copy loop of an edit, moving whole lines from the input's buffer to
// the output's where it can, in larger blocks borrowed from the system when
// the input is large.
#include <cstring>

#include "stream/byte_search.h"
#include "stream/text_stream.h"

namespace quorl {

// Memory taken from the system for one copy from a large regular file:
// the input's block and the output's gathered buffers. Taken when the copy
// starts, given back, with each stream in its own buffers again, before
// the copy returns.
class BlockLoan {
 public:
  static constexpr std::size_t kGatherSize =
      kGatheredBuffers * 2 * kStreamBufferSize;
  static constexpr std::size_t kSize = kLargeReadSize + kGatherSize;

  BlockLoan(TextReader& input, TextWriter& output)
      : input_(input), output_(output) {
    // Small inputs keep the calls they make: the mapping would cost more
    // than the reads and writes it saves.
    if (!input.open_ || !output.open_ ||
        input.info_.kind != os::FileKind::kRegular ||
        input.info_.size < kLargeInput) {
      return;
    }
    memory_ = static_cast<char*>(os::TakeScratch(kSize));
    if (memory_ == nullptr) return;
    input.Lend(memory_, kLargeReadSize);
    output.Lend(memory_ + kLargeReadSize, kGatherSize);
  }

  BlockLoan(const BlockLoan&) = delete;
  BlockLoan& operator=(const BlockLoan&) = delete;

  ~BlockLoan() {
    if (memory_ == nullptr) return;
    output_.Reclaim();
    input_.Reclaim();
    os::ReleaseScratch(memory_, kSize);
  }

 private:
  TextReader& input_;
  TextWriter& output_;
  char* memory_ = nullptr;
};

namespace {

// Moving whole lines from an input buffer, where the bytes are as read (CR
// LF still a pair), to an output buffer that has `room` bytes as written
// left. `want` is the longest a piece may be.
struct Move {
  const char* from;  // the first byte not moved, where a line starts
  char* to;          // where the next stored byte goes
  std::size_t room;  // what is left of it
  // The LF of the line at `from` when only the room stopped it, else null.
  const char* lf_of_next;
};

// Moves lines whole from [from, stop) while each has its LF there, is no
// longer than a piece and fits the room. Lines that end with CR LF are
// stored as they were read, so a run of them moves in one copy; an LF alone
// gets its CR.
Move MoveLines(const char* from, const char* stop, char* out, std::size_t room,
               std::size_t want) {
  const char* run = from;  // [run, from) goes out as it is
  const char* lf_of_next = nullptr;
  bytes::LineFeeds feeds(from, stop);
  while (const char* lf = feeds.Next()) {
    const bool pair = lf > from && lf[-1] == '\r';
    // The line as written: its text and one LF.
    const auto taken = static_cast<std::size_t>(lf - from) + (pair ? 0 : 1);
    if (taken > want) break;
    if (taken > room) {
      lf_of_next = lf;
      break;
    }
    room -= taken;
    if (!pair) {
      const auto before = static_cast<std::size_t>(lf - run);
      std::memcpy(out, run, before);
      out += before;
      *out++ = '\r';
      *out++ = '\n';
      run = lf + 1;
    }
    from = lf + 1;
  }
  const auto rest = static_cast<std::size_t>(from - run);
  std::memcpy(out, run, rest);
  return {from, out + rest, room, lf_of_next};
}

// A run of lines that each end with CR LF and are no longer than a piece:
// their bytes as written are their bytes as read, so whole buffers of them
// can go to the file from the input's block.
struct Run {
  const char* end;  // where the first line not in the run starts
  // Where the last buffer that a byte of the run completes ends, or null;
  // `after` is what the run places past it (at least one byte as written).
  const char* boundary;
  std::size_t after;
};

// The run at `from`, before `stop`, for an output buffer with `room` bytes
// as written left.
Run FindRun(const char* from, const char* stop, std::size_t room,
            std::size_t want) {
  std::size_t taken = 0;    // the run's bytes as written so far
  std::size_t next = room;  // where the next buffer ends, as written
  // The last two buffer ends reached, and where they are as written.
  const char* last = nullptr;
  const char* before_last = nullptr;
  std::size_t last_at = 0;
  std::size_t before_last_at = 0;
  const char* line = from;
  bytes::LineFeeds feeds(from, stop);
  while (const char* lf = feeds.Next()) {
    if (lf == line || lf[-1] != '\r') break;
    // Its text and its CR LF, which is one byte as written.
    const auto taken_by_line = static_cast<std::size_t>(lf - line);
    if (taken_by_line > want) break;
    while (next <= taken + taken_by_line) {
      const std::size_t in_line = next - taken;
      before_last = last;
      before_last_at = last_at;
      // A buffer that ends with the line's LF holds its CR LF.
      last = line + in_line + (in_line == taken_by_line ? 1 : 0);
      last_at = next;
      next += kStreamBufferSize;
    }
    taken += taken_by_line;
    line = lf + 1;
  }
  // A buffer that the run fills to its end is not complete yet.
  if (last != nullptr && last_at == taken) {
    last = before_last;
    last_at = before_last_at;
  }
  return {line, last, taken - last_at};
}

}  // namespace

CopyEnd CopyLines(TextReader& input, TextWriter& output,
                  std::span<char> piece) {
  const BlockLoan loan(input, output);
  const std::size_t want = piece.size() - 1;
  for (;;) {
    // Lines that need neither a refill of the input nor a buffer of the
    // output completed are moved here; no system call happens on the way,
    // so the order of reads and writes stays that of the loop.
    if (input.open_ && !input.has_error_ && output.open_ &&
        input.pos_ < input.end_) {
      const char* p = input.block_ + input.pos_;
      const char* const end = input.block_ + input.end_;
      // Lines with a NUL take the general road, so find the next one (a
      // scan of the whole buffer, mostly once per refill).
      if (input.next_nul_ <= input.pos_) {
        const char* nul = bytes::FindByte(p, end, '\0');
        input.next_nul_ =
            nul ? static_cast<std::size_t>(nul - input.block_) : input.end_;
      }
      // In lent memory, whole buffers of a run of CR LF lines are held
      // where they lie; the rest of the run is copied into the buffer that
      // goes on filling, as the loop would place it.
      if (output.Lent() && output.direct_ == nullptr) {
        const Run run = FindRun(p, input.block_ + input.next_nul_,
                                kStreamBufferSize - output.taken_, want);
        if (run.boundary != nullptr &&
            static_cast<std::size_t>(run.boundary - p) >= kStreamBufferSize) {
          output.completed_ = output.direct_at_ = output.stored_;
          output.direct_ = p;
          output.direct_size_ = static_cast<std::size_t>(run.boundary - p);
          output.taken_ = 0;
          if (output.capacity_ - output.stored_ < 2 * kStreamBufferSize &&
              !output.WriteCompleted()) {
            return CopyEnd::kWriteFailed;
          }
          const auto rest = static_cast<std::size_t>(run.end - run.boundary);
          std::memcpy(output.store_ + output.stored_, run.boundary, rest);
          output.stored_ += rest;
          output.taken_ = run.after;
          input.pos_ = static_cast<std::size_t>(run.end - input.block_);
          continue;
        }
      }
      // A line with a NUL ends past it: only LFs before it are looked for.
      const Move moved = MoveLines(p, input.block_ + input.next_nul_,
                                   output.store_ + output.stored_,
                                   kStreamBufferSize - output.taken_, want);
      input.pos_ = static_cast<std::size_t>(moved.from - input.block_);
      output.stored_ = static_cast<std::size_t>(moved.to - output.store_);
      output.taken_ = kStreamBufferSize - moved.room;
      if (const char* lf = moved.lf_of_next) {
        // A whole line that completes the output's buffer: the loop would
        // read it without a refill, so write it from where it is.
        const bool pair = lf > moved.from && lf[-1] == '\r';
        const std::string_view text(
            moved.from,
            static_cast<std::size_t>(lf - moved.from) - (pair ? 1 : 0));
        input.pos_ = static_cast<std::size_t>(lf + 1 - input.block_);
        if (output.WriteLine(text) < 0) return CopyEnd::kWriteFailed;
        continue;
      }
    }

    // Any other piece: one turn of the loop itself. It may refill the
    // input's block, so buffers held there go to the file first.
    if (output.direct_ != nullptr && !output.WriteCompleted()) {
      return CopyEnd::kWriteFailed;
    }
    const std::size_t got = input.ReadLine(piece.data(), piece.size());
    if (got == 0) {
      // Buffers the copy completed go to the file before its outcome is
      // told.
      return !output.open_ || output.WriteCompleted() ? CopyEnd::kInputDone
                                                      : CopyEnd::kWriteFailed;
    }
    std::size_t length = got;
    if (const void* nul = bytes::FindByte(piece.data(), '\0', got)) {
      length = static_cast<std::size_t>(static_cast<const char*>(nul) -
                                        piece.data());
    }
    if (length > 0 && piece[length - 1] == '\n') --length;
    if (output.WriteLine({piece.data(), length}) < 0) {
      return CopyEnd::kWriteFailed;
    }
  }
}

}  // namespace quorl
