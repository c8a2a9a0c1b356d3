/*
 * Checks that the constraints manager keeps one instance per netlist and indexes each constraint
 * under every one of its targets, then takes a target out by hand from both the constraint and the
 * index.
 */
#include <gtest/gtest.h>

#include "cdb/cdb_atom_netlist.h"
#include "cdb/cdb_constraints_mgr.h"

namespace {

TEST(CdbConstraintsMgr, IndexesEachConstraintUnderEveryTarget) {
  CDB_ATOM_NETLIST nl, other;
  CDB_ATOM_NODE* reg = nl.create_node(CDB_ATOM_FF, "r");
  CDB_ATOM_NODE* lut = nl.create_node(CDB_ATOM_LCELL_COMB, "l");
  CDB_ATOM_ITERM* d = reg->create_input_term(DB_DATA_IN);
  CDB_ATOM_OTERM* out = lut->create_output_term(DB_COMB_OUT);
  CDB_CONSTRAINTS_MGR* mgr = CDB_CONSTRAINTS_MGR::get(&nl);
  EXPECT_EQ(CDB_CONSTRAINTS_MGR::get(&nl), mgr);
  EXPECT_NE(CDB_CONSTRAINTS_MGR::get(&other), mgr);

  using T = CDB_CONSTRAINT_TARGET;
  CDB_CONSTRAINT* pair = mgr->add_constraint(1, {T::of(reg), T::of(out)});
  CDB_CONSTRAINT* pin = mgr->add_constraint(2, {T::of(d), T::of(reg)});
  EXPECT_EQ(T::of(d).m_kind, 4);
  EXPECT_EQ(pair->get_targets().size(), 2u);
  EXPECT_EQ(mgr->m_target_to_constraints.at(T::of(reg)), (std::set<CDB_CONSTRAINT*>{pair, pin}));
  EXPECT_EQ(mgr->m_target_to_constraints.at(T::of(out)), std::set<CDB_CONSTRAINT*>{pair});
  EXPECT_EQ(mgr->m_target_to_constraints.count(T::of(lut)), 0u);

  // Taking a target out, as the removal of a discarded atom does.
  for (CDB_CONSTRAINT* c : std::set<CDB_CONSTRAINT*>(mgr->m_target_to_constraints.at(T::of(reg)))) {
    // The loop walks a copy of the indexed set, because the erase below removes entries from the
    // original set while it is being walked.
    EXPECT_EQ(c->get_targets().erase(T::of(reg)), 1u);
    EXPECT_EQ(mgr->m_target_to_constraints.find(T::of(reg))->second.erase(c), 1u);
  }
  // The target's key stays in the map with an empty set; only its constraints leave it.
  EXPECT_TRUE(mgr->m_target_to_constraints.at(T::of(reg)).empty());
  EXPECT_EQ(pin->get_targets(), std::set<T>{T::of(d)});
}

}  // namespace
