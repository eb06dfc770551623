// Opening and closing the text streams.
#include "stream/text_stream.h"

namespace quorl {
namespace {

// Calls `attempt` until it opens or fails outright, and turns the outcome into 0 or -1. With every
// try interrupted, the hundredth is the last and the result is -1.
template <typename Attempt>
int RetryOpen(Attempt attempt) {
  for (int i = 0; i < kMaxOpenAttempts; ++i) {
    switch (attempt()) {
      case os::OpenResult::kOpened:
        return 0;
      case os::OpenResult::kFailed:
        return -1;
      case os::OpenResult::kInterrupted:
        // Leaves only the switch, so the loop goes on to the next try.
        break;
    }
  }
  return -1;
}

}  // namespace

int OpenStreamWithRetry(TextReader& stream, os::PathName path) {
  os::FileHandle file;
  os::FileInfo info;
  if (stream.open_ ||
      RetryOpen([&] { return os::OpenForRead(path, &file, &info); }) != 0) {
    return -1;
  }
  stream.Attach(file, info);
  return 0;
}

int OpenStreamWithRetry(TextWriter& stream, os::PathName path,
                        const TextReader* distinct_from) {
  os::FileHandle file;
  os::FileInfo info;
  if (stream.open_ ||
      RetryOpen([&] { return os::OpenForWrite(path, &file, &info); }) != 0) {
    return -1;
  }
  // Emptying the file that is about to be read would lose it: compare the
  // files themselves, whatever names led to them, before anything is cut.
  if (distinct_from != nullptr && distinct_from->open_ &&
      distinct_from->info_.identified && info.identified &&
      os::SameFile(distinct_from->file_, distinct_from->info_, file, info)) {
    os::Close(file);
    return -1;
  }
  // An empty file or one that is not regular has nothing to cut and skips the call.
  if (info.kind == os::FileKind::kRegular && info.size > 0 &&
      !os::Truncate(file)) {
    os::Close(file);
    return -1;
  }
  // The stream is first changed here, past every failure, so a refused open leaves its fields as
  // they were.
  stream.file_ = file;
  stream.open_ = true;
  stream.has_error_ = false;
  stream.taken_ = stream.stored_ = stream.completed_ = 0;
  stream.direct_ = nullptr;
  stream.direct_size_ = stream.direct_at_ = stream.direct_gap_ = 0;
  stream.written_ = 0;
  // Comes after written_ and the counts are zeroed, since the store's place in its page follows
  // the file offset.
  stream.Settle(stream.buffer_, sizeof stream.buffer_ - kPageSize);
  return 0;
}

int CloseStream(TextReader& stream) {
  if (!stream.open_) return -1;
  stream.open_ = false;
  return os::Close(stream.file_) ? 0 : -1;
}

int CloseStream(TextWriter& stream) {
  if (!stream.open_) return -1;
  stream.open_ = false;
  // Passes stored_, not completed_, so the partly filled last buffer goes out too.
  const bool written = stream.stored_ == 0 || stream.WriteHeld(stream.stored_);
  // Kept out of the && below, which would skip the close after a failed write.
  const bool closed = os::Close(stream.file_);
  return written && closed ? 0 : -1;
}

}  // namespace quorl
