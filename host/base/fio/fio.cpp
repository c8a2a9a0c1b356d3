#include "fio/fio.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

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
