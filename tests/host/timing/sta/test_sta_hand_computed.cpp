// Three registers on two clocks (1000 ps and 800 ps) at two corners, against
// slacks computed by hand (see the comments at each expectation).
#include <gtest/gtest.h>

#include "host_test/host_test.h"
#include "sta/sta.h"
#include "sta_test_graph.h"
#include "sta/sta_test_hooks.h"
#include "tdb/tdb_netlist.h"

namespace {

// Fixture with clkA driving r1 and r2 and clkB driving r3. The paths are r1 through the LUT into
// r2, r2 back into r1, r1 across into r3, and r3 looping into itself. Delays are set for the slow
// corner, and the fast corner takes 0.6 of each through STA_TEST_GRAPH::set.
class StaHandComputed : public ::testing::Test {
 protected:
  void SetUp() override {
    host_test::reset_process();
    sa = g.source("clkA");
    sb = g.source("clkB");
    // The domain keys {0,0,0,0} and {1,1,1,1} used below belong to clkA and clkB, in the order the
    // clocks are added here.
    clk_a = tdb.add_clock("clkA", 1000, sa);
    clk_b = tdb.add_clock("clkB", 800, sb);
    r1 = g.reg("r1");
    r2 = g.reg("r2");
    r3 = g.reg("r3");
    // These clock-pin delays count on both the launch and the capture side, so r1 sees 100, r2
    // sees 150 and r3 sees 50 (60, 90 and 30 at the fast corner).
    g.ic(sa, r1.clk, 100, 80);
    g.ic(sa, r2.clk, 150, 120);
    g.ic(sb, r3.clk, 50, 40);
    lut_in = g.pin("lut.in");
    lut_out = g.source("lut.out");
    g.ic(r1.q, lut_in, 200, 160);
    g.arc(lut_in, lut_out, TDB_EDGE_TYPE_CELL, 100, 80);
    g.ic(lut_out, r2.d, 300, 240);
    // The edge is kept so that a test can inflate it; it runs from a clkA register into a clkB
    // register.
    cross = g.ic(r1.q, r3.d, 100, 80);
    g.ic(r2.q, r1.d, 400, 320);
    // An 800 ps loop on an 800 ps clock makes this the only failing path, which gives the -80 that
    // the tests expect.
    g.ic(r3.q, r3.d, 800, 640);
    sta_set_current_netlist(&tdb);
  }
  void TearDown() override { host_test::reset_process(); }

  // Takes the smallest setup value (index 1) over every domain in the node's map. It starts from
  // TDB_NOTHING_MEASURED, so a node with no domain returns that sentinel.
  static int setup(TDB_NODE* n) {
    int worst = TDB_NOTHING_MEASURED;
    for (const auto& [key, values] : sta_get_node_wns_map(n, true)) worst = std::min(worst, values[1]);
    return worst;
  }

