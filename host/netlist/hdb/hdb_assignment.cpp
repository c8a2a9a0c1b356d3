/*
 * Stores the design's assignments by target path and variable, and hands out numeric ids for
 * instance paths. The free functions and the HDB_NAME_MGR and HDB_OPTION_TARGET statics reach the
 * loaded design's component through current_component. Without a loaded design they return null or
 * 0. Lookups can climb the '|'-separated instance path up to the project, whose target is the
 * empty string.
 */
#include "hdb/hdb_assignment.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <vector>

#include "design/host_design.h"
#include "hdb/hdb_derived_option.h"
#include "hdb/hdb_instance_name.h"

namespace {

// The design's assignments; null when no design is loaded.
HDB_SOURCE_COMPONENT* current_component() {
  HOST_DESIGN* design = HOST_DESIGN::current();
  return design ? &design->assignments() : nullptr;
}

}  // namespace

const char* HDB_ASSIGNMENT::get_info(int index) const {
  auto it = m_info.find(index);
  return it == m_info.end() ? nullptr : it->second.c_str();
}

HDB_ASSIGNMENT* HDB_SOURCE_COMPONENT::create_assignment(const HDB_ASSIGNMENT_DESCRIPTION& d) {
  // A null instance makes this a project assignment.
  return add(d.instance ? d.instance->get_hpath_to_root() : std::string(), d.type, d.variable,
             d.value);
}

HDB_ASSIGNMENT* HDB_SOURCE_COMPONENT::add(const std::string& target, int type, int variable,
                                          std::string value) {
  auto& slot = m_assignments[{target, variable}];
  // Replacing the unique_ptr destroys any earlier assignment of the same target and variable, so
  // pointers previously returned for it become invalid.
  slot = std::make_unique<HDB_ASSIGNMENT>(type, variable, std::move(value));
  return slot.get();
}

const HDB_ASSIGNMENT* HDB_SOURCE_COMPONENT::find(const std::string& target, int variable,
                                                 bool inherit) const {
  std::string path = target;
  while (true) {
    auto it = m_assignments.find({path, variable});
    if (it != m_assignments.end()) return it->second.get();
    if (!inherit || path.empty()) return nullptr;
    const std::size_t bar = path.rfind('|');
    // Each step drops the last path component: "top|a|b" is tried, then "top|a", "top" and finally
    // "" for the project. A miss there returns null.
    path = bar == std::string::npos ? std::string() : path.substr(0, bar);
  }
}

void HDB_SOURCE_COMPONENT::copy_assignments(const std::string& from, const std::string& to) {
  std::vector<const HDB_ASSIGNMENT*> copied;
  // Keys order by path, then variable. Starting at from's smallest possible variable therefore
  // visits all of from's assignments in one contiguous run.
  for (auto it = m_assignments.lower_bound({from, INT32_MIN});
       it != m_assignments.end() && it->first.first == from; ++it)
    copied.push_back(it->second.get());
  for (const HDB_ASSIGNMENT* assignment : copied)
    m_assignments[{to, assignment->get_variable()}] = std::make_unique<HDB_ASSIGNMENT>(*assignment);
}

int HDB_SOURCE_COMPONENT::get_name_id(const std::string& hpath) {
  // A new path gets the next id, size + 1, and its name is appended so that m_names[id - 1] lines
  // up. A repeated path returns its first id.
  const auto [it, inserted] = m_name_ids.emplace(hpath, static_cast<int>(m_name_ids.size()) + 1);
  if (inserted) m_names.push_back(std::make_unique<HDB_INSTANCE_NAME>(hpath));
  return it->second;
}

const HDB_INSTANCE_NAME* HDB_SOURCE_COMPONENT::get_name(int id) const {
  // Any id outside 1 to the number of names given out, including 0, yields null.
  return id >= 1 && static_cast<std::size_t>(id) <= m_names.size() ? m_names[id - 1].get() : nullptr;
}

HDB_SOURCE_COMPONENT* HDB_INSTANCE_NAME::get_source_component() const { return current_component(); }

void HDB_OPTION_TARGET::duplicate_option(const HDB_INSTANCE_NAME* new_name,
                                         const HDB_INSTANCE_NAME* old_name) {
  if (HDB_SOURCE_COMPONENT* component = current_component())
    component->copy_assignments(old_name->get_hpath_to_root(), new_name->get_hpath_to_root());
}

int HDB_NAME_MGR::get_iname_id(const HDB_INSTANCE_NAME* name) {
  HDB_SOURCE_COMPONENT* component = current_component();
  // 0 is never a valid id, so get_iname(0) returns null.
  return component ? component->get_name_id(name->get_hpath_to_root()) : 0;
}

const HDB_INSTANCE_NAME* HDB_NAME_MGR::get_iname(int id) {
  const HDB_SOURCE_COMPONENT* component = current_component();
  return component ? component->get_name(id) : nullptr;
}

const HDB_INSTANCE_NAME* HDB_NAME_MGR::get_iname(const std::string& hpath) {
  HDB_SOURCE_COMPONENT* component = current_component();
  // Unlike get_iname(int), this gives a never-seen path an id as a side effect.
  return component ? component->get_name(component->get_name_id(hpath)) : nullptr;
}

bool hdb_parse_bool(const std::string& text) {
  std::string lower = text;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // The comparison ignores case, so "ON" and "True" are true; any other text, including "", is
  // false.
  return lower == "on" || lower == "true" || lower == "1";
}

int hdb_parse_int(const std::string& text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be an integer: "12a", " 12", "+5" and values out of int range all give 0.
  return error == std::errc() && end == text.data() + text.size() ? value : 0;
}

const HDB_ASSIGNMENT* hdb_find_assignment(const HDB_INSTANCE_NAME* instance, int variable,
                                          bool inherit) {
  const HDB_SOURCE_COMPONENT* component = current_component();
  if (!component || !instance) return nullptr;
  return component->find(instance->get_hpath_to_root(), variable, inherit);
}

const HDB_ASSIGNMENT* hdb_find_assignment(const HDB_OPTION_INTERFACE* project, int variable) {
  // Only the project's own assignment is returned; no inheritance applies.
  return project ? project->get_source_component().find("", variable, false) : nullptr;
}
