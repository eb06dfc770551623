// A file system of one read-only file, /input.txt, that holds the bytes of
// a file given at the start and whose flush fails with EIO, as a network or
// stacked file system may: every close of the file reports that error.
//
//   flush_failing_fs CONTENT_FILE MOUNTPOINT READY_FD
//
// mounts it, writes one byte to READY_FD once the kernel has it in use,
// and stays in the foreground until it is unmounted.
#define FUSE_USE_VERSION 31
#include <fcntl.h>
#include <fuse.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace {

constexpr char kName[] = "/input.txt";

std::string content;
int ready_fd = -1;

void* Init(fuse_conn_info*, fuse_config*) {
  // The mount is in place and the kernel has spoken: files can be opened.
  if (::write(ready_fd, "r", 1) != 1) return nullptr;
  ::close(ready_fd);
  return nullptr;
}

int GetAttr(const char* path, struct stat* st, fuse_file_info*) {
  *st = {};
  if (std::strcmp(path, "/") == 0) {
    st->st_mode = S_IFDIR | 0755;
    st->st_nlink = 2;
    return 0;
  }
  if (std::strcmp(path, kName) != 0) return -ENOENT;
  st->st_mode = S_IFREG | 0444;
  st->st_nlink = 1;
  st->st_size = static_cast<off_t>(content.size());
  return 0;
}

int Open(const char* path, fuse_file_info* file) {
  if (std::strcmp(path, kName) != 0) return -ENOENT;
  return (file->flags & O_ACCMODE) == O_RDONLY ? 0 : -EACCES;
}

int Read(const char*, char* buffer, size_t size, off_t offset,
         fuse_file_info*) {
  const auto at = static_cast<std::size_t>(offset);
  if (at >= content.size()) return 0;
  const std::size_t n = std::min(size, content.size() - at);
  std::memcpy(buffer, content.data() + at, n);
  return static_cast<int>(n);
}

int Flush(const char*, fuse_file_info*) { return -EIO; }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 64;
  ready_fd = std::stoi(argv[3]);
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) return 66;
  content.assign(std::istreambuf_iterator<char>(in), {});
  fuse_operations operations{};
  operations.init = Init;
  operations.getattr = GetAttr;
  operations.open = Open;
  operations.read = Read;
  operations.flush = Flush;
  // In the foreground, one thread.
  char foreground[] = "-f";
  char one_thread[] = "-s";
  char* args[] = {argv[0], foreground, one_thread, argv[2], nullptr};
  return fuse_main(4, args, &operations, nullptr);
}
