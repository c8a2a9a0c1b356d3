// Which atoms changed since the timing netlist last reflected the atom
// netlist exactly; the accessories rebuild their cells before a full update.
#pragma once

#include <set>

class TDC_ATOM_NETLIST_TAINT_MANAGER {
 public:
  void indicate_that_atom_netlist_is_modified(unsigned atom_id) { m_tainted.insert(atom_id); }
  void clear_tainted_atom_ids() { m_tainted.clear(); }
  void indicate_tdc_reflects_atom_netlist_exactly() { m_tainted.clear(); }
  const std::set<unsigned>& tainted_atom_ids() const { return m_tainted; }

 private:
  std::set<unsigned> m_tainted;
};

TDC_ATOM_NETLIST_TAINT_MANAGER* tdc_get_atom_netlist_taint_manager();
