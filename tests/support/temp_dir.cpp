#include "support/temp_dir.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace quorl::testing {

namespace fs = std::filesystem;

namespace {

// The folder in memory the tests' folders go to, or the system's temporary
// folder when there is none.
fs::path FindMemoryFolder() {
  // Many test programs at once hold a few MiB each; a smaller room (as a
  // container's 64 MiB /dev/shm) is left alone rather than filled.
  constexpr std::uintmax_t kRoomNeeded = std::uintmax_t{256} << 20;
  const char* named = std::getenv("QUORL_TEST_MEMORY_DIR");
  const fs::path candidate = named != nullptr ? fs::path(named) : "/dev/shm";
  std::error_code ec;
  std::string why;
  if (candidate.empty()) {
    why = "QUORL_TEST_MEMORY_DIR is empty";
  } else if (!fs::is_directory(candidate, ec)) {
    why = candidate.generic_string() + " is not a folder";
  } else if (fs::space(candidate, ec).available < kRoomNeeded || ec) {
    why = candidate.generic_string() + " has less than 256 MiB of room";
  } else {
    return candidate;
  }
  const fs::path disk = fs::temp_directory_path();
  std::fprintf(stderr,
               "note: no folder in memory for the tests' files (%s): they go "
               "to %s, and a busy disk slows them\n",
               why.c_str(), disk.generic_string().c_str());
  return disk;
}

// Found once per program, when a test first asks for it.
const fs::path& MemoryFolder() {
  static const fs::path folder = FindMemoryFolder();
  return folder;
}

}  // namespace

void TempDirTest::SetUp() {
  // A new folder under a random name; creating it is the claim, so two
  // test programs running at once never share one.
  std::random_device seed;
  std::mt19937_64 random(seed());
  const fs::path base =
      storage_ == Storage::kMemory ? MemoryFolder() : fs::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[32];
    std::snprintf(name, sizeof name, "quorl-test-%016llx",
                  static_cast<unsigned long long>(random()));
    std::error_code ec;
    if (fs::create_directory(base / name, ec)) {
      // Forward slashes throughout: both systems take them in paths.
      dir_ = (base / name).generic_string();
      return;
    }
  }
  FAIL() << "cannot create a test folder in " << base;
}

namespace {
#if defined(_WIN32)
// Removes the tree at `dir`, a \\?\ path, through the wide Win32 calls:
// the C++ library's remove_all cannot reach the names a deep test leaves
// past MAX_PATH.
void RemoveTree(const std::wstring& dir) {
  WIN32_FIND_DATAW found;
  const HANDLE find = FindFirstFileW((dir + L"\\*").c_str(), &found);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring path = dir + L"\\" + name;
      if ((found.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
        SetFileAttributesW(path.c_str(), found.dwFileAttributes &
                                             ~DWORD{FILE_ATTRIBUTE_READONLY});
      }
      if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
          (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        RemoveTree(path);
      } else if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        RemoveDirectoryW(path.c_str());
      } else {
        DeleteFileW(path.c_str());
      }
    } while (FindNextFileW(find, &found));
    FindClose(find);
  }
  RemoveDirectoryW(dir.c_str());
}
#endif
}  // namespace

void TempDirTest::TearDown() {
  if (dir_.empty()) return;
  std::error_code ec;
#if defined(_WIN32)
  std::wstring full = fs::absolute(fs::path(dir_), ec).wstring();
  for (wchar_t& c : full) {
    if (c == L'/') c = L'\\';
  }
  RemoveTree(L"\\\\?\\" + full);
#else
  // Tests may leave read-only folders behind; make them removable first.
  for (auto it = fs::recursive_directory_iterator(dir_, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add,
                      ec);
    }
  }
  fs::remove_all(dir_, ec);
#endif
}

std::string TempDirTest::Path(std::string_view name) const {
  return dir_ + "/" + std::string(name);
}

void WriteFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  ASSERT_TRUE(out) << "cannot create " << path;
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << "cannot write " << path;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << "cannot open " << path;
  // In large reads, not a byte at a time: the sweeps read outputs of a
  // megabyte thousands of times, and under the sanitizers each byte taken
  // from the stream is a checked access of its own.
  constexpr std::size_t kChunk = 1 << 16;
  std::string bytes;
  std::size_t size = 0;
  for (;;) {
    bytes.resize(size + kChunk);
    in.read(bytes.data() + size, kChunk);
    const auto got = static_cast<std::size_t>(in.gcount());
    size += got;
    if (got < kChunk) break;
  }
  bytes.resize(size);
  return bytes;
}

bool FileExists(const std::string& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() != fs::file_type::not_found;
}

std::string Stored(std::string_view text) {
  // Line by line, not a byte at a time, for the same reason as ReadFile.
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (std::size_t lf; (lf = text.find('\n')) != std::string_view::npos;) {
    out.append(text.substr(0, lf));
    out.append("\r\n");
    text.remove_prefix(lf + 1);
  }
  out.append(text);
  return out;
}

std::string StoredHeader(std::initializer_list<std::string_view> lines) {
  const std::string rule = "//------------------------//\r\n";
  // "// 強調ファイル編集ＤＬＬ //" in Shift_JIS
  const std::string title =
      "\x2F\x2F\x20\x8B\xAD\x92\xB2\x83\x74\x83\x40\x83\x43\x83\x8B\x95\xD2"
      "\x8F\x57\x82\x63\x82\x6B\x82\x6B\x20\x2F\x2F\r\n";
  std::string header = rule + title + rule;
  for (std::string_view line : lines) header += Stored(line) + "\r\n";
  return header + rule;
}

}  // namespace quorl::testing
