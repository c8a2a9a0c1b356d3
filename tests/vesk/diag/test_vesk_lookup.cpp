// Lookups by id and name: what they find, and null at the first missing link.
#include <gtest/gtest.h>

#include "cdb/cdb_atom_netlist.h"
#include "design/vesk_debug.h"
#include "dev/dev_device.h"
#include "diag/vesk_lookup.h"
#include "vesk_diag_fixture.h"
#include "zcu/cdb_db_entries.h"

namespace {

TEST(VeskLookup, AtomsAndTimingNodesById) {
  VESK_DIAG_FIXTURE f;
  EXPECT_EQ(vesk_get_chip_db()->get_atom_netlist(), f.design->netlist());
  EXPECT_EQ(vesk_get_atom_netlist(), f.design->netlist());
  // Atoms inside a black box are found by id too; an unknown id gives null.
  EXPECT_EQ(vesk_get_atom_by_id(f.l->get_id()), f.l);
  EXPECT_EQ(vesk_get_atom_by_id(f.inner->get_id()), f.inner);  // inside the black box
  EXPECT_EQ(vesk_get_atom_by_id(999999), nullptr);
  EXPECT_EQ(vesk_get_atom_id(f.r), f.r->get_id());
  EXPECT_EQ(vesk_get_die_info(), f.b.device()->get_die_info());

  TDB_NODE* node = f.tdb->get_tdb_node_from_iterm(f.l->get_input_term_by_type(DB_DATAA));
  EXPECT_EQ(vesk_get_tdb_node_by_id(node->get_id()), node);
  EXPECT_EQ(vesk_get_atom_by_tdb_node_id(node->get_id()), f.l);
  // Valid ids run from 0 to node count - 1, so both ends just outside give null.
  for (int id : {-1, f.tdb->get_node_count()}) {
    EXPECT_EQ(vesk_get_tdb_node_by_id(id), nullptr) << id;
    EXPECT_EQ(vesk_get_atom_by_tdb_node_id(id), nullptr) << id;
  }
  const int gone = node->get_id();
  // A deleted node's id no longer resolves.
  f.tdb->delete_node(node);
  EXPECT_EQ(vesk_get_tdb_node_by_id(gone), nullptr);
}

// Names compare without case and at full length.
TEST(VeskLookup, TerminalsByName) {
  VESK_DIAG_FIXTURE f;
  CDB_ATOM_ITERM* data_a = f.l->get_input_term_by_type(DB_DATAA);
  // Matching ignores case but uses the full name, so the prefix "DATA" and the empty name find
  // nothing.
  EXPECT_EQ(vesk_get_iterm_by_name(f.l, "dataa"), data_a);
  EXPECT_EQ(vesk_get_iterm_by_name(f.l, "DATAA"), data_a);
  EXPECT_EQ(vesk_get_iterm_by_name(f.l, "DATA"), nullptr);
  EXPECT_EQ(vesk_get_iterm_by_name(f.l, ""), nullptr);
  EXPECT_EQ(vesk_get_oterm_by_name(f.r, "out_10"), f.r->get_single_oterm());
  // An output named for an input port is not found.
  EXPECT_EQ(vesk_get_oterm_by_name(f.r, "IN_20"), nullptr);
  CDB_ATOM_ITERM* inner_a = f.inner->get_input_term_by_type(DB_DATAA);
  // With the hierarchy the name carries the black box's path; without it, the port name alone.
  EXPECT_EQ(vesk_iterm_full_name(inner_a, true), "box|inner|DATAA");
  EXPECT_EQ(vesk_iterm_full_name(inner_a, false), "DATAA");
}

TEST(VeskLookup, NothingWithoutADesign) {
  // After a process reset there is no design, and every lookup returns null.
  VESK_PROCESS_RESET reset;
  EXPECT_EQ(vesk_get_chip_db(), nullptr);
  EXPECT_EQ(vesk_get_atom_netlist(), nullptr);
  EXPECT_EQ(vesk_get_atom_by_id(0), nullptr);
  EXPECT_EQ(vesk_get_tdb_node_by_id(0), nullptr);
  EXPECT_EQ(vesk_get_die_info(), nullptr);
}

}  // namespace
