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
