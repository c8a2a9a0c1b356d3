// Implement and restore re-time what changed: a touched atom keeps its
// timing cell and connections while their shape and drivers stay, a cell of
// a new shape is built anew, a restore to the last implement's start takes
// the results from before it back, and the result always equals a full
// update.
#include <gtest/gtest.h>

#include "sta/sta_analysis.h"
#include "vcm_fixture.h"

namespace {

// The ids of an atom's timing nodes: inputs, outputs, buried.
std::vector<int> cell_ids(const CDB_ATOM_NODE* atom) {
  const TDB_NETLIST_CELL* cell = tdc_get_accessories()->get_tdb_netlist()->get_cell_from_atom_id(int(atom->get_id()));
  if (!cell) return {};
  std::vector<int> ids = cell->input_ids();
  ids.insert(ids.end(), cell->output_ids().begin(), cell->output_ids().end());
  ids.insert(ids.end(), cell->buried_ids().begin(), cell->buried_ids().end());
  return ids;
}

int ic_edge_id(const CDB_ATOM_ITERM* iterm) { return tdc_get_accessories()->get_tdb_netlist()->get_ic_edge_to_iterm(iterm)->get_id(); }

TEST_F(VcmTest, TouchedAtomsKeepTheirTimingCellsWhileTheirShapeStays) {
  DESIGN_BUILDER b(route_fixture_description());
  PIPE p;
  HOST_DESIGN* design = route_pipe(b, p);
  const STATE first = state(*design);
  const std::vector<int> a_ids = cell_ids(p.a), r0_ids = cell_ids(p.r0);
  const int load_edge = ic_edge_id(in(p.loads[1], 0));
  VCM vcm(3, true, design->fitcc_env());
  sta_incr_track_changed_flops(true, false);
  sta_incr_reset_changed_flops();

  // A NAND mask and a power-up: nodes and connections stay, the arcs take
  // the new senses.
  vcm.set_lutmask(p.a, CDB_LUTMASK(2, 0xE));
  vcm.set_powers_up(p.r0, true);
  ASSERT_EQ(vcm.implement(nullptr).status, VCM_STATUS_SUCCESS);
  EXPECT_EQ(cell_ids(p.a), a_ids);
  EXPECT_EQ(cell_ids(p.r0), r0_ids);
  EXPECT_EQ(ic_edge_id(in(p.loads[1], 0)), load_edge);
  for (int k = 0; k < 2; ++k)
    for (const TDB_EDGE* arc : tdb()->get_tdb_node_from_iterm(in(p.a, k))->fanout_edges())
      EXPECT_EQ(arc->get_sense(), TDB_EDGE_SENSE_NEGATIVE) << k;
  // A touched register counts as changed, as a rebuilt one would.
  EXPECT_EQ(sta_incr_get_changed_flops()->count(int(p.r0->get_id())), 1u);
  EXPECT_TRUE(sta_incr_check_slack());

  // A new input gives a's cell another shape: it is built anew, with the
  // new connection.
  VCM_CONNECTION extra;
  extra.set_source(p.r1->get_single_oterm());
  extra.set_dest(p.a, DB_DATAC, 0);
  CDB_ATOM_ITERM* added = vcm.connect(extra);
  vcm.set_lutmask(p.a, CDB_LUTMASK(3, 0x96));
  ASSERT_EQ(vcm.implement(nullptr).status, VCM_STATUS_SUCCESS);
  EXPECT_NE(cell_ids(p.a), a_ids);
  EXPECT_EQ(cell_ids(p.a).size(), a_ids.size() + 1);
  EXPECT_EQ(tdb()->get_ic_edge_to_iterm(added)->get_src_node(), tdb()->get_tdb_node_from_oterm(p.r1->get_single_oterm()));
  EXPECT_TRUE(sta_incr_check_slack());

  // A load moved to another driver: its edge comes from there and the old
  // driver's stays only towards its remaining loads.
  vcm.connect(VCM_CONNECTION(p.a->get_single_oterm(), in(p.loads[1], 0)));
  ASSERT_EQ(vcm.implement(nullptr).status, VCM_STATUS_SUCCESS);
  EXPECT_EQ(tdb()->get_ic_edge_to_iterm(in(p.loads[1], 0))->get_src_node(),
            tdb()->get_tdb_node_from_oterm(p.a->get_single_oterm()));
  for (const TDB_EDGE* e : tdb()->get_tdb_node_from_oterm(p.r0->get_single_oterm())->fanout_edges())
    EXPECT_NE(e->get_dst_node()->get_iterm(), in(p.loads[1], 0));
  EXPECT_TRUE(sta_incr_check_slack());

  vcm.restore_checkpoint(0);
  expect_state(*design, first);
  EXPECT_EQ(cell_ids(p.r0), r0_ids);
  EXPECT_TRUE(sta_incr_check_slack());
  tdb()->verify();
}

// The restore to the checkpoint the last implement started from takes the
// analysis's results back; one further back re-times. Either way the timing
// and the changed registers are those a re-timing gives.
TEST_F(VcmTest, RestoredCheckpointsLeaveTheTimingOfAFullUpdate) {
  DESIGN_BUILDER b(route_fixture_description());
  PIPE p;
  HOST_DESIGN* design = route_pipe(b, p);
  const STATE first = state(*design);
  VCM vcm(3, true, design->fitcc_env());
  sta_incr_track_changed_flops(true, false);
  vcm.set_atom_parameter(p.r1, 72, 3);
  ASSERT_EQ(vcm.implement(nullptr).status, VCM_STATUS_SUCCESS);
  const STATE r1_delayed = state(*design);
  // r0 launches later: r1's slack moves, and back at the restore.
  vcm.set_atom_parameter(p.r0, 72, 2);
  ASSERT_EQ(vcm.implement(nullptr).status, VCM_STATUS_SUCCESS);
  EXPECT_TRUE(sta_incr_check_slack());

  STA_ANALYSIS& analysis = STA_ANALYSIS::of(tdb());
  EXPECT_TRUE(analysis.mark_open());
  const std::vector<STA_SLACKS> before = analysis.keeper_slacks();
  sta_incr_reset_changed_flops();
  vcm.restore_checkpoint(1);
  EXPECT_FALSE(analysis.mark_open());
  expect_state(*design, r1_delayed);
  EXPECT_TRUE(sta_incr_check_slack());
  // The touched register, and every register whose slack moved back.
  std::map<int, CDB_ATOM_NODE*> moved_back{{int(p.r0->get_id()), p.r0}};
  for (int id = 0; id < static_cast<int>(before.size()); ++id)
    if (const TDB_NODE* node = tdb()->get_node(id); node && node->is_keeper() && before[id] != analysis.keeper_slacks()[id])
      moved_back[node->get_cell_atom_id()] = node->get_atom();
  EXPECT_EQ(moved_back.count(int(p.r1->get_id())), 1u);
  EXPECT_EQ(*sta_incr_get_changed_flops(), moved_back);

  vcm.set_lutmask(p.a, CDB_LUTMASK(2, 0xE));
  ASSERT_EQ(vcm.implement(nullptr).status, VCM_STATUS_SUCCESS);
  vcm.restore_checkpoint(0);
  expect_state(*design, first);
  EXPECT_TRUE(sta_incr_check_slack());
  tdb()->verify();
}

}  // namespace
