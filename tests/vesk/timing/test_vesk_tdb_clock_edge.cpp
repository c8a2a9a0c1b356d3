// Clock-edge delays, register arcs per corner, clock-network tests and the
// timing-graph walks on the hand-timed fixture.
#include <gtest/gtest.h>

#include "cfg/cfg.h"
#include "timing/vesk_tdb_api.h"
#include "timing/vesk_tdb_walks.h"
#include "host_test/host_test.h"
#include "sta/sta.h"
#include "tdb/tdb_re_hop.h"
#include "vesk_timing_fixture.h"

namespace {
// Each test gets a fresh fixture and an API built by make_api with its default arguments.
class CLOCK_EDGE_TEST : public ::testing::Test {
 protected:
  VESK_TIMING_FIXTURE f;
  VESK_TDB_API* api = f.make_api();
};

TEST_F(CLOCK_EDGE_TEST, EdgeDelayIsTheValueOfLargestMagnitude) {
  struct CASE {
    VESK_EDGE_DELAY d;
    int expected;
  };
  // Fields: max_rise, min_rise, max_fall, min_fall.
  for (const CASE& c : {CASE{{-30, -10, -20, -40}, -40}, CASE{{10, 25, 5, 0}, 25}, CASE{{-5, 10, 0, 0}, 0}}) {
    f.clock_edge(f.ra2)->set_4_delays(c.d);
    EXPECT_EQ(api->get_clock_edge_delay(f.ra2), c.expected);
  }
  // An atom with no clock edge reads 0 and has no edges.
  EXPECT_EQ(api->get_clock_edge_delay(f.lut1), 0);
  EXPECT_TRUE(api->get_clock_edges(f.lut1).empty());
}

TEST_F(CLOCK_EDGE_TEST, WritesPerCornerOrForAll) {
  TDB_EDGE* edge = f.clock_edge(f.ra2);
  // With true, only corner 0 is written and corner 1 stays at 0. With false, corner 1 is written
  // as well.
  api->set_clock_edge_delay(f.ra2, 40, true);
  EXPECT_EQ(edge->get_4_delays(0), (VESK_EDGE_DELAY{40, 40, 40, 40}));
  EXPECT_EQ(edge->get_4_delays(1), (VESK_EDGE_DELAY{0, 0, 0, 0}));
  api->set_clock_edge_delay(f.ra2, 70, false);
  EXPECT_EQ(edge->get_4_delays(1), (VESK_EDGE_DELAY{70, 70, 70, 70}));
  api->set_clock_edge_corner_delays(f.ra2, {{1, 2, 3, 4}, {5, 6, 7, 8}});
  EXPECT_EQ(edge->get_4_delays(0), (VESK_EDGE_DELAY{1, 2, 3, 4}));
  EXPECT_EQ(edge->get_4_delays(1), (VESK_EDGE_DELAY{5, 6, 7, 8}));
  api->set_clock_edge_delay(f.lut1, 70, false);  // no clock edge: nothing happens
  host_test::THROWING_INTERNAL_ERRORS throwing;
  try {
    // Two corners exist, so a one-entry vector is rejected unless the edge delay is ideal.
    api->set_clock_edge_corner_delays(f.ra2, {{1, 2, 3, 4}});
    FAIL();
  } catch (const host_test::INTERNAL_ERROR& e) {
    EXPECT_EQ(e.expression, "delay_vec.size() == num_corners || (ideal_edge_delay && delay_vec.size() == 1)");
  }
}

TEST_F(CLOCK_EDGE_TEST, LaterCaptureClockRepairsTheHoldPath) {
  api->set_clock_edge_delay(f.rb3, 0, false);
  // 80 + 80 - 30 - 0.
  EXPECT_EQ(api->get_atom_worst_hold_slack(f.rb3, true, INT_MIN), 130);
}

TEST_F(CLOCK_EDGE_TEST, RegisterArcsPerCornerSwapWithTheClockSense) {
  TDB_EDGE* arc = api->get_flop_data_arc(f.ra2);
  ASSERT_NE(arc, nullptr);
  // The two corners get different values so the check at 546 proves the output holds one entry per
  // corner, in corner order.
  arc->set_4_delays({50, -30, 60, -20}, 0);
  arc->set_4_delays({30, -18, 36, -12}, 1);
  std::vector<VESK_EDGE_DELAY> out;
  ASSERT_TRUE(api->get_flop_data_arc_delays(f.ra2, out));
  EXPECT_EQ(out, (std::vector<VESK_EDGE_DELAY>{{50, -30, 60, -20}, {30, -18, 36, -12}}));
  // A register clocked on the falling edge: rise and fall are exchanged.
  f.clock_edge(f.ra2)->set_sense(1);
  out.clear();
  ASSERT_TRUE(api->get_flop_data_arc_delays(f.ra2, out));
  EXPECT_EQ(out[0], (VESK_EDGE_DELAY{60, -20, 50, -30}));
  EXPECT_FALSE(api->get_flop_data_arc_delays(f.lut1, out));
}

// The clock delays read are those of the clock arc into the register, where
// a clock-delay setting shows and the clock-edge writers write, not those of
// its clock-to-output arc.
TEST_F(CLOCK_EDGE_TEST, ClockDelaysAreTheClockArcsPerCorner) {
  // The clock delays read back are exactly the values written through the clock-edge writer, one
  // per corner.
  api->set_clock_edge_corner_delays(f.ra2, {{100, 90, 110, 95}, {60, 54, 66, 57}});
  std::vector<VESK_EDGE_DELAY> out;
  ASSERT_TRUE(api->get_flop_clock_delays(f.ra2, out));
  EXPECT_EQ(out, (std::vector<VESK_EDGE_DELAY>{{100, 90, 110, 95}, {60, 54, 66, 57}}));
  f.clock_edge(f.ra2)->set_sense(1);
  out.clear();
  ASSERT_TRUE(api->get_flop_clock_delays(f.ra2, out));
  // The same sense swap applies here: {100,90,110,95} becomes {110,95,100,90}.
  EXPECT_EQ(out[0], (VESK_EDGE_DELAY{110, 95, 100, 90}));
  EXPECT_FALSE(api->get_flop_clock_delays(f.lut1, out));
}

TEST_F(CLOCK_EDGE_TEST, ClockToOutputOrClockArcTwiceIsAnInternalError) {
  host_test::THROWING_INTERNAL_ERRORS throwing;
  std::vector<VESK_EDGE_DELAY> out;
  // A second clock arc into the same keeper makes the lookup raise an error. After it is deleted,
  // a DB_CLOCK cell arc from keeper to Q raises one as well.
  TDB_EDGE* second = f.tdb->create_edge(f.node_of(f.ra2->get_input_term_by_type(DB_CLOCK)), f.keeper(f.ra2),
                                        TDB_EDGE_TYPE_CLOCK, DB_CLOCK);
  EXPECT_THROW(api->get_flop_clock_delays(f.ra2, out), host_test::INTERNAL_ERROR);
  f.tdb->delete_edge(second);
  f.tdb->create_edge(f.keeper(f.ra2), f.q_node(f.ra2), TDB_EDGE_TYPE_CELL, DB_CLOCK);
  EXPECT_THROW(api->get_flop_clock_delays(f.ra2, out), host_test::INTERNAL_ERROR);
}

TEST_F(CLOCK_EDGE_TEST, ClockNetwork) {
  EXPECT_TRUE(api->is_input_in_clock_network(f.ra2, DB_CLOCK));
  EXPECT_FALSE(api->is_input_in_clock_network(f.ra2, DB_DATA_IN));
  EXPECT_FALSE(api->is_clock_network_atom(f.ra2));
  EXPECT_FALSE(api->is_clock_network_atom(f.lut1));
  // A LUT fed by the clock is part of the clock network.
  f.tdb->create_edge(f.node_of(f.clk_a), f.node_of(f.lut1->get_input_term_by_type(DB_DATAA)),
                     TDB_EDGE_TYPE_INTERCONNECT, TDB_IC_PORT_TYPE);
  sta_full_update_timing(false);
  EXPECT_TRUE(api->is_clock_network_atom(f.lut1));
  EXPECT_NE(api->get_iterm_clock_edge(f.ra2->get_input_term_by_type(DB_CLOCK)), nullptr);
  EXPECT_EQ(api->get_iterm_clock_edge(f.ra2->get_input_term_by_type(DB_DATA_IN)), nullptr);
}

TEST_F(CLOCK_EDGE_TEST, FaninDepthCountsPins) {
  std::vector<int> marks;
  // Depth counts pins along the fanin. Both the LUT output and ra2's D node sit one level above
  // their sources, and the keeper is at depth 0.
  EXPECT_EQ(vesk_get_fanin_depth(f.node_of(f.lut1->get_single_oterm()), marks), 1);
  EXPECT_EQ(vesk_get_fanin_depth(f.d_node(f.ra2), marks), 1);
  EXPECT_EQ(vesk_get_fanin_depth(f.keeper(f.ra2), marks), 0);
  // marks is indexed by node id and holds the depth found for that node.
  EXPECT_EQ(marks[f.node_of(f.lut1->get_single_oterm())->get_id()], 1);
}

TEST_F(CLOCK_EDGE_TEST, CriticalConesInPostOrder) {
  auto ids = [&](std::initializer_list<const CDB_ATOM_OTERM*> oterms) {
    std::vector<TDB_NODE*> out;
    for (const CDB_ATOM_OTERM* o : oterms) out.push_back(f.node_of(o));
    return out;
  };
  const auto q = [](const CDB_ATOM_NODE* a) { return a->get_output_term_by_type(DB_REG_OUT); };
  std::vector<TDB_NODE*> all;
  // With limit 0 and no map, every cone is collected in post-order: each pad or register output
  // comes before the LUT output it feeds.
  vesk_collect_critical_cones(f.tdb, *api, all, 0, nullptr);
  EXPECT_EQ(all, ids({f.in_a->get_single_oterm(), q(f.ra1), f.lut1->get_single_oterm(), f.in_b->get_single_oterm(),
                      q(f.rb1), f.lut2->get_single_oterm()}));
  // Within 100 ps of the WNS: ra3's and rb3's inputs (300, 1100) and the pads are left out.
  VESK_WNS_MAP map;
  api->get_wns_map(map);
  std::vector<TDB_NODE*> critical;
  vesk_collect_critical_cones(f.tdb, *api, critical, 100, &map);
  EXPECT_EQ(critical, ids({q(f.ra1), f.lut1->get_single_oterm(), q(f.rb1), f.lut2->get_single_oterm()}));
}

TEST_F(CLOCK_EDGE_TEST, ConeCollectionWithoutLimitStillCommits) {
  // A pending new atom is recorded first. The cone walk still completes, and the margin read
  // afterwards from the STA WNS map is 300.
  api->record_new_atom(f.new_lut());
  std::vector<TDB_NODE*> out;
  VESK_WNS_MAP map;
  vesk_collect_critical_cones(f.tdb, *api, out, 0, &map);
  EXPECT_FALSE(out.empty());
  EXPECT_EQ(api->get_iterm_margin(f.ra3->get_input_term_by_type(DB_DATA_IN), sta_get_wns_map()), 300);
}

TEST_F(CLOCK_EDGE_TEST, EdgeDumpMarksClockPinsInfinite) {
  host_test::MESSAGE_CAPTURE capture;
  cfg_set_value("msg_debug_level.VESK", "2");
  api->dump_edges();
  cfg_set_value("msg_debug_level.VESK", "");
  const std::string clk_pin = f.node_of(f.ra2->get_input_term_by_type(DB_CLOCK))->get_string_name(0);
  const std::string d_pin = f.d_node(f.ra3)->get_string_name(0);
  bool clock_inf = false, data_margin = false;
  for (const auto& m : capture.messages()) {
    // Only the last message mentioning each pin decides its flag. The clock pin's edge must print
    // margin INF and ra3's data pin must print 300.
    if (m.text.find("-> " + clk_pin + ")") != std::string::npos) clock_inf = m.text.find("margin: INF") != std::string::npos;
    if (m.text.find("-> " + d_pin + ")") != std::string::npos) data_margin = m.text.find("margin: 300") != std::string::npos;
  }
  EXPECT_TRUE(clock_inf);
  EXPECT_TRUE(data_margin);
}
}  // namespace

