/*
 * Gives each netlist one manager, made on first use, that owns its constraints and indexes every
 * constraint under all of its targets.
 */
#include "cdb/cdb_constraints_mgr.h"

#include "cdb/cdb_atom_netlist.h"

CDB_CONSTRAINTS_MGR* CDB_CONSTRAINTS_MGR::get(CDB_ATOM_NETLIST* netlist) {
  if (!netlist->m_constraints) netlist->m_constraints = std::make_unique<CDB_CONSTRAINTS_MGR>();
  return netlist->m_constraints.get();
}

CDB_CONSTRAINT* CDB_CONSTRAINTS_MGR::add_constraint(int kind, const std::vector<CDB_CONSTRAINT_TARGET>& targets) {
  CDB_CONSTRAINT* constraint = m_constraints.emplace_back(new CDB_CONSTRAINT(kind)).get();
  for (const CDB_CONSTRAINT_TARGET& target : targets) {
    constraint->m_targets.insert(target);
    // Duplicate targets collapse in both sets, so each target-constraint pair is indexed once.
    m_target_to_constraints[target].insert(constraint);
  }
  return constraint;
}
