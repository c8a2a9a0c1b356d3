/*
 * Tests the accessories object from tdc_get_accessories on small atom netlists built by
 * TDC_FIXTURE: a retiming utility that skews a register's clock edge while it lives and restores
 * it once finished, full-update preparation that follows tainted and deleted atoms, and queries on
 * register pairs, node and edge flags and Tcl commands. The accessories, the taint manager and the
 * analyser are reached through process-wide getters, so every test resets the process before and
 * after.
 */
#include <gtest/gtest.h>

#include "host_test/host_test.h"
#include "sta/sta.h"
#include "tdc/tdc_taint.h"
#include "tdc_fixture.h"

namespace {

class TdcAccessories : public ::testing::Test {
 protected:
  void SetUp() override { host_test::reset_process(); }
  void TearDown() override { host_test::reset_process(); }
  // Finds the register's cell by atom id and returns the clock edge of its first keeper, the edge
  // whose delays set that register's clock arrival.
  TDB_EDGE* clock_edge(TDB_NETLIST* tdb, CDB_ATOM_NODE* reg) {
    const TDB_NETLIST_CELL* cell = tdb->get_cell_from_atom_id(static_cast<int>(reg->get_id()));
    return tdb->get_node(cell->keeper_ids()[0])->begin_clock_edges();
  }
  TDC_FIXTURE f;
};

TEST_F(TdcAccessories, RetimingUtilitySkewsTheRegisterBetweenALongAndAShortPath) {
  CDB_ATOM_NODE* r1 = f.reg("r1", 0, 0);
  CDB_ATOM_NODE* l = f.lut("l", 9, 9, 1);
  CDB_ATOM_NODE* r2 = f.reg("r2", 0, 0);
  CDB_ATOM_NODE* r3 = f.reg("r3", 0, 0);
  f.connect(r1, f.in(l, 0));
  f.connect(l, f.d(r2));
  f.connect(r2, f.d(r3));
  TDB_NETLIST* tdb = f.build();
  TDC_ACCESSORIES* acc = tdc_get_accessories();
  ASSERT_EQ(acc->get_rtm_utility(), nullptr);
  TDC_RTM_UTILITY* rtm = acc->create_rtm_utility();
  // Element 1 of the first map entry is the setup WNS, compared after the skew and after the
  // restore.
  const int wns_before = sta_get_wns_map().begin()->second[1];
  const TDB_4_DELAYS original = clock_edge(tdb, r2)->get_4_delays(0);
  TDC_RTM_SETTINGS settings = rtm->get_settings();
  settings.dont_model_sp = true;
  // Applying the settings skews the registers; only r2, between the long LUT path and the short
  // path to r3, changes.
  rtm->set_settings(settings);
  // r2: input slack -1385, output slack 750: half the difference, 1067.
  EXPECT_EQ(clock_edge(tdb, r2)->get_4_delays(0).max_rise, original.max_rise + 1067);
  // (750 + 1385) / 2 is 1067.5, and the added skew is 1067; r1 and r3 keep their original edges.
  EXPECT_EQ(clock_edge(tdb, r1)->get_4_delays(0), original);
  EXPECT_EQ(clock_edge(tdb, r3)->get_4_delays(0), original);
  EXPECT_GT(sta_get_wns_map().begin()->second[1], wns_before);
  // Finishing and deleting the utility restore r2's edge and, with it, the WNS.
  rtm->finish(true, 0);
  acc->delete_rtm_utility();
  EXPECT_EQ(clock_edge(tdb, r2)->get_4_delays(0), original);
  EXPECT_EQ(sta_get_wns_map().begin()->second[1], wns_before);
}

TEST_F(TdcAccessories, PrepareFullUpdateFollowsTheTaintedAtoms) {
  CDB_ATOM_NODE* r1 = f.reg("r1", 0, 0);
  CDB_ATOM_NODE* r2 = f.reg("r2", 1, 0);
  TDB_NETLIST* tdb = f.build();
  f.connect(r1, f.d(r2));
  CDB_ATOM_NODE* added = f.lut("added", 2, 0, 1);
  // The connection into r2 and the new LUT come after build; preparing the update brings in both
  // and empties the taint list.
  tdc_get_atom_netlist_taint_manager()->indicate_that_atom_netlist_is_modified(r2->get_id());
  tdc_get_accessories()->prepare_full_update();
  EXPECT_NE(tdb->get_ic_edge_to_iterm(f.d(r2)), nullptr);
  EXPECT_NE(tdb->get_cell_from_atom_id(static_cast<int>(added->get_id())), nullptr);
  EXPECT_TRUE(tdc_get_atom_netlist_taint_manager()->tainted_atom_ids().empty());
  // Once r1 is deleted, the next preparation drops its cell, and the full update then leaves no
  // entry in the WNS map.
  f.netlist.delete_atom_now(r1);
  tdc_get_accessories()->prepare_full_update();
  EXPECT_EQ(tdb->get_cell_from_atom_id(static_cast<int>(r1->get_id())), nullptr);
  tdb->verify();
  sta_full_update_timing(false);
  EXPECT_TRUE(sta_get_wns_map().empty());
}

TEST_F(TdcAccessories, RegisterPairsNodeMarksAndCommands) {
  CDB_ATOM_NODE* r1 = f.reg("r1", 0, 0);
  CDB_ATOM_NODE* r2 = f.reg("r2", 0, 0);
  TDB_NETLIST* tdb = f.build();
  TDC_ACCESSORIES* acc = tdc_get_accessories();
  TDB_NODE* q1 = tdb->get_tdb_node_from_oterm(TDC_FIXTURE::out(r1));
  TDB_NODE* q2 = tdb->get_tdb_node_from_oterm(TDC_FIXTURE::out(r2));
  EXPECT_TRUE(acc->are_registers_compatible(q1, q2));
  // A clock sense of 1 on r2 against 0 on r1 makes the pair incompatible.
  clock_edge(tdb, r2)->set_sense(1);
  EXPECT_FALSE(acc->are_registers_compatible(q1, q2));
  EXPECT_FALSE(acc->node_has_dont_touch_flag(q1));
  q1->set_flags(q1->get_flags() | tdb_node_flag::DONT_TOUCH_B);
  EXPECT_TRUE(acc->node_has_dont_touch_flag(q1));
  TDB_EDGE* edge = clock_edge(tdb, r1);
  EXPECT_TRUE(acc->is_edge_timing_modelled(edge));
  // The SPECIAL_0 flag makes the clock edge count as not modelled.
  edge->set_flags(edge->get_flags() | tdb_edge_flag::SPECIAL_0);
  EXPECT_FALSE(acc->is_edge_timing_modelled(edge));
  // The report command returns true and the set_false_path command returns false.
  EXPECT_TRUE(acc->run_tcl_command("report_timing -npaths 1"));
  EXPECT_FALSE(acc->run_tcl_command("set_false_path -from a"));
}

}  // namespace
