#include "fio/fio.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>

FIO_PATH::FIO_PATH(const std::string& directory, const std::string& file_name)
    : m_path(directory.empty() ? file_name : directory + "/" + file_name) {}

std::string FIO_PATH::directory() const {
  const size_t slash = m_path.rfind('/');
  return slash == std::string::npos ? std::string() : m_path.substr(0, slash);
}

std::string FIO_PATH::file_name() const {
  const size_t slash = m_path.rfind('/');
  return slash == std::string::npos ? m_path : m_path.substr(slash + 1);
}

bool FIO_FILE_SYSTEM::exists(const FIO_PATH& path) { return osi_exists(path); }

int FIO_FILE_SYSTEM::mkdir(const FIO_PATH& path) {
  return ::mkdir(path.c_str(), 0777) == 0 ? 0 : errno;
}

FILE* FIO_FILE_SYSTEM::fopen(const FIO_PATH& path, const char* mode) {
  const std::string full = fio_get_unc_full_path(path);
  return full.empty() ? nullptr : std::fopen(full.c_str(), mode);
}

// Not normalised: folding "a/.." would change the meaning when a is a symlink.
std::string fio_get_unc_full_path(const FIO_PATH& path) {
  if (path.empty()) return {};
  std::error_code error;
  const std::filesystem::path full = std::filesystem::absolute(path.str(), error);
  return error ? std::string() : full.string();
}

bool osi_exists(const FIO_PATH& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

bool osi_is_directory(const FIO_PATH& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

int osi_native_remove(const FIO_PATH& path) { return std::remove(path.c_str()) == 0 ? 0 : errno; }

namespace {
// A new temporary file beside `path`, so that renaming it is atomic. Its
// name has a random part and it is created exclusively: nothing that stands
// at a name (a symbolic link someone placed there) is ever opened. The mode
// is 0666 under the umask, as for any file the user writes. Returns the
// open descriptor, or -1 with errno set.
int create_temporary(const FIO_PATH& path, std::string& temporary) {
  thread_local std::mt19937_64 random{std::random_device{}()};
  constexpr int ATTEMPTS = 100;
  for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".tmp%d.%016llx", static_cast<int>(::getpid()),
                  static_cast<unsigned long long>(random()));
    temporary = path.str() + suffix;
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

bool fail(const std::string& what, std::string& error) {
  error = what;
  return false;
}

// Checks that `path` names a plain file or nothing and opens the temporary
// file of a write of it (`fd`, named `temporary`); false with `error` saying
// why not. The temporary takes the permission bits of the file it replaces,
// before anything is written to it: a file the user made private stays so.
bool open_output(const FIO_PATH& path, int& fd, std::string& temporary, std::string& error) {
  if (path.empty()) return fail("no file name", error);
  if (osi_is_directory(path)) return fail("is a directory", error);
  struct stat info;
  const bool exists = ::lstat(path.c_str(), &info) == 0;
  if (exists && !S_ISREG(info.st_mode))
    return fail("is not a regular file (a device, FIFO or symbolic link); give the name of a plain file", error);
  fd = create_temporary(path, temporary);
  if (fd >= 0 && exists && ::fchmod(fd, info.st_mode & 0777) != 0) {
    const int code = errno;
    ::close(fd);
    std::remove(temporary.c_str());
    fd = -1;
    errno = code;
  }
  return fd >= 0 || fail(std::string("cannot write the file: ") + std::strerror(errno), error);
}
}  // namespace

bool fio_write_all(int fd, const std::string& text) {
  for (size_t done = 0; done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = 0;  // reported as a short write
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

bool fio_check_writable(const FIO_PATH& path, std::string& error) {
  std::string temporary;
  int fd = -1;
  if (!open_output(path, fd, temporary, error)) return false;
  ::close(fd);
  std::remove(temporary.c_str());
  return true;
}

bool fio_write_file(const FIO_PATH& path, const std::string& text, std::string& error) {
  std::string temporary;
  int fd = -1;
  if (!open_output(path, fd, temporary, error)) return false;
  bool ok = fio_write_all(fd, text);
  int code = ok ? 0 : errno;
  if (::close(fd) != 0 && ok) ok = false, code = errno;
  if (ok && std::rename(temporary.c_str(), path.c_str()) != 0) ok = false, code = errno;
  if (ok) return true;
  std::remove(temporary.c_str());
  return fail(std::string("cannot write the file: ") + (code ? std::strerror(code) : "short write"), error);
}

FILE* fio_open_to_read(const FIO_PATH& path, std::string& error) {
  if (osi_is_directory(path)) {
    error = "is a directory, not a file";
    return nullptr;
  }
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) error = std::string("cannot open the file: ") + std::strerror(errno);
  return file;
}

bool fio_read_file(const FIO_PATH& path, std::string& text, std::string& error, size_t max_bytes) {
  FILE* file = fio_open_to_read(path, error);
  if (!file) return false;
  text.clear();
  char buffer[1 << 16];
  size_t n;
  while (text.size() <= max_bytes && (n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
  const bool bad = std::ferror(file) != 0;
  const int code = errno;
  std::fclose(file);
  if (bad) return fail(std::string("cannot read the file: ") + std::strerror(code), error);
  if (text.size() > max_bytes) {
    text.clear();
    return fail("is larger than the " + std::to_string(max_bytes) + " bytes such a file may hold", error);
  }
  return true;
}

bool fio_same_file(const FIO_PATH& a, const FIO_PATH& b) {
  struct stat first, second;
  if (::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0)
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
  auto canonical = [](const FIO_PATH& path) {
    const std::filesystem::path full = fio_get_unc_full_path(path);
    std::error_code error;
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(full, error);
    return error ? full.lexically_normal() : resolved;
  };
  return canonical(a) == canonical(b);
}
