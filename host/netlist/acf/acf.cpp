/*
 * Maps assignment variable numbers to the names users see, and splits a sync-fanin argument into
 * trimmed, lower-cased class names. A number missing from the table gets a name made once and
 * cached, so every returned pointer stays valid and the same number always gives the same pointer.
 */
#include "acf/acf.h"

#include <fmt/format.h>

#include <cctype>
#include <map>

namespace {

const std::map<int, std::string>& names() {
  static const std::map<int, std::string> known = {
      {485, "AUTO_SHIFT_REGISTER_RECOGNITION"},
      {524, "PRESERVE_REGISTER"},
      {526, "MAX_FANOUT"},
      {552, "IGNORE_MAX_FANOUT"},
      {647, "WRITEBACK_REGISTER"},
      {837, "DSP_REGISTER_PACKING"},
      {838, "DSP_REGISTER_PACKING_LEVEL"},
      {839, "ENABLE_DSP_REGISTER_UNPACKING"},
      {842, "ALLOW_REGISTER_DUPLICATION"},
      {947, "DUPLICATE_REGISTER"},
      {948, "SYNCHRONOUS_FANIN_DUPLICATION"},
      {1213, "WIRE_LUT_SETUP_GUARD"},
      {1214, "WIRE_LUT_HOLD_GUARD"},
  };
  return known;
}

}  // namespace

const char* acf_get_variable_ui_name_string(int variable) {
  // Kept for the life of the process: the c_str handed out must outlive the call, and emplace
  // leaves an existing entry untouched.
  static std::map<int, std::string> unnamed;
  auto it = names().find(variable);
  if (it != names().end()) return it->second.c_str();
  // Example: variable 42, not in the table, gives "VARIABLE_42".
  auto [entry, inserted] = unnamed.emplace(variable, fmt::format("VARIABLE_{}", variable));
  return entry->second.c_str();
}

std::vector<std::string> acf_parse_sync_fanin_argument(const std::string& text) {
  std::vector<std::string> classes;
  std::string current;
  // Trims only spaces and tabs; an entry that is empty, as between ",,", or all blanks is dropped.
  auto flush = [&] {
    const auto first = current.find_first_not_of(" \t");
    const auto last = current.find_last_not_of(" \t");
    // Example: " Foo , ,bar" gives "foo" and "bar".
    if (first != std::string::npos) classes.push_back(current.substr(first, last - first + 1));
    current.clear();
  };
  for (char c : text) {
    if (c == ',')
      flush();
    else
      current += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  // Flushes the text after the last comma; empty input yields an empty list.
  flush();
  return classes;
}
