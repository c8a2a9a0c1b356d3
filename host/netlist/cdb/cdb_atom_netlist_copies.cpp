// Which atoms are copies of which: the created-from map and the list of
// duplicate outputs built from it.
#include <set>
#include <unordered_map>

#include "cdb/cdb_atom_netlist.h"
#include "msg/msg.h"

void CDB_ATOM_NETLIST::add_new_atom_to_created_from_map(const HDB_INSTANCE_NAME* new_name,
                                                        const HDB_INSTANCE_NAME* old_name) {
  MSG_ASSERT(new_name && old_name, "CDB");
  // Stored in the root as full hierarchical path strings, so the whole hierarchy shares one map
  // and entries do not depend on the name objects.
  m_root->m_created_from.emplace_back(new_name->get_hpath_to_root(), old_name->get_hpath_to_root());
}

void CDB_ATOM_NETLIST::build_list_of_duplicate_oterms(DUPLICATE_OTERM_LIST& list, bool append) const {
  if (!append) list.clear();
  std::unordered_map<std::string, CDB_ATOM_NODE*> by_name;
  // When two atoms share a name, emplace keeps the first in flattened order.
  for (CDB_ATOM_NODE* node : m_root->nodes(CDB_TRAVERSE::FLATTEN)) by_name.emplace(node->get_name(), node);
  const auto find = [&](const std::string& name) -> CDB_ATOM_NODE* {
    const auto it = by_name.find(name);
    return it == by_name.end() ? nullptr : it->second;
  };

  std::set<const CDB_ATOM_NODE*> listed;
  for (const auto& [new_name, old_name] : m_root->m_created_from) {
    CDB_ATOM_NODE* copy = find(new_name);
    // A copy recorded twice has its outputs listed once; entries whose copy is gone are skipped.
    if (!copy || !listed.insert(copy).second) continue;
    const CDB_ATOM_NODE* original = find(old_name);
    for (CDB_ATOM_OTERM* oterm : copy->oterms())
      list.emplace_back(oterm, original ? original->get_output_term_by_type(oterm->get_port_type(),
                                                                            oterm->get_port_index())
                                        : nullptr);
  }
  static const std::string suffix = "DUPLICATE";
  for (CDB_ATOM_NODE* node : m_root->nodes(CDB_TRAVERSE::FLATTEN)) {
    const std::string& name = node->get_name();
    // The name must be strictly longer than the suffix and end with it, so a name equal to the
    // suffix is skipped.
    if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) continue;
    if (listed.count(node)) continue;
    for (CDB_ATOM_OTERM* oterm : node->oterms()) list.emplace_back(oterm, nullptr);
  }
}
