/*
 * Translates enumeration values to names by indexing the name list, and names back to values by
 * linear search.
 */
#include "ztl/ztl_enum.h"

ZTL_ENUM_TRANSLATOR::ZTL_ENUM_TRANSLATOR(std::vector<std::string> names)
    : m_names(std::move(names)) {}

const char* ZTL_ENUM_TRANSLATOR::get_name(int value) const {
  if (value < 0 || value >= size()) return "UNKNOWN";
  return m_names[static_cast<size_t>(value)].c_str();
}

int ZTL_ENUM_TRANSLATOR::get_value(std::string_view name) const {
  // A repeated name yields its lowest value.
  for (size_t i = 0; i < m_names.size(); ++i)
    if (m_names[i] == name) return static_cast<int>(i);
  return -1;
}

ZTL_ENUM_BASE::~ZTL_ENUM_BASE() = default;
