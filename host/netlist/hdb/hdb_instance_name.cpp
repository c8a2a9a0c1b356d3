/*
 * Cuts and trims '|'-separated hierarchy paths. get_group peels a trailing decimal bus index off
 * the last level and looks up the remaining name in the name manager. get_parent_hpath drops the
 * last level, and get_hierarchy_path strips a namespace's root prefix. The design namespace is a
 * single function-local static rooted at the empty path.
 */
#include "hdb/hdb_instance_name.h"

#include <cctype>

#include "hdb/hdb_assignment.h"

const HDB_INSTANCE_NAME* HDB_INSTANCE_NAME::get_group(int& index) const {
  // level is where the last level starts (0 with no '|'). A grouped level such as "x[1]" needs at
  // least four characters from there, hence level + 4.
  const std::size_t level = m_hpath.rfind('|') == std::string::npos ? 0 : m_hpath.rfind('|') + 1;
  if (m_hpath.size() < level + 4 || m_hpath.back() != ']') return nullptr;
  const std::size_t open = m_hpath.rfind('[');
  // A group needs a name before its index, and the index only digits.
  if (open == std::string::npos || open <= level || open + 2 >= m_hpath.size()) return nullptr;
  long value = 0;
  for (std::size_t i = open + 1; i + 1 < m_hpath.size(); ++i) {
    // The cap is checked before each digit is added, so value stays within nine digits and fits an
    // int. Example "a|x[1][5]": open is the '[' of "[5]", value becomes 5, and the group looked up
    // is "a|x[1]".
    if (!std::isdigit(static_cast<unsigned char>(m_hpath[i])) || value > 99999999) return nullptr;
    value = value * 10 + (m_hpath[i] - '0');
  }
  const HDB_INSTANCE_NAME* group = HDB_NAME_MGR::get_iname(m_hpath.substr(0, open));
  // index is written only when the lookup succeeds, so a failed lookup leaves the caller's value
  // as it was.
  if (group) index = static_cast<int>(value);
  return group;
}

std::string HDB_INSTANCE_NAME::get_parent_hpath() const {
  const std::size_t bar = m_hpath.rfind('|');
  return bar == std::string::npos ? std::string() : m_hpath.substr(0, bar);
}

const HDB_NAMESPACE& HDB_INSTANCE_NAME::get_namespace() const { return HDB_NAMESPACE::get_design_namespace(); }

std::string HDB_INSTANCE_NAME::get_hierarchy_path(const HDB_NAMESPACE& name_space) const {
  const std::string& root = name_space.get_root_hpath();
  if (root.empty()) return m_hpath;
  // The root is stripped only when a '|' and at least one more character follow it. With root "a",
  // "a|b" gives "b", while "ab|c" and "a" itself come back whole.
  if (m_hpath.size() > root.size() + 1 && m_hpath.compare(0, root.size(), root) == 0 && m_hpath[root.size()] == '|')
    return m_hpath.substr(root.size() + 1);
  return m_hpath;
}

const HDB_NAMESPACE& HDB_NAMESPACE::get_design_namespace() {
  static const HDB_NAMESPACE top;
  return top;
}