  // Two corners. g is declared before tdb, so the reference binds to an already constructed
  // netlist.
  STA_TEST_GRAPH g{2};
  TDB_NETLIST& tdb = g.tdb;
  TDB_NODE *sa, *sb, *lut_in, *lut_out;
  TDB_EDGE* cross;
  int clk_a, clk_b;
  STA_TEST_REG r1, r2, r3;
};

// Passing false times only the current (slow) corner.
TEST_F(StaHandComputed, SlowCornerOnly) {
  sta_full_update_timing(false);
  // r2: launch 100 + tco 50 + 200 + 100 + 300 + tsu 30 = 780 against 1000 + 150.
  EXPECT_EQ(setup(r2.keeper), 370);
  // r1: 150 + 50 + 400 + 30 = 630 against 1000 + 100.
  EXPECT_EQ(setup(r1.keeper), 470);
  // r3: 50 + 50 + 800 + 30 = 930 against 800 + 50.
  EXPECT_EQ(setup(r3.keeper), -80);
  // Hold: r2 80 + 40 + 160 + 80 + 240 - 20 - 120; r1 120 + 40 + 320 - 20 - 80;
  // r3 40 + 40 + 640 - 20 - 40.
  EXPECT_EQ(sta_get_node_worst_hold_slack(r2.keeper, true), 460);
  EXPECT_EQ(sta_get_node_worst_hold_slack(r1.keeper, true), 380);
  EXPECT_EQ(sta_get_node_worst_hold_slack(r3.keeper, true), 660);

  const STA_WNS_MAP map = sta_get_wns_map();
  // For clkA the setup entry is the lower of r2's 370 and r1's 470; for clkB every entry is r3's
  // -80.
  const STA_WNS_MAP expected = {{{0, 0, 0, 0}, {0, 370, 0}}, {{1, 1, 1, 1}, {-80, -80, -80}}};
  EXPECT_EQ(map, expected);
  ASSERT_EQ(map.begin()->first[2], 0);
  EXPECT_EQ(std::next(map.begin())->first[3], 1);
}

// Setup slacks at the fast corner are all larger, so the minimum stays at the slow corner, while
// every hold minimum moves to the fast corner.
TEST_F(StaHandComputed, AllCornersTakeTheWorst) {
  sta_full_update_timing(true);
  // Fast corner setup: r2 1000 + 90 - 468 = 622, r1 1060 - 378 = 682,
  // r3 830 - 558 = 272; the slow corner stays worse for setup.
  EXPECT_EQ(setup(r2.keeper), 370);
  EXPECT_EQ(setup(r1.keeper), 470);
  EXPECT_EQ(setup(r3.keeper), -80);
  // Fast corner hold: r2 48 + 24 + 96 + 48 + 144 - 12 - 72 = 276,
  // r1 72 + 24 + 192 - 12 - 48 = 228, r3 24 + 24 + 384 - 12 - 24 = 396.
  EXPECT_EQ(sta_get_node_worst_hold_slack(r2.keeper, true), 276);
  EXPECT_EQ(sta_get_node_worst_hold_slack(r1.keeper, true), 228);
  EXPECT_EQ(sta_get_node_worst_hold_slack(r3.keeper, true), 396);
}

// The margin is the node's own slack minus its domain's worst slack. For example, r2.q gives 470 -
// 370 = 100, r3.d gives -80 - (-80) = 0, and the clock pin gets no value.
TEST_F(StaHandComputed, NodeMapsAndMargins) {
  sta_full_update_timing(true);
  const STA_WNS_MAP map = sta_get_wns_map();
  const struct {
    TDB_NODE* node;
    STA_WNS_MAP node_map;
    int margin;
  } cases[] = {
      {lut_out, {{{0, 0, 0, 0}, {0, 370, 0}}}, 0},
      {r1.q, {{{0, 0, 0, 0}, {0, 370, 0}}}, 0},  // the path into r3 is not timed
      {r2.q, {{{0, 0, 0, 0}, {0, 470, 0}}}, 100},
      {r1.keeper, {{{0, 0, 0, 0}, {0, 470, 0}}}, 100},
      {r3.d, {{{1, 1, 1, 1}, {-80, -80, 0}}}, 0},
      {r1.clk, {}, TDB_NOTHING_MEASURED},  // clock network
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.node->get_string_name());
    EXPECT_EQ(sta_get_node_wns_map(c.node, true), c.node_map);
    EXPECT_EQ(sta_get_min_margin(map, c.node, true), c.margin);
  }
  // Against a map without clkB, r3's nodes have no margin.
  STA_WNS_MAP only_a = map;
  only_a.erase({1, 1, 1, 1});
  EXPECT_EQ(sta_get_min_margin(only_a, r3.d, true), TDB_NOTHING_MEASURED);
}

// The cross-domain edge grows to 5000 ps, yet the map and r3's slack stay the same, so paths from
// clkA into clkB are not analysed.
TEST_F(StaHandComputed, PathsBetweenClocksAreNotTimed) {
  sta_full_update_timing(true);
  const STA_WNS_MAP before = sta_get_wns_map();
  cross->set_4_delays({5000, 4000, 5000, 4000}, 0);
  sta_increm_update_timing();
  EXPECT_EQ(sta_get_wns_map(), before);
  EXPECT_EQ(setup(r3.keeper), -80);
}

