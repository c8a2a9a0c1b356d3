// The project database: models (files and directories) of a project kept
// under one directory on disk, named by paths.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "fio/fio.h"

class ZDB_PATH {
 public:
  explicit ZDB_PATH(std::string root) : m_root(std::move(root)) {}
  void set_model_name(const std::string& name) { m_model = name; }
  const std::string& get_model_name() const { return m_model; }
  // The model's place on disk: the project directory, then the model name.
  FIO_PATH get_fio_path() const { return FIO_PATH(m_root, m_model); }

 private:
  std::string m_root;
  std::string m_model;
};

class ZDB_MODEL {
 public:
  ZDB_MODEL(ZDB_PATH path, std::string type) : m_path(std::move(path)), m_type(std::move(type)) {}
  virtual ~ZDB_MODEL() = default;
  const ZDB_PATH& get_path() const { return m_path; }
  const std::string& get_type_string() const { return m_type; }

 private:
  ZDB_PATH m_path;
  std::string m_type;
};

class ZDB_DIRECTORY_MODEL : public ZDB_MODEL {
 public:
  static const char* const s_model_type_string;
  explicit ZDB_DIRECTORY_MODEL(ZDB_PATH path) : ZDB_MODEL(std::move(path), s_model_type_string) {}
  // The directory on disk.
  FIO_PATH get_fio_path() const { return get_path().get_fio_path(); }
};

class ZDB_PROJECT_DB {
 public:
  explicit ZDB_PROJECT_DB(std::string directory) : m_directory(std::move(directory)) {}
  const std::string& get_directory() const { return m_directory; }
  // A path in this database, without a model name yet.
  ZDB_PATH get_path(bool /*writable*/) const { return ZDB_PATH(m_directory); }
  // Null when the database has no model of that name.
  ZDB_MODEL* find_model(const ZDB_PATH& path) const;
  // A directory model makes its directory (and the project directory). Null
  // for a type the database does not know or a directory it cannot make.
  ZDB_MODEL* create_model(const ZDB_PATH& path, const char* type, bool writable);

 private:
  std::string m_directory;
  std::map<std::string, std::unique_ptr<ZDB_MODEL>> m_models;
};
