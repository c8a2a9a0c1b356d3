/*
 * Routes small placed designs end to end with route_design and checks the ROUTE_REPORT, the
 * installed routing and the timing edges it leaves behind. build_contest makes a congested design
 * that several tests share: three connections cross from LAB (1, 1) to LAB (2, 1) on a four-track
 * device. The tests check negotiation and rerouting of critical connections, and that routing the
 * same design twice gives the same result. They also check that a failure keeps nothing, that
 * clock nets take the clock network, that clock limits are enforced, and that unplaced or already
 * routed designs are refused.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "cdb/cdb_atom_node.h"
#include "dev/dygr_route_info.h"
#include "host_test/routing_digest.h"
#include "redb/cdb_re_routing.h"
#include "route/route_limits.h"
#include "route_fixture.h"
#include "sta/sta.h"

namespace {

// Three connections from the LAB at (1, 1) to the LAB at (2, 1) on a device
// with two wires per direction: one must detour. `critical` feeds the one
// behind three more LUTs, built last so that it meets the others' tracks.
struct CONTEST {
  // The LUT at the end of the longer chain; its input is the contested connection that is expected
  // to stay on its estimate.
  CDB_ATOM_NODE* critical_sink = nullptr;
  std::vector<CDB_ATOM_NODE*> other_sinks;
};

// Slots follow the pattern used throughout: LUTs sit on multiples of six and registers one past,
// so 6 * (5 + k) + 1 gives 31 and 37 for the two launch registers.
CONTEST build_contest(DESIGN_BUILDER& b) {
  CDB_ATOM_OTERM* clk = b.clock("clk", 2000);
  b.place_pad(clk->get_my_node(), 0, 0, 0);
  CONTEST contest;
  auto lut = [&](const std::string& name, CDB_ATOM_NODE* driver, int x, int slot) {
    CDB_ATOM_NODE* atom = b.lut(name, {driver}, 0x1);
    b.place(atom, x, 1, slot);
    return atom;
  };
  auto reg = [&](const std::string& name, CDB_ATOM_NODE* d, int x, int slot) {
    CDB_ATOM_NODE* atom = b.reg(name, d, clk);
    b.place(atom, x, 1, slot);
    return atom;
  };
  // Each pass makes register r{k}, then LUT n{k} in LAB (1, 1), LUT f{k} in LAB (2, 1) and capture
  // register c{k}. The n{k} to f{k} edge is one of the three contested crossings.
  for (int k = 0; k < 2; ++k) {
    CDB_ATOM_NODE* launch = b.netlist().create_node(CDB_ATOM_FF, fmt::format("r{}", k));
    launch->create_output_term(DB_REG_OUT);
    CDB_ATOM_ITERM* launch_clk = launch->create_input_term(DB_CLOCK);
    b.netlist().connect(clk, launch_clk);
    b.place(launch, 1, 1, 6 * (5 + k) + 1);
    CDB_ATOM_NODE* near = lut(fmt::format("n{}", k), launch, 1, 6 * k);
    CDB_ATOM_NODE* far = lut(fmt::format("f{}", k), near, 2, 6 * k);
    reg(fmt::format("c{}", k), far, 2, 6 * (5 + k) + 1);
    contest.other_sinks.push_back(far);
  }
  CDB_ATOM_NODE* launch = b.netlist().create_node(CDB_ATOM_FF, "r2");
  launch->create_output_term(DB_REG_OUT);
  b.netlist().connect(clk, launch->create_input_term(DB_CLOCK));
  b.place(launch, 1, 1, 6 * 7 + 1);
  CDB_ATOM_NODE* chain = launch;
  // The four LUTs take slots 12, 18, 24 and 15, since k = 3 gives 6 * 2 + 3. This keeps them clear
  // of slots 0 and 6, which n0 and n1 use.
  for (int k = 0; k < 4; ++k) chain = lut(fmt::format("x{}", k), chain, 1, 6 * (2 + k % 3) + (k / 3) * 3);
  // Built after the other two chains so that this crossing meets tracks the others already hold;
  // its capture register on slot 43 sits beside it.
  contest.critical_sink = lut("y", chain, 2, 6 * 2);
  reg("c2", contest.critical_sink, 2, 6 * 7 + 1);
  return contest;
}

TEST_F(RouteTest, NegotiationDetoursALessCriticalNetAndKeepsTheCriticalOneShort) {
  DESIGN_BUILDER b(route_fixture_description(4));
  const CONTEST contest = build_contest(b);
  b.make_current();
  const ROUTE_REPORT report = route_design(*HOST_DESIGN::current());
  ASSERT_TRUE(report.routed) << report.error;
  // The overuse history has one entry per iteration. The first must be positive and the last zero,
  // which shows the congestion was actually negotiated away and did not simply fail to appear.
  EXPECT_GT(report.iterations(), 1) << "the first iteration overuses the two east wires";
  EXPECT_GT(report.overused.front(), 0);
  EXPECT_EQ(report.overused.back(), 0);
  const CDB_ATOM_ITERM* critical = in(contest.critical_sink, 0);
  // The critical crossing keeps the shortest path, so its routed delay equals the estimate.
  EXPECT_EQ(edge_delay(critical), estimate(critical));
  std::vector<int> extra;
  for (CDB_ATOM_NODE* sink : contest.other_sinks) extra.push_back(edge_delay(in(sink, 0)) - estimate(in(sink, 0)));
  std::sort(extra.begin(), extra.end());
  // Of the two less critical crossings, one keeps its shortest path and the other detours. As in
  // the delay tests, the detour costs two extra per-hop delays, so the sorted extras are {0, 2 *
  // ic_per_hop}.
  EXPECT_EQ(extra, (std::vector<int>{0, 2 * delays().ic_per_hop}));
  EXPECT_GT(report.critical_path_ps, 0);
  // A positive critical path that matches the estimate shows the detour did not land on the
  // critical path.
  EXPECT_EQ(report.critical_path_ps, report.estimated_critical_path_ps);
}

// Eleven register-to-register chains of LUTs across the LABs of a device
// with three wires per direction: negotiation leaves a connection detoured
// that becomes critical once routed. Rerouted with its criticality, the
// critical path comes back to its estimate.
TEST_F(RouteTest, ACriticalDetouredConnectionIsReroutedAfterConvergence) {
  struct AT {
    int x, y, slot;
  };
  // Each row lists the launch register's site first, the capture register's site last, and a
  // chained LUT at each site in between.
  const std::vector<std::vector<AT>> chains = {  // launch register, LUTs, capture register
      {{4, 2, 34}, {4, 1, 45}, {1, 0, 30}, {4, 1, 30}, {4, 3, 20}},
      {{4, 3, 56}, {4, 2, 42}, {2, 2, 30}, {4, 2, 36}, {1, 3, 16}},
      {{4, 1, 52}, {4, 3, 54}, {2, 1, 57}, {4, 2, 14}},
      {{1, 0, 19}, {4, 0, 18}, {2, 1, 9}, {1, 1, 54}, {2, 1, 3}, {2, 3, 13}},
      {{4, 3, 59}, {1, 3, 9}, {2, 3, 7}},
      {{1, 1, 20}, {4, 0, 24}, {1, 1, 45}, {2, 0, 30}, {4, 1, 0}, {4, 1, 14}},
      {{4, 3, 53}, {4, 1, 57}, {2, 0, 9}, {1, 0, 36}, {4, 0, 30}, {1, 1, 13}},
      {{1, 2, 56}, {2, 2, 57}, {4, 1, 3}, {1, 0, 27}, {4, 0, 27}, {2, 0, 8}},
      {{2, 2, 28}, {2, 2, 39}, {2, 1, 24}, {1, 0, 48}, {4, 0, 36}, {4, 1, 34}},
  };
  DESIGN_BUILDER b(route_fixture_description(6));
  CDB_ATOM_OTERM* clk = clock(b, "clk", 0, 0, 0);
  for (size_t k = 0; k < chains.size(); ++k) {
    const std::vector<AT>& chain = chains[k];
    CDB_ATOM_NODE* launch = b.netlist().create_node(CDB_ATOM_FF, fmt::format("r{}", k));
    launch->create_output_term(DB_REG_OUT);
    b.netlist().connect(clk, launch->create_input_term(DB_CLOCK));
    b.place(launch, chain.front().x, chain.front().y, chain.front().slot);
    CDB_ATOM_NODE* previous = launch;
    // The loop skips the first and last entries, so a row of n sites makes n - 2 LUTs. The
    // shortest row, three sites, makes one LUT.
    for (size_t j = 1; j + 1 < chain.size(); ++j)
      previous = lut(b, fmt::format("l{}_{}", k, j), {previous}, chain[j].x, chain[j].y, chain[j].slot);
    reg(b, fmt::format("e{}", k), previous, clk, chain.back().x, chain.back().y, chain.back().slot);
  }
  HOST_DESIGN* design = b.make_current();
  const ROUTE_REPORT report = route_design(*design);
  ASSERT_TRUE(report.routed) << report.error;
  // A positive count of rerouted critical connections shows the post-convergence pass ran. The
  // critical path matching its estimate shows the pass removed the detour.
  EXPECT_GT(report.rerouted_critical, 0);
  EXPECT_EQ(report.critical_path_ps, report.estimated_critical_path_ps);
  EXPECT_NE(route_report_text(report).find("critical connections rerouted"), std::string::npos);
  EXPECT_TRUE(sta_incr_check_slack());
}

TEST_F(RouteTest, RoutingTheSameDesignTwiceGivesTheSameRouting) {
  std::string digests[2];
  for (std::string& digest : digests) {
    // The process is reset before each build, so both routings start from identical state and any
    // difference in the digests comes from the router itself.
    host_test::reset_process();
    DESIGN_BUILDER b(route_fixture_description(4));
    build_contest(b);
    HOST_DESIGN* design = b.make_current();
    ASSERT_TRUE(route_design(*design).routed);
    // The digest also covers the timing netlist; the later check for "hop " confirms that the
    // timing hops were included.
    digest = host_test::routing_digest(*design, tdb());
  }
  EXPECT_EQ(digests[0], digests[1]);
  EXPECT_NE(digests[0].find("hop "), std::string::npos);
}

// Too few iterations to settle the contest: the router gives up, names the
// overused elements and keeps nothing.
TEST_F(RouteTest, AnUnroutableDesignIsReportedAndStaysUnrouted) {
  // The override limits the router so that build_contest's contest cannot settle; everything below
  // checks the failure path.
  host_test::ROUTING_OVERRIDE override(4, 1);
  DESIGN_BUILDER b(route_fixture_description(4));
  const CONTEST contest = build_contest(b);
  HOST_DESIGN* design = b.make_current();
  const ROUTE_REPORT report = route_design(*design);
  EXPECT_FALSE(report.routed);
  EXPECT_NE(report.error.find("resources still overused"), std::string::npos) << report.error;
  EXPECT_NE(report.error.find("_X1_Y1"), std::string::npos) << report.error;
  EXPECT_NE(route_report_text(report).find("routing failed"), std::string::npos);
  // The region of the contest: both LABs' tiles, the resources overused named.
  ASSERT_FALSE(report.congestion.empty());
  const ROUTE_REGION region = report.congested_region();
  EXPECT_TRUE(region.contains(1, 1) || region.contains(2, 1)) << route_report_text(report);
  EXPECT_NE(route_report_text(report).find("  congested region: tiles x "), std::string::npos);
  EXPECT_NE(route_report_text(report).find(report.congestion.front().name + " ("), std::string::npos);
  // After a failure the design has no routing object and the timing netlist has no hops, so
  // nothing from the failed attempt survives.
  EXPECT_FALSE(design->is_routed());
  EXPECT_EQ(design->routing(), nullptr);
  EXPECT_EQ(tdb()->get_re_hop_manager().get_num_hops(), 0);
  // Without routing, the timing edges of the contested sinks fall back to their estimates, and
  // incremental slack still checks out.
  for (CDB_ATOM_NODE* sink : contest.other_sinks) EXPECT_EQ(edge_delay(in(sink, 0)), estimate(in(sink, 0)));
  EXPECT_TRUE(sta_incr_check_slack());
}

TEST_F(RouteTest, ClocksTakeAGlobalClockARowClockAndALabClockLine) {
  DESIGN_BUILDER b(route_fixture_description());
  CDB_ATOM_OTERM* clk_a = clock(b, "clk_a", 0, 0, 0);
  CDB_ATOM_OTERM* clk_b = clock(b, "clk_b", 0, 0, 1);
  CDB_ATOM_NODE* pad = b.input("d");
  b.place_pad(pad, 0, 1, 0);
  CDB_ATOM_NODE* ra = reg(b, "ra", pad, clk_a, 1, 1, 1);
  CDB_ATOM_NODE* rb = reg(b, "rb", pad, clk_b, 1, 1, 7);
  CDB_ATOM_NODE* far = reg(b, "far", pad, clk_a, 4, 3, 1);
  HOST_DESIGN* design = b.make_current();
  const ROUTE_REPORT report = route_design(*design);
  ASSERT_TRUE(report.routed) << report.error;
  const CDB_RE_ROUTING& routing = *design->routing();
  const DYGR_ROUTE_INFO& routes = *design->device()->get_die_info()->get_route_info();
  std::vector<std::string> lines;
  for (CDB_ATOM_NODE* r : {ra, rb, far}) {
    std::vector<int> kinds;
    // The loop walks from the clock sink's parent up to the root, recording each element's kind.
    // The root is not a route element and is recorded as -1.
    for (int index = routing.get_parent(routing.get_sink_index(r->get_input_term_by_type(DB_CLOCK))); index >= 0;
         index = routing.get_parent(index))
      kinds.push_back(routing.is_element(index)
                          ? routes.get_route_element(unsigned(routing.get_id(index)))->get_element_enum()
                          : -1);
    // Every clock path runs LAB clock line, clock, row clock, global clock, then the clock pad's
    // output, whether the register sits near the pads or at (4, 3).
    EXPECT_EQ(kinds, (std::vector<int>{DEV_ELEMENT_LAB_LEIM, DEV_ELEMENT_CLOCK, DEV_ELEMENT_ROW_CLOCK,
                                        DEV_ELEMENT_GLOBAL_CLOCK, DEV_ELEMENT_OUTPUT, -1}));
    // The element directly above the sink is the LAB clock line. Its location name shows which of
    // the LAB's lines was taken.
    const int line = routing.get_parent(routing.get_sink_index(r->get_input_term_by_type(DB_CLOCK)));
    lines.push_back(routes.get_route_element(unsigned(routing.get_id(line)))->get_location_name());
    EXPECT_EQ(edge_delay(r->get_input_term_by_type(DB_CLOCK)), 0) << "clocks stay ideal";
  }
  // ra and rb share LAB (1, 1) on different clocks and so take its two different lines. far takes
  // line A of its own LAB.
  EXPECT_EQ(lines, (std::vector<std::string>{"CLKA_X1_Y1", "CLKB_X1_Y1", "CLKA_X4_Y3"}));
}

// The clock network has two clock lines per LAB, six row clocks per
// half-sector region and eight global clocks: more is a failure naming the
// place (the LAB legality rules keep packed designs within the first).
TEST_F(RouteTest, TooManyClocksForALabARegionOrTheDevice) {
  struct AT {
    int x, y, slot;
  };
  // Region 0 is the left half of the lower left clock sector: x 0..1, y 0..3.
  std::vector<AT> seven_in_region;
  // k = 0..6 gives LAB (1, y) for y = 0..3 with slot 1, then y = 0..2 with slot 7. No LAB holds
  // more than two clocks, but the region holds seven.
  for (int k = 0; k < 7; ++k) seven_in_region.push_back({1, k % 4, 1 + 6 * (k / 4)});
  std::vector<AT> nine_spread;
  for (int x : {1, 2, 4})
    for (int y : {0, 1, 2}) nine_spread.push_back({x, y, 1});
  const struct {
    std::vector<AT> registers;
    const char* message;
  } cases[] = {
      {{{1, 1, 1}, {1, 1, 7}, {1, 1, 13}}, "the LAB at (1, 1) has more than two clocks"},
      {seven_in_region, "needs more than 6 row clocks"},
      {nine_spread, "more than 8 clock and global signals"},
  };
  for (const auto& c : cases) {
    host_test::reset_process();
    // An eight-row device provides enough clock pad sites: clock k goes to (0, k / 4, k % 4),
    // which needs rows 0 to 2 for nine clocks.
    DESIGN_BUILDER b(route_fixture_description(40, DEV_FAMILY_VARNEL, 8));
    CDB_ATOM_NODE* pad = b.input("d");
    b.place_pad(pad, 6, 0, 0);
    for (size_t k = 0; k < c.registers.size(); ++k) {
      // Each register gets its own clock, so a case's register count is also its clock count.
      CDB_ATOM_OTERM* clk = clock(b, fmt::format("clk{}", k), 0, int(k) / 4, int(k) % 4);
      reg(b, fmt::format("r{}", k), pad, clk, c.registers[k].x, c.registers[k].y, c.registers[k].slot);
    }
    HOST_DESIGN* design = b.make_current();
    const ROUTE_REPORT report = route_design(*design);
    EXPECT_FALSE(report.routed) << c.message;
    EXPECT_NE(report.error.find(c.message), std::string::npos) << report.error;
    EXPECT_FALSE(design->is_routed());
  }
}

TEST_F(RouteTest, UnplacedAtomsAndRoutedDesignsAreRefused) {
  DESIGN_BUILDER b(route_fixture_description());
  CDB_ATOM_NODE* pad = b.input("loose");
  lut(b, "l", {pad}, 1, 1, 0);
  HOST_DESIGN* design = b.make_current();
  ROUTE_REPORT report = route_design(*design);
  EXPECT_FALSE(report.routed);
  // The check is made before any routing, and the message names the first unplaced atom.
  EXPECT_EQ(report.error, "atom 'loose' is not placed");
  b.place_pad(pad, 0, 1, 0);
  ASSERT_TRUE(route_design(*design).routed);
  // Once routed, the design refuses a second run but stays routed.
  report = route_design(*design);
  EXPECT_FALSE(report.routed);
  EXPECT_EQ(report.error, "the design is routed already");
  EXPECT_TRUE(design->is_routed());
}

}  // namespace
