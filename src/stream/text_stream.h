// Text streams in the Windows convention, the same bytes on every platform:
//   - written: every LF is stored as CR LF, every other byte unchanged;
//   - read: CR LF arrives as LF, wherever the pair falls; a lone CR arrives
//     as it is, also as the last byte; 0x1A ends the content of a disk file
//     or pipe (until a rewind) and only the read in progress on a device.
// They live wherever their owner puts them (an edit keeps both in its own
// frame) and never allocate from the heap; only CopyLines, for a large
// input, borrows larger blocks from the system for the length of the copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "chunks/line_chunks.h"
#include "os/os_file.h"

namespace quorl {

// Size of each stream's buffer. The output's decides when written bytes go
// to the file, and so at which write a full disk shows.
inline constexpr std::size_t kStreamBufferSize = 4096;

// What the output holds free for the buffer being filled: each byte as
// written may be stored as two (an LF as CR LF), and a move of lines may
// store chunks::kStoreSlack bytes past those.
inline constexpr std::size_t kBufferStore =
    2 * kStreamBufferSize + chunks::kStoreSlack;

// How much one read asks of a disk file. Where a disk file's reads split
// changes no byte and no outcome, so it is read in larger blocks; pipes and
// devices are read kStreamBufferSize bytes at a time, since a device's 0x1A
// ends the very read it arrived in. The reader's buffer holds one block, in
// its owner's frame: keep it well inside a small thread's stack.
inline constexpr std::size_t kFileReadSize = 16384;

// Every read lands where its memory's place within a 4096-byte page is the
// file offset's, and no write's memory lies at a SlowCopyDistance from the
// output's file offset: the kernel copies each read and write with `rep
// movsb`, which some processors (AMD Zen 3 among them) run three to five
// times slower when the destination's place in its page lies 1 to 31 bytes
// past the source's or 1 to 16 bytes short of it. Each block has a page of
// room in front of its reads for that, and for a CR held back from the read
// before.
inline constexpr std::size_t kPageSize = 4096;

// Whether a copy to a place `distance` bytes past its source (mod a page)
// is one of the slow ones.
constexpr bool SlowCopyDistance(std::uint64_t distance) {
  const std::uint64_t d = distance % kPageSize;
  return (d >= 1 && d <= 31) || d >= kPageSize - 16;
}

// A copy from a regular file of at least kLargeInput bytes reads it
// kLargeReadSize bytes at a time and holds up to kGatheredBuffers of the
// output's completed buffers, in memory taken from the system for the copy
// alone; they go to the file in one write together with whole buffers of
// CR LF lines handed straight from the input's block, so one write may
// carry more than kGatheredBuffers buffers. Below that size, or when the
// system has no memory to give, the copy goes on in the streams' own
// buffers, with the same bytes and the same outcome.
inline constexpr std::uint64_t kLargeInput = std::uint64_t{1} << 20;
inline constexpr std::size_t kLargeReadSize = std::size_t{256} << 10;
inline constexpr std::size_t kGatheredBuffers = 32;

// How often an open cut short by a signal is tried in all.
inline constexpr int kMaxOpenAttempts = 100;

class TextWriter;
class BlockLoan;

// How CopyLines ended.
enum class CopyEnd : std::uint8_t {
  kInputDone,    // the reader yields no more pieces; its indicators say why
  kWriteFailed,  // a line could not be written
};

// A text stream open for reading (mode "r").
class TextReader {
 public:
  TextReader() = default;
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;

  bool IsOpen() const { return open_; }

  // Reads one piece into `buffer` of `size` bytes (size >= 2): at most
  // size - 1 bytes, up to and including the next LF, always ended by a NUL.
  // A NUL in the input does not end the piece. Returns the number of bytes
  // stored, or 0 when end of file or an error came before the first byte;
  // then at least one indicator is set. Once either indicator is set the
  // stream yields nothing more until it is rewound: the end of a file that
  // is still growing is where its copy ends.
  std::size_t ReadLine(char* buffer, std::size_t size);

  // Back to byte 0, with both indicators and any 0x1A end cleared.
  void Rewind();

