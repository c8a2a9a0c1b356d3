// Typed reads of assignments: HDB_DERIVED_OPTION<KIND, 0> reads a variable's
// value as KIND's type (1 on/off, 4 integer, 6 enumeration value; others text).
#pragma once

#include <optional>
#include <string>

#include "hdb/hdb_assignment.h"

bool hdb_parse_bool(const std::string& text);
// 0 for a text that is no integer.
int hdb_parse_int(const std::string& text);

// The primary template keeps the assignment's text as it is; only kinds 1, 4 and 6 are specialised
// below, so every other KIND reads as a string.
template <int KIND>
struct HDB_OPTION_VALUE {
  using TYPE = std::string;
  static TYPE parse(const std::string& text) { return text; }
};
template <>
struct HDB_OPTION_VALUE<1> {
  using TYPE = bool;
  static TYPE parse(const std::string& text) { return hdb_parse_bool(text); }
};
template <>
struct HDB_OPTION_VALUE<4> {
  using TYPE = int;
  static TYPE parse(const std::string& text) { return hdb_parse_int(text); }
};
// Enumeration values are read as their integer, exactly like kind 4, so a text that is no integer
// gives 0 here too.
template <>
struct HDB_OPTION_VALUE<6> {
  using TYPE = int;
  static TYPE parse(const std::string& text) { return hdb_parse_int(text); }
};

// The assignment of the current design that applies; null when none.
const HDB_ASSIGNMENT* hdb_find_assignment(const HDB_INSTANCE_NAME* instance, int variable,
                                          bool inherit);
// The project overload takes no inherit flag, which is why the matching get_single_option ignores
// its third argument.
const HDB_ASSIGNMENT* hdb_find_assignment(const HDB_OPTION_INTERFACE* project, int variable);

template <int KIND, int N>
class HDB_DERIVED_OPTION {
 public:
  using VALUE = typename HDB_OPTION_VALUE<KIND>::TYPE;

  // Empty when no assignment applies.
  static std::optional<HDB_DERIVED_OPTION> get_single_option(const HDB_INSTANCE_NAME* instance,
                                                             int variable, bool inherit) {
    return make(hdb_find_assignment(instance, variable, inherit));
  }
  // The unnamed bool lets both overloads be called with the same argument list; the flag has no
  // effect for a project.
  static std::optional<HDB_DERIVED_OPTION> get_single_option(const HDB_OPTION_INTERFACE* project,
                                                             int variable, bool) {
    return make(hdb_find_assignment(project, variable));
  }

  // The text is parsed again on each call; the object holds only a borrowed pointer, so the
  // assignment must outlive it.
  VALUE get_value() const { return HDB_OPTION_VALUE<KIND>::parse(m_assignment->get_value_string()); }
  const char* get_info(int index) const { return m_assignment->get_info(index); }
  const HDB_ASSIGNMENT* get_assignment() const { return m_assignment; }

 private:
  explicit HDB_DERIVED_OPTION(const HDB_ASSIGNMENT* assignment) : m_assignment(assignment) {}
  // The constructor is private and this is its only caller, so every existing object holds a
  // non-null assignment and get_value and get_info need no null check.
  static std::optional<HDB_DERIVED_OPTION> make(const HDB_ASSIGNMENT* assignment) {
    if (!assignment) return std::nullopt;
    return HDB_DERIVED_OPTION(assignment);
  }
  const HDB_ASSIGNMENT* m_assignment;
};
