// The host's file library: paths, existence tests, directory creation and
// opening through the full path of a name.
#pragma once

#include <cstdio>
#include <string>

// A file name, directory included.
class FIO_PATH {
 public:
  FIO_PATH() = default;
  FIO_PATH(const char* path) : m_path(path ? path : "") {}
  FIO_PATH(std::string path) : m_path(std::move(path)) {}
  FIO_PATH(const std::string& directory, const std::string& file_name);

  const std::string& str() const { return m_path; }
  const char* c_str() const { return m_path.c_str(); }
  bool empty() const { return m_path.empty(); }
  // The part before the last '/', or "" when there is none.
  std::string directory() const;
  // The part after the last '/'.
  std::string file_name() const;

 private:
  std::string m_path;
};

class FIO_FILE_SYSTEM {
 public:
  static bool exists(const FIO_PATH& path);
  // Creates one directory level; 0 on success, else the system's error number.
  static int mkdir(const FIO_PATH& path);
  // Opens through the full path; null on failure.
  static FILE* fopen(const FIO_PATH& path, const char* mode);
};

// The absolute form of `path` (relative names are taken from the working
// directory); "" for an empty path.
std::string fio_get_unc_full_path(const FIO_PATH& path);

bool osi_exists(const FIO_PATH& path);
bool osi_is_directory(const FIO_PATH& path);
// Removes a file; 0 on success.
int osi_native_remove(const FIO_PATH& path);

// The most a text file the host reads may hold: a design or netlist.
constexpr size_t FIO_MAX_TEXT_FILE_BYTES = size_t{512} << 20;

// Opens a file to read (binary); null with `error` saying why (a directory
// is named as such).
FILE* fio_open_to_read(const FIO_PATH& path, std::string& error);
// The whole file; on failure `error` says why (a directory is named as such).
// A file longer than `max_bytes` (an endless device such as /dev/zero too) is
// refused without being read further.
bool fio_read_file(const FIO_PATH& path, std::string& text, std::string& error,
                   size_t max_bytes = FIO_MAX_TEXT_FILE_BYTES);

// Output files are written whole or not at all: the text goes to a new
// temporary file beside `path` (a random name, created exclusively) that is
// renamed over it at the end. A new file has mode 0666 under the umask; a
// file written over keeps its permission bits. On failure `path` is
// untouched and `error` says why.
bool fio_write_file(const FIO_PATH& path, const std::string& text, std::string& error);
// Writes all of `text` to the open descriptor `fd`, again after an
// interruption; false with errno set (0 for a short write) on failure.
bool fio_write_all(int fd, const std::string& text);
// Whether fio_write_file could write `path` now (not a directory, nothing
// but a regular file in its place, its folder writable), without touching
// it. A device, FIFO or symbolic link is refused: the rename would replace it.
bool fio_check_writable(const FIO_PATH& path, std::string& error);
// Whether two names reach the same file (both absent and spelt alike after
// making them absolute, or the same existing file).
bool fio_same_file(const FIO_PATH& a, const FIO_PATH& b);
