/*
 * Derives a parent hierarchy path and a bus group with its index from instance names.
 */
#include "shiftreg/vesk_shiftreg_names.h"

#include <cctype>

#include "hdb/hdb_instance_name.h"

std::string vesk_shiftreg_parent_hierarchy(const HDB_INSTANCE_NAME* name) {
  const std::string& path = name->get_hpath_to_root();
  // The path is everything before the last '|': "a|b|x" gives "a|b". A name without '|' gives an
  // empty path.
  const size_t bar = path.rfind('|');
  return bar == std::string::npos ? std::string() : path.substr(0, bar);
}

bool vesk_shiftreg_bus_group(const std::string& name, std::string* group, int* index) {
  if (name.size() < 3 || name.back() != ']') return false;
  const size_t open = name.rfind('[');
  // There must be a non-empty group and at least one character between the brackets. At most nine
  // digits are allowed, which keeps the stoi result within int.
  if (open == std::string::npos || open == 0 || open + 2 > name.size() - 1) return false;
  const std::string digits = name.substr(open + 1, name.size() - open - 2);
  if (digits.size() > 9) return false;
  for (char c : digits)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  *group = name.substr(0, open);
  *index = std::stoi(digits);
  return true;
}
