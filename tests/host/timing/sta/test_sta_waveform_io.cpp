// One clock of 1000 ps falling at 400, a rising and a falling register, an
// input with an input delay and two outputs with output delays, one corner;
// every value computed by hand in the comments.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "host_test/host_test.h"
#include "sta/sta.h"
#include "sta/sta_analysis.h"
#include "sta_test_graph.h"

namespace {

class StaWaveformIo : public ::testing::Test {
 protected:
  void SetUp() override {
    host_test::reset_process();
    clk = g.source("clk");
    const int k = tdb.add_clock("clk", 1000, clk);
    tdb.set_clock_waveform(k, 0, 400);
    r1 = g.reg("r1");
    r2 = g.reg("r2", true);
    g.ic(clk, r1.clk, 100, 80);
    g.ic(clk, r2.clk, 100, 80);
    in = g.source("in");
    tdb.set_input_delay(in, {k, 100});
    lut_in = g.pin("lut.in");
    lut_out = g.source("lut.out");
    g.ic(in, lut_in, 200, 160);
    g.arc(lut_in, lut_out, TDB_EDGE_TYPE_CELL, 100, 80);
    g.ic(lut_out, r1.d, 50, 40);
    g.ic(r1.q, r2.d, 300, 240);
    out = g.pin("out");
    out2 = g.pin("out2");
    tdb.set_output_delay(out, {k, 150});
    tdb.set_output_delay(out2, {k, 150});
    g.ic(r2.q, out, 200, 160);
    g.ic(in, out2, 500, 400);
    sta_set_current_netlist(&tdb);
  }
  void TearDown() override { host_test::reset_process(); }

  STA_TEST_GRAPH g{1};
  TDB_NETLIST& tdb = g.tdb;
  TDB_NODE *clk, *in, *lut_in, *lut_out, *out, *out2;
  STA_TEST_REG r1, r2;
};

int hold(TDB_NODE* node) { return sta_get_node_worst_hold_slack(node, true); }

TEST_F(StaWaveformIo, HalfCyclesInputsAndOutputs) {
  sta_full_update_timing(false);
  // Arrivals (max/min): in 100/100 (rise + input delay), lut.in 300/260,
  // lut.out 400/340, r1.d 450/380; r1 captures at 100/80, r2 at the fall
  // 400 + 100 / 400 + 80; r1.q 150/120, r2.d 450/360, r2.q 550/520,
  // out 750/680, out2 600/500. Outputs are required at rise - 150.
  const struct {
    TDB_NODE* node;
    int setup, hold;
  } cases[] = {
      // Into r1 from the input: 100 + 1000 - (450 + 30); 380 - 20 - 80.
      {r1.keeper, 620, 280},
      // The same at ordinary nodes: required 1000 + 100 - 30 - 50 = 1020 and
      // (hold) 80 + 20 - 40 = 60 at lut.out; 1020 - 100 and 60 - 80 before the arc.
      {lut_out, 620, 280},
      {lut_in, 620, 280},
      // The input also feeds out2 (below): the worse of both paths.
      {in, 250, 280},
      // r1 -> r2 is a half cycle: launched at 0, captured by the fall at 500;
      // hold against the fall before: 360 - 20 - (480 - 1000).
      {r2.keeper, 20, 860},
      {r1.q, 20, 860},
      // r2 -> out: launched by the fall, captured by the next rise, 1000 - 150 - 750;
      // hold 680 - (0 - 150).
      {out, 100, 830},
      {r2.q, 100, 830},
      // in -> out2 over a whole cycle: 1000 - 150 - 600; 500 + 150.
      {out2, 250, 650},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.node->get_string_name());
    EXPECT_EQ(setup(c.node), c.setup);
    EXPECT_EQ(hold(c.node), c.hold);
  }
  // Outputs are endpoints: the WNS is r2's, the endpoints list them last.
  EXPECT_EQ(sta_get_wns_map(), (STA_WNS_MAP{{{0, 0, 0, 0}, {0, 20, 0}}}));
  const std::vector<TDB_NODE*> endpoints = {clk, r1.keeper, r2.keeper, out, out2};
  EXPECT_EQ(sta_get_timing_endpoints(), endpoints);
}

TEST_F(StaWaveformIo, DefaultWaveformFallsAtHalfThePeriod) {
  STA_TEST_GRAPH h{1};
  TDB_NODE* source = h.source("clk");
  h.tdb.add_clock("clk", 1000, source);
  const STA_TEST_REG a = h.reg("a"), b = h.reg("b", true);
  h.ic(source, a.clk, 0, 0);
  h.ic(source, b.clk, 0, 0);
  h.ic(a.q, b.d, 300, 240);
  sta_set_current_netlist(&h.tdb);
  sta_full_update_timing(false);
  // 500 - (50 + 300 + 30).
  EXPECT_EQ(setup(b.keeper), 120);
}

