// Hierarchical instance name of an atom: levels separated by '|'.
#pragma once

#include <string>

class HDB_SOURCE_COMPONENT;
class HDB_NAMESPACE;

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

  // The bus a bus-indexed name belongs to and its index there: "a|x[1][5]"
  // is index 5 of group "a|x[1]", which is index 1 of group "a|x". Null (and
  // `index` untouched) when the last level ends in no decimal index, or when
  // no design is loaded. Group names live in the design's name manager.
  const HDB_INSTANCE_NAME* get_group(int& index) const;
  // The path of the enclosing instance, "" at the top: equal exactly for two
  // instances under the same parent.
  std::string get_parent_hpath() const;
  // The namespace the name lives in: the design's, rooted at its top.
  const HDB_NAMESPACE& get_namespace() const;
  // The path below the namespace's root instance; the full path for a name
  // outside it.
  std::string get_hierarchy_path(const HDB_NAMESPACE& name_space) const;

 private:
  std::string m_hpath;
};

// A view of the design's instance names from one root instance.
class HDB_NAMESPACE {
 public:
  explicit HDB_NAMESPACE(std::string root_hpath = std::string()) : m_root(std::move(root_hpath)) {}
  // The design's namespace, rooted at the top ("").
  static const HDB_NAMESPACE& get_design_namespace();
  // The same names seen from `root`; null is the top.
  HDB_NAMESPACE get_rooted_at(const HDB_INSTANCE_NAME* root) const {
    return HDB_NAMESPACE(root ? root->get_hpath_to_root() : std::string());
  }
  const std::string& get_root_hpath() const { return m_root; }

 private:
  std::string m_root;
};
