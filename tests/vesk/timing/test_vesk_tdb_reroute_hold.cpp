// Hold slacks around a reroute on the routed slot design: x drives the
// register on the LAB-line slot, which drives y0, y1 (one pin) and y2; y0
// feeds `hy`, whose clock edge a case makes late.
#include <gtest/gtest.h>

#include "vcm/vcm_util.h"
#include "vesk_routed_fixture.h"

namespace {
class RerouteHoldTest : public VESK_ROUTED_TEST {
 protected:
  void extend() override { hy = reg(b, "hy", s.y0, s.clk, 2, 2, 13); }
  // `hy`'s clock edge `late` ps later: the path through the slot register
  // then fails hold.
  void make_late(int late) {
    api->set_clock_edge_delay(hy, api->get_clock_edge_delay(hy) + late, false);
    sta_full_update_timing(true);
  }
  CDB_ATOM_NODE* hy = nullptr;
  const CDB_ATOM_OTERM* x_out() const { return s.x->get_single_oterm(); }
  const CDB_ATOM_OTERM* slot_out() const { return s.onslot->get_single_oterm(); }
};

TEST_F(RerouteHoldTest, PositiveSlacksGiveZeroAndAViolationItsValue) {
  ASSERT_GT(hold_of(x_out()), 0);
  ASSERT_GT(hold_of(slot_out()), 0);
  EXPECT_EQ(api->worst_reroute_hold_slack(x_out(), true), 0);
  EXPECT_EQ(api->get_atom_worst_reroute_hold_slack(s.onslot, true), 0);

  make_late(5000);
  const int violation = hold_of(slot_out());
  ASSERT_LT(violation, 0);
  ASSERT_GT(hold_of(x_out()), 0);
  // x's forest holds the slot register's data input and the loads behind
  // it: their source, the slot register, is counted.
  EXPECT_EQ(api->worst_reroute_hold_slack(x_out(), true), violation);
  // The slot register's own net reaches only its loads: its own slack.
  EXPECT_EQ(api->worst_reroute_hold_slack(slot_out(), true), violation);
  // Through its output and through the source of its data input; the clock input is not asked.
  EXPECT_EQ(api->get_atom_worst_reroute_hold_slack(s.onslot, true), violation);
  EXPECT_EQ(api->get_atom_worst_reroute_hold_slack(s.y0, true), violation);
}

TEST_F(RerouteHoldTest, AtomsWithNothingToRerouteMeasureNothing) {
  CDB_ATOM_NODE* loose = design->netlist()->create_node(CDB_ATOM_LCELL_COMB, "loose");
  loose->create_output_term(DB_COMB_OUT);
  loose->create_input_term(DB_DATAA);
  EXPECT_EQ(api->get_atom_worst_reroute_hold_slack(loose, true), 0x7fffffff);
}

TEST_F(RerouteHoldTest, ALoadLeftWithoutASourceIsSkipped) {
  make_late(5000);
  const int violation = hold_of(slot_out());
  // y0 still hangs in the routing, but no longer has a driver in the netlist.
  design->netlist()->disconnect(in(s.y0, 0));
  bool in_forest = false;
  const auto forest = VCM_UTIL::get_iterm_forest_for_reroute(x_out());
  forest.for_each_preorder([&](int id) { in_forest |= forest.node(id).value == in(s.y0, 0); });
  ASSERT_TRUE(in_forest);
  EXPECT_EQ(api->worst_reroute_hold_slack(x_out(), true), violation);
}
}  // namespace