TEST_F(StaWaveformIo, FallingRegisterLaunchesWithTheFallDelayOfItsClockEdge) {
  TDB_EDGE* edge = r2.keeper->begin_clock_edges();
  edge->set_4_delays({0, 0, 60, 50}, 0);
  sta_full_update_timing(false);
  // r2 now clocks at 560/530: its capture gains 60 and its launch loses 60.
  EXPECT_EQ(setup(r2.keeper), 80);
  EXPECT_EQ(setup(out), 40);
  EXPECT_EQ(hold(out), 830 + 50);
}

TEST_F(StaWaveformIo, GatedClockTakesItsLatencyFromTheSourceOnly) {
  // A gate on r3's clock: the clock through one input (100 + 100), an enable
  // from r1 through the other (150 + 500 + 100) that must not become latency.
  TDB_NODE* gate_clk = g.pin("gate.clk");
  TDB_NODE* gate_en = g.pin("gate.en");
  TDB_NODE* gate_out = g.source("gate.out");
  g.ic(clk, gate_clk, 100, 80);
  g.ic(r1.q, gate_en, 500, 400);
  g.arc(gate_clk, gate_out, TDB_EDGE_TYPE_CELL, 100, 80);
  g.arc(gate_en, gate_out, TDB_EDGE_TYPE_CELL, 100, 80);
  const STA_TEST_REG r3 = g.reg("r3");
  g.ic(gate_out, r3.clk, 0, 0);
  g.ic(r1.q, r3.d, 300, 240);
  sta_full_update_timing(false);
  // 200 + 1000 - (150 + 300 + 30).
  EXPECT_EQ(setup(r3.keeper), 720);
  EXPECT_TRUE(sta_is_node_in_clock_network(gate_out));
  // The enable ends in the clock network: no timed path.
  EXPECT_EQ(setup(gate_en), TDB_NOTHING_MEASURED);
  EXPECT_TRUE(sta_incr_check_slack());
}

TEST_F(StaWaveformIo, IncrementalUpdatesFollowTheNewRules) {
  sta_full_update_timing(false);
  TDB_EDGE* edge = r2.keeper->begin_clock_edges();
  edge->set_sense(0);  // r2 now clocks on the rising edge
  sta_increm_update_timing();
  EXPECT_TRUE(sta_incr_check_slack());
  // 100 + 1000 - (450 + 30).
  EXPECT_EQ(setup(r2.keeper), 620);
  tdb.set_clock_waveform(0, 100, 700);
  sta_increm_update_timing();
  EXPECT_TRUE(sta_incr_check_slack());
  // Every time moves by 100 except the input's and output's delays: r1 from
  // the input 200 + 1000 - (550 + 30).
  EXPECT_EQ(setup(r1.keeper), 620);
}

TEST(StaEvents, ANodeKeepsOnlyTheClocksThatReachIt) {
  // Forty clocks, one register each, and one more register on clock 0 fed by
  // the first: each node holds the events of its own clock only.
  host_test::reset_process();
  STA_TEST_GRAPH g(2);
  std::vector<STA_TEST_REG> regs;
  for (int k = 0; k < 40; ++k) {
    const std::string name = fmt::format("clk{}", k);
    TDB_NODE* source = g.source(name);
    g.tdb.add_clock(name, 1000, source);
    regs.push_back(g.reg(fmt::format("r{}", k)));
    g.ic(source, regs.back().clk, 0, 0);
  }
  const STA_TEST_REG last = g.reg("last");
  g.ic(g.tdb.get_node(g.tdb.clocks()[0].source_id), last.clk, 0, 0);
  g.ic(regs[0].q, last.d, 100, 80);
  sta_set_current_netlist(&g.tdb);
  sta_full_update_timing(true);
  const STA_ANALYSIS& analysis = STA_ANALYSIS::of(&g.tdb);
  // The clock pin: the rising and falling events of its clock; the data pin:
  // the rising launch; its required time: the rising capture.
  EXPECT_EQ(analysis.arrivals(regs[7].clk->get_id()).size(), 2u);
  EXPECT_EQ(analysis.arrivals(last.d->get_id()).size(), 1u);
  EXPECT_EQ(analysis.arrivals(last.d->get_id()).front().tag, sta_tag(0, 0));
  EXPECT_EQ(analysis.required(regs[0].q->get_id()).size(), 1u);
  EXPECT_TRUE(analysis.required(regs[7].q->get_id()).empty());
  // 1000 - (50 + 100 + 30).
  EXPECT_EQ(analysis.node_slacks(*last.keeper, 0).setup, 820);
  host_test::reset_process();
}

}  // namespace