  bool AtEnd() const { return at_end_; }
  bool HasError() const { return has_error_; }

 private:
  friend int OpenStreamWithRetry(TextReader& stream, os::PathName path);
  friend int OpenStreamWithRetry(TextWriter& stream, os::PathName path,
                                 const TextReader* distinct_from);
  friend int CloseStream(TextReader& stream);
  friend CopyEnd CopyLines(TextReader& input, TextWriter& output,
                           std::span<char> piece);
  friend class BlockLoan;

  // How a piece taken from the buffer ended.
  enum class Taken : std::uint8_t {
    kLine,     // with its LF
    kFull,     // at the size asked for
    kPartial,  // at the end of the buffer: the piece goes on after a refill
  };

  void Attach(os::FileHandle file, const os::FileInfo& info);
  // Reads into `memory` from now on, with what is buffered moved there.
  void Lend(char* memory, std::size_t size);
  // Back to buffer_, with what is buffered, or, when that does not fit,
  // with the error indicator set (the stream then yields nothing more).
  void Reclaim();
  std::size_t Fill();
  // Looks for a 0x1A in what is not yet known to hold none, up to `upto`:
  // where one is, the content ends, as if Fill had met it.
  void ClearTo(std::size_t upto);
  Taken Take(std::size_t size, const char** text, std::size_t* text_size);

  os::FileHandle file_;
  os::FileInfo info_;
  bool open_ = false;
  bool at_end_ = false;
  bool has_error_ = false;
  bool content_ended_ = false;  // a 0x1A was met in a disk file or pipe
  bool carry_cr_ = false;       // a CR ended the last read; its pair is open
  bool moved_ = false;          // the file position has left byte 0
  std::uint64_t offset_ = 0;    // the file offset of the next read
  // block_[pos_, end_) holds bytes as read, CR LF still a pair: a pair
  // never spans a refill, since a CR that ends a read waits for the next.
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  // block_[pos_, clear_) is known to hold no 0x1A. Fill looks through what
  // it reads into the stream's own buffer at once (clear_ == end_). In
  // memory lent for a large copy it does not: the copy's walks stop at a
  // 0x1A, and Take looks through what it is to deliver before it does.
  std::size_t clear_ = 0;
  // A block holds one read and the page of room in front of it.
  char* block_ = buffer_;  // buffer_, or memory lent for a large input
  std::size_t block_size_ = sizeof buffer_;
  char buffer_[kPageSize + kFileReadSize];
};

// A text stream open for writing (mode "w").
class TextWriter {
 public:
  TextWriter() = default;
  TextWriter(const TextWriter&) = delete;
  TextWriter& operator=(const TextWriter&) = delete;

  bool IsOpen() const { return open_; }

  // Writes the bytes of `text` and then one LF, as "%s\n" does. Returns
  // their number (the CR stored on disk is not counted), or -1 as soon as
  // one byte cannot be placed: that happens only when completed buffers are
  // handed to the file and the system stores less than all of them. The
  // part it did not store is dropped, and so is everything held after it.
  //
  // A buffer is complete when a byte arrives and finds it full. In the
  // stream's own memory it goes to the file at once; in memory lent for a
  // large copy, completed buffers are held and handed over together, when
  // the room runs out or at WriteCompleted. The file receives the same
  // bytes in the same order either way.
  std::ptrdiff_t WriteLine(std::string_view text);

  // Hands the file every completed buffer still held, so that a failure of
  // theirs shows now, at the step that completed them. Returns false if the
  // system stored less than all of them; what it did not store is dropped,
  // and so is everything held after it.
  bool WriteCompleted();

  bool HasError() const { return has_error_; }

 private:
  friend int OpenStreamWithRetry(TextWriter& stream, os::PathName path,
                                 const TextReader* distinct_from);
  friend int CloseStream(TextWriter& stream);
  friend CopyEnd CopyLines(TextReader& input, TextWriter& output,
                           std::span<char> piece);
  friend class BlockLoan;