TEST_F(StaHandComputed, ClockNetworkAndEndpoints) {
  sta_full_update_timing(false);
  EXPECT_TRUE(sta_is_node_in_clock_network(sa));
  EXPECT_TRUE(sta_is_node_in_clock_network(r3.clk));
  EXPECT_FALSE(sta_is_node_in_clock_network(r3.keeper));
  EXPECT_FALSE(sta_is_node_in_clock_network(r1.q));
  // Endpoints are the clock sources and the register keepers, in the order they were created.
  const auto endpoints = sta_get_timing_endpoints();
  const std::vector<TDB_NODE*> expected = {sa, sb, r1.keeper, r2.keeper, r3.keeper};
  EXPECT_EQ(endpoints, expected);
}

TEST_F(StaHandComputed, FallingEdgeRegisterMeetsHalfCycles) {
  // r2 clocked on the falling edge of clkA (1000 ps, falling at 500); give its
  // clock pin a distinct fall delay to see that the falling transition clocks it.
  TDB_EDGE* clock_edge = r2.keeper->begin_clock_edges();
  ASSERT_NE(clock_edge, nullptr);
  // Sense 1 makes the fall of clkA, at 500 ps, clock r2.
  clock_edge->set_sense(1);
  // r2.clk has a single fanin, the interconnect from sa, whose fall delay (250 max, 200 min) now
  // differs from its rise delay.
  TDB_EDGE* to_clk = *r2.clk->begin_fanin();
  to_clk->set_4_delays({150, 120, 250, 200}, 0);
  sta_full_update_timing(false);
  // r1 -> r2: launched at 0 (+100 +50 +200 +100 +300 +30 = 780) and captured
  // by the fall at 500 + 250 of the same cycle.
  EXPECT_EQ(setup(r2.keeper), -30);
  // Hold against the fall before it: 600 - 20 - (500 + 200 - 1000).
  EXPECT_EQ(sta_get_node_worst_hold_slack(r2.keeper, true), 880);
  // r2 -> r1: launched at 750 (+50 +400 +30) and captured at 1000 + 100.
  EXPECT_EQ(setup(r1.keeper), -130);
  // Hold against the rise at 0 + 80: 700 + 40 + 320 - 20 - 80.
  EXPECT_EQ(sta_get_node_worst_hold_slack(r1.keeper, true), 960);
}

// Normally there is one entry per clock domain.
TEST_F(StaHandComputed, AllDomainsEntryOnlyWithTheTestSwitch) {
  sta_full_update_timing(false);
  EXPECT_EQ(sta_get_wns_domains().size(), 2u);
  // With the switch on, an all-domains entry is placed first, and it carries the worst setup of
  // both domains, -80.
  host_test::sta_add_all_domains_entry(true);
  const auto domains = sta_get_wns_domains();
  ASSERT_EQ(domains.size(), 3u);
  EXPECT_TRUE(domains.front().is_all_domains());
  EXPECT_EQ(sta_get_wns_map().begin()->second, (TDC_INCR_DOMAIN_VALUES{0, -80, 0}));
}

// Margin-zero nodes of clkA come back sorted by id.
TEST_F(StaHandComputed, MinMarginAndCritRangeNodes) {
  sta_full_update_timing(true);
  const STA_WNS_MAP map = sta_get_wns_map();
  const TDC_INCR_WNS_DOMAIN a{0, 0, 0, 0};
  // The clkA critical path r1 -> lut -> r2, input pins included, in id order.
  const std::vector<TDB_NODE*> critical = {r1.q, r2.d, r2.keeper, lut_in, lut_out};
  EXPECT_EQ(sta_get_min_margin_nodes(&tdb, map, &a), critical);
  std::vector<std::pair<TDB_NODE*, int>> range;
  // Collects every node whose margin is within 100 of the worst, each paired with its margin.
  sta_get_crit_range_nodes(&tdb, map, 100, range);
  // Plus r2 -> r1 (margin 100) and the clkB loop of r3 (margin 0).
  const std::vector<std::pair<TDB_NODE*, int>> expected = {
      {r1.d, 100}, {r1.keeper, 100}, {r1.q, 0},   {r2.d, 0},     {r2.keeper, 0}, {r2.q, 100},
      {r3.d, 0},   {r3.keeper, 0},   {r3.q, 0},   {lut_in, 0},   {lut_out, 0}};
  EXPECT_EQ(range, expected);
}

