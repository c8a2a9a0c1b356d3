/*
 * Checks that routing and static timing agree on interconnect delays. build_pipeline places a
 * clocked chain (in, r0, a, c, r1, out) over LABs in columns 1, 2 and 4 and pads in columns 0 and
 * 6, and returns its input terminals. The first test creates the timing netlist before routing,
 * records the estimated delays, routes and expects them unchanged. The second adds crowding nets
 * on a narrower device so that some routes detour. It then checks that rebuilding the timing
 * netlist, or re-annotating one edge, brings back the routed delays and not the estimates.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "cdb/cdb_atom_node.h"
#include "pti/pti_delay_annotator.h"
#include "route_fixture.h"
#include "sta/sta.h"
#include "tdb/tdb_edge.h"

namespace {

// A pipeline across three LABs and the I/O: nothing competes for wires.
struct PIPELINE {
  // Seven sinks in a fixed order: r0's data, a's two inputs, c's two, r1's data, then the output
  // pad's input. Tests index into this order, so p.sinks[0] is r0's data input and its node is r0.
  std::vector<CDB_ATOM_ITERM*> sinks;
};

PIPELINE build_pipeline(DESIGN_BUILDER& b) {
  CDB_ATOM_OTERM* clk = b.clock("clk", 1500);
  b.place_pad(clk->get_my_node(), 0, 0, 0);
  CDB_ATOM_NODE* in = b.input("in");
  b.place_pad(in, 0, 2, 1);
  CDB_ATOM_NODE* r0 = b.reg("r0", in, clk);
  b.place(r0, 1, 2, 1);
  CDB_ATOM_NODE* a = b.lut("a", {r0, in}, 0x6);
  b.place(a, 2, 0, 3);
  CDB_ATOM_NODE* c = b.lut("c", {a, r0}, 0x8);
  b.place(c, 4, 3, 6);
  CDB_ATOM_NODE* r1 = b.reg("r1", c, clk);
  b.place(r1, 4, 3, 13);
  CDB_ATOM_NODE* out = b.output("out", r1);
  b.place_pad(out, 6, 1, 2);
  // The order here must match the one PIPELINE documents: callers recover r0 through sinks[0].
  return {{r0->get_input_term_by_type(DB_DATA_IN), a->get_input_term_by_type(DB_DATAA),
           a->get_input_term_by_type(DB_DATAB), c->get_input_term_by_type(DB_DATAA),
           c->get_input_term_by_type(DB_DATAB), r1->get_input_term_by_type(DB_DATA_IN),
           out->get_input_term_by_type(DB_DATA_IN)}};
}

TEST_F(RouteTest, UncongestedRoutesKeepTheEstimatesAndTheTiming) {
  DESIGN_BUILDER b(route_fixture_description());
  const PIPELINE p = build_pipeline(b);
  HOST_DESIGN* design = b.make_current();
  // The timing netlist must exist before routing so that the pre-route estimates can be read for
  // comparison.
  tdc_create_timing_netlist(*design);
  const STA_WNS_MAP before = sta_get_wns_map();
  std::vector<TDB_4_DELAYS> estimated;
  // Delays are gathered per sink, then per corner. The loop at 300 uses the same nesting, so the
  // two vectors compare element by element.
  for (CDB_ATOM_ITERM* sink : p.sinks)
    for (int corner = 0; corner < tdb()->get_num_corners(); ++corner)
      estimated.push_back(tdb()->get_ic_edge_to_iterm(sink)->get_4_delays(corner));
  const ROUTE_REPORT report = route_design(*design);
  ASSERT_TRUE(report.routed) << report.error;
  // Critical nets may share a wire in the first iteration; negotiation
  // separates them onto tracks of the same delay.
  EXPECT_EQ(report.overused.back(), 0);
  // A ratio of exactly 1.0 goes with the element-wise equality checked below: no connection got
  // slower or faster than its estimate.
  EXPECT_DOUBLE_EQ(report.mean_delay_ratio, 1.0);
  std::vector<TDB_4_DELAYS> routed;
  for (CDB_ATOM_ITERM* sink : p.sinks) {
    // A hop of -1 would mean the sink has no routed hop recorded.
    EXPECT_NE(tdb()->get_re_hop_manager().get_re_hop_for_iterm(sink), -1);
    for (int corner = 0; corner < tdb()->get_num_corners(); ++corner)
      routed.push_back(tdb()->get_ic_edge_to_iterm(sink)->get_4_delays(corner));
  }
  EXPECT_EQ(routed, estimated);
  EXPECT_EQ(sta_get_wns_map(), before);
  EXPECT_TRUE(sta_incr_check_slack());
}

// After a contested routing, a rebuilt timing netlist and a re-annotated
// edge both take the routed delays, and incremental timing agrees with a
// full update.
TEST_F(RouteTest, RebuildsAndAnnotationsKeepTheRoutedDelays) {
  // The argument is the track count. With four tracks only two wires run east between the two
  // LABs, so the four crowd nets below must contend for them.
  DESIGN_BUILDER b(route_fixture_description(4));
  const PIPELINE p = build_pipeline(b);
  // Four nets from the LAB at (1, 2) to the LAB at (2, 2) on two wires east.
  CDB_ATOM_NODE* r0 = p.sinks[0]->get_my_node();
  std::vector<CDB_ATOM_ITERM*> crowd;
  for (int k = 0; k < 4; ++k) {
    CDB_ATOM_NODE* from = b.lut(fmt::format("j{}", k), {r0}, 0x1);
    // Slots 12, 18, 24 and 30 are used in both LABs, so each pair j{k}, k{k} faces across the
    // boundary at the same slot.
    b.place(from, 1, 2, 6 * (k + 2));
    CDB_ATOM_NODE* to = b.lut(fmt::format("k{}", k), {from}, 0x1);
    b.place(to, 2, 2, 6 * (k + 2));
    crowd.push_back(to->get_input_term_by_type(DB_DATAA));
  }
  HOST_DESIGN* design = b.make_current();
  const ROUTE_REPORT report = route_design(*design);
  ASSERT_TRUE(report.routed) << report.error;
  EXPECT_TRUE(sta_incr_check_slack());
  const STA_WNS_MAP routed = sta_get_wns_map();
  int detoured = 0;
  std::vector<int> delays;
  for (CDB_ATOM_ITERM* sink : crowd) {
    delays.push_back(edge_delay(sink));
    // The comparison adds 1 for each sink whose routed delay exceeds its estimate. A positive
    // total proves that negotiation forced at least one detour.
    detoured += edge_delay(sink) > estimate(sink);
  }
  EXPECT_GT(detoured, 0);
  // The rebuild runs after routing, so the edges must take the routed delays, and the worst-slack
  // map must match the one computed from them.
  tdc_create_timing_netlist(*design);
  for (size_t k = 0; k < crowd.size(); ++k) EXPECT_EQ(edge_delay(crowd[k]), delays[k]);
  EXPECT_EQ(sta_get_wns_map(), routed);
  TDB_EDGE* edge = tdb()->get_ic_edge_to_iterm(crowd[0]);
  // The corner-0 delays are overwritten with ones before the annotator runs. A matching result
  // therefore shows that annotation reads the routing, not the edge's previous value.
  edge->set_4_delays({1, 1, 1, 1}, 0);
  PTI_DELAY_ANNOTATOR(nullptr, false).annotate_iterm(crowd[0]);
  EXPECT_EQ(edge_delay(crowd[0]), delays[0]);
}

}  // namespace