  bool Place(const char* data, std::size_t size);
  // Place, for bytes with no LF among them.
  bool PlaceText(const char* data, std::size_t size);
  // WriteLine, for text with no LF in it: the same bytes, placed without
  // looking for one.
  std::ptrdiff_t WritePiece(std::string_view text);
  // The buffer being filled is full and a byte has arrived.
  bool Complete();
  bool WriteHeld(std::size_t size);
  // Gathers in `memory` from now on, with what is held moved there.
  void Lend(char* memory, std::size_t size);
  // Back to buffer_, after the completed buffers have gone to the file.
  void Reclaim();
  // Moves the buffer being filled to the front of `memory`, a page of room
  // and then `capacity` bytes: to the place within a page of the file
  // offset it will be written at.
  void Settle(char* memory, std::size_t capacity);
  // Whether memory is lent: completed buffers may then be held.
  bool Lent() const { return memory_ != buffer_; }

  os::FileHandle file_;
  bool open_ = false;
  bool has_error_ = false;
  // The buffer being filled counts bytes as written (an LF is one byte),
  // taken_ of kStreamBufferSize; they are held as stored (an LF as CR LF),
  // so each buffer needs twice the room, and kBufferStore is kept free for
  // the one being filled. store_[0, completed_) holds the
  // completed buffers not yet handed over, store_[completed_, stored_) the
  // one being filled.
  std::size_t taken_ = 0;
  std::size_t stored_ = 0;
  std::size_t completed_ = 0;
  // Completed buffers of a large copy that lie unchanged in the input's
  // block, held where they are rather than copied: they go to the file
  // after store_[0, direct_at_) and before store_[direct_at_ + direct_gap_,
  // completed_), which starts at its file offset's place within a page.
  // Null when there are none; handed over before the block is refilled.
  const char* direct_ = nullptr;
  std::size_t direct_size_ = 0;
  std::size_t direct_at_ = 0;
  std::size_t direct_gap_ = 0;
  // The file offset of the next write; store_ lies at its place in a page.
  std::uint64_t written_ = 0;
  // buffer_, or memory lent for a large copy: a page of room, in which
  // store_ starts, and then capacity_ bytes.
  char* memory_ = buffer_;
  char* store_ = buffer_;
  std::size_t capacity_ = kBufferStore;
  char buffer_[kPageSize + kBufferStore];
};

// Opens `path` for reading. Returns 0 with the stream open, or -1 with it
// closed. An open cut short by a signal is tried again, kMaxOpenAttempts
// times in all; any other failure ends at once. A directory is refused.
int OpenStreamWithRetry(TextReader& stream, os::PathName path);

// Opens `path` for writing, creating it or emptying it, with the same
// retrying. When `distinct_from` is an open stream that reads the very same
// file, the open is refused before anything is emptied.
int OpenStreamWithRetry(TextWriter& stream, os::PathName path,
                        const TextReader* distinct_from = nullptr);

// Copies the rest of `input` to `output` as this loop does, with the same
// bytes, the same reads and writes in the same order and the same outcome:
//
//   while (std::size_t got = input.ReadLine(piece.data(), piece.size())) {
//     // the piece as a string (up to its first NUL), without its LF
//     if (output.WriteLine(text) < 0) return CopyEnd::kWriteFailed;
//   }
//   return CopyEnd::kInputDone;
//
// but lines that lie whole in the input's buffer and fit the output's go
// from the one buffer to the other in one move, most of them as a run of
// lines together; in memory lent for a large input, whole output buffers of
// lines that end with CR LF are not copied at all but handed to the file
// from the input's block, before it is refilled. `piece` (at least 2 bytes)
// gathers the other pieces.
// The output's completed buffers have all gone to the file when it
// returns: a failure of theirs is a failed write of the copy. Memory lent
// for a large input is given back before it returns; after kWriteFailed
// the input may then yield nothing more until it is rewound.
CopyEnd CopyLines(TextReader& input, TextWriter& output, std::span<char> piece);

// Closes the stream once: writes out what is buffered, then releases the
// file even when that failed. Returns 0 when both succeeded, non-zero
// otherwise (also for a stream that is not open). Never syncs to the medium.
int CloseStream(TextReader& stream);
int CloseStream(TextWriter& stream);

}  // namespace quorl