TEST_F(StaHandComputed, DomainsOfNodes) {
  sta_full_update_timing(false);
  const TDC_INCR_WNS_DOMAIN a{0, 0, 0, 0}, b{1, 1, 1, 1};
  EXPECT_EQ(sta_tdb_node_get_domain_vec(r3.d), std::vector<TDC_INCR_WNS_DOMAIN>{b});
  EXPECT_TRUE(sta_tdb_node_has_domain(lut_out, &a, true));
  EXPECT_FALSE(sta_tdb_node_has_domain(lut_out, &b, true));
  // The clock pin belongs to no domain.
  EXPECT_FALSE(sta_tdb_node_has_domain(r1.clk, nullptr, true));
}

TEST_F(StaHandComputed, ChangedRegistersCanBeRestoredAndUpdatabilityForced) {
  sta_full_update_timing(false);
  // The changed-flops set is null until tracking is turned on.
  EXPECT_EQ(sta_incr_get_changed_flops(), nullptr);
  sta_incr_track_changed_flops(true, true);
  const std::map<int, CDB_ATOM_NODE*> saved = {{7, nullptr}};
  // Restoring replaces the tracked set with the given map as it is.
  sta_incr_restore_changed_flops(saved);
  EXPECT_EQ(*sta_incr_get_changed_flops(), saved);
  EXPECT_EQ(sta_get_incremental_updatability(), SUPPORTED_MODIFICATIONS);
  // Once updatability is forced to a value other than SUPPORTED_MODIFICATIONS and the switch below
  // is set, the incremental update raises an internal error, which the guard turns into an
  // exception.
  host_test::sta_force_incremental_updatability(9);
  EXPECT_EQ(sta_get_incremental_updatability(), 9);
  sta_dont_ie_if_changes_unsupported_by_increm_update(true);
  {
    host_test::THROWING_INTERNAL_ERRORS throwing;
    EXPECT_THROW(sta_increm_update_timing(), host_test::INTERNAL_ERROR);
  }
  // After the reset the same update runs without error.
  sta_reset_incremental_updatability();
  EXPECT_EQ(sta_get_incremental_updatability(), SUPPORTED_MODIFICATIONS);
  sta_increm_update_timing();
}

TEST_F(StaHandComputed, Reports) {
  sta_full_update_timing(false);
  host_test::MESSAGE_CAPTURE capture;
  // The path runs around r3's loop, starting and ending at its keeper.
  sta_report_critical_path("VESK", true);
  std::vector<std::string> lines;
  for (const auto& m : capture.messages()) lines.push_back(m.text);
  const std::vector<std::string> path = {"Critical path of clock 1, slack -80 ps:", "  r3.keeper", "  r3.q",
                                         "  r3.d", "  r3.keeper"};
  EXPECT_EQ(lines, path);
  capture.clear();
  sta_print_fmax(&tdb, "After");
  lines.clear();
  for (const auto& m : capture.messages()) lines.push_back(m.text);
  // clkA: 1000 - 370 and 1000 - 622; clkB: 800 + 80 and 800 - 272.
  const std::vector<std::string> fmax = {"After", "  clkA at slow_85c: 1587.30 MHz", "  clkA at fast_0c: 2645.50 MHz",
                                         "  clkB at slow_85c: 1136.36 MHz", "  clkB at fast_0c: 1893.94 MHz"};
  EXPECT_EQ(lines, fmax);
  capture.clear();
  EXPECT_TRUE(sta_tcl_cmd("report_timing"));
  EXPECT_TRUE(capture.contains("Clock 1: WNS -80 ps, TNS -80 ps"));
}

}  // namespace
