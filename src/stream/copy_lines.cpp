// The copy loop of an edit, moving whole lines from the input's buffer to
// the output's where it can, in larger blocks borrowed from the system when
// the input is large.
#include <algorithm>
#include <cstring>

#include "chunks/byte_search.h"
#include "chunks/line_chunks.h"
#include "stream/text_stream.h"

namespace quorl {

// Memory taken from the system for one copy from a large regular file:
// the input's block and the output's gathered buffers. Taken when the copy
// starts, given back, with each stream in its own buffers again, before
// the copy returns.
class BlockLoan {
 public:
  // Whole pages, each with a page of room in front, for the places of
  // reads and writes. The writer holds completed buffers while
  // kBufferStore is free after them: on text whose bytes all double, one
  // buffer fewer than kGatheredBuffers.
  static constexpr std::size_t kBlockSize = kPageSize + kLargeReadSize;
  static constexpr std::size_t kGatherSize =
      kGatheredBuffers * 2 * kStreamBufferSize;
  static_assert(kGatherSize >= 2 * kBufferStore);
  static constexpr std::size_t kSize = kBlockSize + kPageSize + kGatherSize;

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
    input.Lend(memory_, kBlockSize);
    output.Lend(memory_ + kBlockSize, kPageSize + kGatherSize);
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

CopyEnd CopyLines(TextReader& input, TextWriter& output,
                  std::span<char> piece) {
  const BlockLoan loan(input, output);
  const std::size_t want = piece.size() - 1;
  // Where in the input's block a run may be looked for again: a run shorter
  // than a buffer is no use, nor is any part of it, so after one the next
  // look waits a buffer's length (a look costs a walk of up to a piece).
  // Each look in a row that finds none waits twice as long as the one
  // before, up to kGatheredBuffers buffers: on text without runs (long or
  // LF lines) the looks would cost more than the runs they find save.
  constexpr std::size_t kFirstWait = kStreamBufferSize;
  constexpr std::size_t kLongestWait = kGatheredBuffers * kStreamBufferSize;
  std::size_t no_run_before = 0;
  std::size_t wait = kFirstWait;
  for (;;) {
    // Lines that need neither a refill of the input nor a buffer of the
    // output completed are moved here; no system call happens on the way,
    // so the order of reads and writes stays that of the loop.
    if (input.open_ && !input.has_error_ && output.open_ &&
        input.pos_ < input.end_) {
      const char* p = input.block_ + input.pos_;
      const char* const end = input.block_ + input.end_;
      // In lent memory, whole buffers of a run of CR LF lines are held
      // where they lie; the rest of the run is copied into the buffer that
      // goes on filling, as the loop would place it.
      if (output.Lent() && output.direct_ == nullptr &&
          input.pos_ >= no_run_before) {
        const chunks::Run run = chunks::FindRun(
            p, end, kStreamBufferSize - output.taken_, want, kStreamBufferSize);
        // Nor is one whose place in the block lies at a slow distance from
        // its place in the output (see kPageSize): it is copied instead.
        const std::uint64_t place = reinterpret_cast<std::uintptr_t>(p);
        if (run.boundary == nullptr ||
            static_cast<std::size_t>(run.boundary - p) < kStreamBufferSize ||
            SlowCopyDistance(output.written_ + output.stored_ - place)) {
          no_run_before = input.pos_ + wait;
          wait = std::min(2 * wait, kLongestWait);
        } else {
          wait = kFirstWait;
          output.direct_at_ = output.stored_;
          output.direct_ = p;
          output.direct_size_ = static_cast<std::size_t>(run.boundary - p);
          // What is held after it starts at its file offset's place.
          output.direct_gap_ = output.direct_size_ % kPageSize;
          output.completed_ = output.stored_ += output.direct_gap_;
          output.taken_ = 0;
          if (output.stored_ + kBufferStore > output.capacity_ &&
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
      // Lines with a NUL or a 0x1A take the general road: both walks stop
      // at one.
      const chunks::Move moved =
          chunks::MoveLines(p, end, output.store_ + output.stored_,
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
      if (moved.piece_next) {
        // A piece of a long line that the reader would cut from the block
        // without a refill, with no LF and no NUL in it: placed from where
        // it is.
        input.pos_ += want;
        if (output.WritePiece({moved.from, want}) < 0) {
          return CopyEnd::kWriteFailed;
        }
        continue;
      }
    }

    // Any other piece: one turn of the loop itself. It may refill the
    // input's block, so buffers held there go to the file first.
    if (output.direct_ != nullptr && !output.WriteCompleted()) {
      return CopyEnd::kWriteFailed;
    }
    const std::uint64_t offset = input.offset_;
    const std::size_t got = input.ReadLine(piece.data(), piece.size());
    if (input.offset_ != offset) {
      // The block was read into again: what was looked at is gone.
      no_run_before = 0;
      wait = kFirstWait;
    }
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
