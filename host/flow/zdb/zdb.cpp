/*
 * Keeps a project's models in a map keyed by model name. Creating a directory model makes its
 * directory on disk before the model is recorded.
 */
#include "zdb/zdb.h"

#include <filesystem>
#include <system_error>

const char* const ZDB_DIRECTORY_MODEL::s_model_type_string = "directory";

ZDB_MODEL* ZDB_PROJECT_DB::find_model(const ZDB_PATH& path) const {
  auto it = m_models.find(path.get_model_name());
  return it == m_models.end() ? nullptr : it->second.get();
}

ZDB_MODEL* ZDB_PROJECT_DB::create_model(const ZDB_PATH& path, const char* type, bool) {
  // An existing model with this name is returned whatever type is asked for.
  if (ZDB_MODEL* existing = find_model(path)) return existing;
  if (std::string(type) != ZDB_DIRECTORY_MODEL::s_model_type_string || path.get_model_name().empty())
    return nullptr;
  std::error_code error;
  std::filesystem::create_directories(path.get_fio_path().str(), error);
  // If the directory cannot be made, no model is recorded.
  if (error) return nullptr;
  auto& model = m_models[path.get_model_name()];
  model = std::make_unique<ZDB_DIRECTORY_MODEL>(path);
  return model.get();
}
