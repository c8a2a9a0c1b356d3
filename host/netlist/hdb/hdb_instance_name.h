// Hierarchical instance name of an atom: levels separated by '|'.
#pragma once

#include <string>

class HDB_SOURCE_COMPONENT;

class HDB_INSTANCE_NAME {
 public:
  explicit HDB_INSTANCE_NAME(std::string hpath) : m_hpath(std::move(hpath)) {}

  // The full path from the root instance.
  const std::string& get_hpath_to_root() const { return m_hpath; }
  // The stand-in keeps no library or entity decorations, so the short path is
  // the full path.
  const std::string& get_short_hpath(int /*format*/ = 0) const { return m_hpath; }
  // The component that holds the assignments of the current design.
  HDB_SOURCE_COMPONENT* get_source_component() const;

 private:
  std::string m_hpath;
};