namespace {
TEST(HopDelays, PicosecondsPerCornerAndTheUnsetValue) {
  VESK_TIMING_FIXTURE f;
  auto api = f.make_api();
  const CDB_ATOM_ITERM* d = f.ra3->get_input_term_by_type(DB_DATA_IN);
  TDB_RE_HOP_MANAGER& hops = f.tdb->get_re_hop_manager();
  const int hop = hops.add_hop(TDB_RE_HOP_MANAGER::INVALID_ID, 7);
  hops.set_re_hop_for_iterm(d, hop);
  // max_rise, max_fall, min_rise, min_fall.
  f.tdb->get_re_hop_delays(0).set_re_hop(hop, {false, {-1.5e-10f, 2.0e-10f, 1.2e-10f, TDB_RE_HOP_UNSET}});
  std::vector<VESK_EDGE_DELAY> out;
  api->get_iterm_hop_delays(d, out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0], (VESK_EDGE_DELAY{-150, 120, 200, TDB_NOT_SET}));
  // Corner 1 has no hop delays set, so every field reads TDB_NOT_SET.
  EXPECT_EQ(out[1], (VESK_EDGE_DELAY{TDB_NOT_SET, TDB_NOT_SET, TDB_NOT_SET, TDB_NOT_SET}));
  host_test::THROWING_INTERNAL_ERRORS throwing;
  // ra2's data input has no hop assigned, and reading it is an internal error.
  EXPECT_THROW(api->get_iterm_hop_delays(f.ra2->get_input_term_by_type(DB_DATA_IN), out), host_test::INTERNAL_ERROR);
}
}  // namespace
