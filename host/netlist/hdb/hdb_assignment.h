// Assignments of a design: option values that the user gave the project or
// an instance, by variable number. The design's source component holds them.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "hdb/hdb_instance_name.h"

class HDB_ASSIGNMENT {
 public:
  HDB_ASSIGNMENT(int type, int variable, std::string value)
      : m_type(type), m_variable(variable), m_value(std::move(value)) {}
  int get_type() const { return m_type; }
  int get_variable() const { return m_variable; }
  const std::string& get_value_string() const { return m_value; }
  void set_flag(int bit) { m_flags.insert(bit); }
  bool test_flag(int bit) const { return m_flags.count(bit) != 0; }
  const std::set<int>& get_flags() const { return m_flags; }
  // An extra argument of the assignment; null when it has none.
  const char* get_info(int index) const;
  void set_info(int index, std::string text) { m_info[index] = std::move(text); }
  const std::map<int, std::string>& get_infos() const { return m_info; }

 private:
  int m_type;
  int m_variable;
  std::string m_value;
  std::set<int> m_flags;
  std::map<int, std::string> m_info;
};

struct HDB_ASSIGNMENT_DESCRIPTION {
  int type;
  int variable;
  std::string value;
  const HDB_INSTANCE_NAME* instance;  // null: the project
};

// Targets are instance paths; the project is the empty target.
class HDB_SOURCE_COMPONENT {
 public:
  // Replaces an assignment of the same variable on the same target.
  HDB_ASSIGNMENT* create_assignment(const HDB_ASSIGNMENT_DESCRIPTION& description);
  HDB_ASSIGNMENT* add(const std::string& target, int type, int variable, std::string value);
  // The target's assignment; with `inherit`, else that of the nearest
  // enclosing instance, else the project's. Null when none.
  const HDB_ASSIGNMENT* find(const std::string& target, int variable, bool inherit) const;
  // Gives `to` a copy of every assignment `from` has.
  void copy_assignments(const std::string& from, const std::string& to);
  const std::map<std::pair<std::string, int>, std::unique_ptr<HDB_ASSIGNMENT>>& assignments() const {
    return m_assignments;
  }
  // A stable id per instance path, in order of first request (from 1).
  int get_name_id(const std::string& hpath);
  // The name of an id; null for an id never given out.
  const HDB_INSTANCE_NAME* get_name(int id) const;

 private:
  std::map<std::pair<std::string, int>, std::unique_ptr<HDB_ASSIGNMENT>> m_assignments;
  std::map<std::string, int> m_name_ids;
  std::vector<std::unique_ptr<HDB_INSTANCE_NAME>> m_names;  // by id - 1
};

// The design's project-level options.
class HDB_OPTION_INTERFACE {
 public:
  explicit HDB_OPTION_INTERFACE(HDB_SOURCE_COMPONENT& component) : m_component(component) {}
  HDB_SOURCE_COMPONENT& get_source_component() const { return m_component; }

 private:
  HDB_SOURCE_COMPONENT& m_component;
};

class HDB_OPTION_TARGET {
 public:
  // The new instance takes over every assignment of the old one (a copy of
  // an atom keeps its options).
  static void duplicate_option(const HDB_INSTANCE_NAME* new_name, const HDB_INSTANCE_NAME* old_name);
};

class HDB_NAME_MGR {
 public:
  // The instance name's id in the current design.
  static int get_iname_id(const HDB_INSTANCE_NAME* name);
  // The instance name of an id; null for an unknown id or without a design.
  static const HDB_INSTANCE_NAME* get_iname(int id);
  // The design's own name object for `hpath`; null without a design.
  static const HDB_INSTANCE_NAME* get_iname(const std::string& hpath);
};
