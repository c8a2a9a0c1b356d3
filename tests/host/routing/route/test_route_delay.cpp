#include <fmt/format.h>
#include <gtest/gtest.h>

#include "cdb/cdb_atom_node.h"
#include "dev/dygr_route_info.h"
#include "redb/cdb_re_routing.h"
#include "route/route_delay.h"
#include "route/route_install.h"
#include "route_fixture.h"
#include "tdb/tdb_re_hop.h"

namespace {

// A connection routed on a shortest path costs exactly the estimate: the
// distance formula plus the LUT pin entry (intra-LAB delay for a local one).
TEST_F(RouteTest, AShortestPathCostsTheDistanceFormulaPlusThePinEntry) {
  for (DEV_FAMILY_ENUM family : {DEV_FAMILY_VARNEL, DEV_FAMILY_SOLBRIGHT}) {
    host_test::reset_process();
    DESIGN_BUILDER b(route_fixture_description(40, family));
    CDB_ATOM_NODE* pad = b.input("pad");
    b.place_pad(pad, 0, 2, 1);
    CDB_ATOM_NODE* source = lut(b, "source", {pad}, 1, 1, 0);
    const struct {
      int x, y, slot, pin;
      bool local;
    } cases[] = {
        {1, 1, 6, 0, true},   // another ALE of the same LAB: local feedback
        {2, 1, 0, 0, false},  // d = 1, pin A
        {2, 3, 3, 2, false},  // d = 3, pin C
        {4, 0, 9, 5, false},  // d = 4, pin F
        {4, 3, 12, 4, false},  // d = 5, pin E
    };
    std::vector<CDB_ATOM_NODE*> sinks;
    for (const auto& c : cases) {
      CDB_ATOM_NODE* sink = b.netlist().create_node(CDB_ATOM_LCELL_COMB, fmt::format("sink{}", sinks.size()));
      sink->create_output_term(DB_COMB_OUT);
      b.netlist().connect(source->get_single_oterm(),
                          sink->create_input_term(static_cast<DB_INPUT_PORT_TYPE>(DB_DATAA + c.pin)));
      b.place(sink, c.x, c.y, c.slot);
      sinks.push_back(sink);
    }
    b.make_current();
    const ROUTE_REPORT report = route_design(*HOST_DESIGN::current());
    ASSERT_TRUE(report.routed) << report.error;
    const PTI_FAMILY_DELAYS& d = delays();
    for (size_t k = 0; k < sinks.size(); ++k) {
      const auto& c = cases[k];
      const int entry = pti_lut_pin_entry_delay(c.pin);
      const int expected = c.local ? d.intra_lab + entry : pti_distance_delay(d, 1, 1, c.x, c.y) + entry;
      EXPECT_EQ(edge_delay(in(sinks[k], c.pin)), expected) << family << " case " << k;
      EXPECT_EQ(edge_delay(in(sinks[k], c.pin)), estimate(in(sinks[k], c.pin)));
    }
    // The pad's connection leaves the I/O tile the same way.
    EXPECT_EQ(edge_delay(in(source, 0)), pti_distance_delay(d, 0, 2, 1, 1) + pti_lut_pin_entry_delay(0));
  }
}

// A wire spanning one tile in direction (dx, dy) among the fanouts of
// `from`, behind its register on the Vimo families.
std::vector<unsigned> step(const DYGR_ROUTE_INFO& routes, unsigned from, int dx, int dy) {
  for (auto it = routes.begin_fanout_gids(from); it != routes.end_fanout_gids(from); ++it) {
    unsigned wire = *it;
    std::vector<unsigned> path;
    const DEV_ELEMENT_ENUM kind = routes.get_route_element(wire)->get_element_enum();
    if (kind == DEV_ELEMENT_H_VR || kind == DEV_ELEMENT_V_VR) {
      path.push_back(wire);
      wire = *routes.begin_fanout_gids(wire);
    }
    const DYGR_ROUTE_ELEMENT* e = routes.get_route_element(wire);
    if (e->get_span() == 1 && e->get_end_x() - e->get_x() == dx && e->get_end_y() - e->get_y() == dy) {
      path.push_back(wire);
      return path;
    }
  }
  return {};
}

// A detour adds exactly the per-hop delay of its extra length, and the hops
// of the chain add up to the edge's delays at every corner.
TEST_F(RouteTest, ADetourAddsItsExtraLengthAndTheHopsAddUpToTheEdge) {
  DESIGN_BUILDER b(route_fixture_description());
  CDB_ATOM_NODE* pad = b.input("pad");
  b.place_pad(pad, 0, 1, 0);
  CDB_ATOM_NODE* from = lut(b, "from", {pad}, 1, 1, 0);
  CDB_ATOM_NODE* to = lut(b, "to", {from}, 2, 1, 0);
  HOST_DESIGN* design = b.make_current();
  const DYGR_ROUTE_INFO& routes = *design->device()->get_die_info()->get_route_info();
  const DYGR_ROUTE_TILE& a = *routes.get_tile(1, 1);
  const DYGR_ROUTE_TILE& t = *routes.get_tile(2, 1);
  // Out of A northwards, east, then south into B: three tiles for a distance of one.
  std::vector<unsigned> path{DYGR_ROUTE_INFO::gid_of_index(size_t(a.first_output))};
  for (auto [dx, dy] : {std::pair{0, 1}, {1, 0}, {0, -1}}) {
    const std::vector<unsigned> wires = step(routes, path.back(), dx, dy);
    ASSERT_FALSE(wires.empty());
    path.insert(path.end(), wires.begin(), wires.end());
  }
  unsigned line = DEV_ILLEGAL_GLOBAL_ID;
  for (auto it = routes.begin_fanout_gids(path.back()); it != routes.end_fanout_gids(path.back()); ++it)
    if (routes.get_route_element(*it)->get_element_enum() == DEV_ELEMENT_LEIM_VR) line = *it;
  ASSERT_NE(line, DEV_ILLEGAL_GLOBAL_ID);
  path.push_back(line);
  path.push_back(*routes.begin_fanout_gids(line));  // the LAB line behind its register
  path.push_back(DYGR_ROUTE_INFO::gid_of_index(size_t(t.first_pin)));
  for (size_t k = 0; k + 1 < path.size(); ++k) ASSERT_TRUE(routes.feeds(path[k], path[k + 1])) << k;

  ROUTE_TREE tree;
  tree.source = from->get_single_oterm();
  for (size_t k = 0; k < path.size(); ++k) {
    tree.gids.push_back(path[k]);
    tree.parents.push_back(static_cast<int>(k) - 1);
  }
  tree.sinks.emplace_back(in(to, 0), static_cast<int>(path.size()) - 1);
  route_set_routing(*design, route_build_database(*design, {tree}));
  TDB_NETLIST* timing = tdc_create_timing_netlist(*design);
  const PTI_FAMILY_DELAYS& d = delays();
  EXPECT_EQ(edge_delay(in(to, 0)), estimate(in(to, 0)) + 2 * d.ic_per_hop);

  // The chain: the sink's own location first, the path from the sink side, the root.
  const TDB_RE_HOP_MANAGER& hops = timing->get_re_hop_manager();
  std::vector<unsigned> chain;
  for (int hop = hops.get_re_hop_for_iterm(in(to, 0)); hop != -1; hop = hops.get_parent(hop))
    chain.push_back(hops.get_gid(hop));
  std::vector<unsigned> expected{to->get_location_index()};
  expected.insert(expected.end(), path.rbegin(), path.rend());
  expected.push_back(from->get_location_index());
  EXPECT_EQ(chain, expected);
  for (const auto& [model, corner] : timing->get_corner_manager().models_and_corners()) {
    double sums[4] = {0, 0, 0, 0};
    for (int hop = hops.get_re_hop_for_iterm(in(to, 0)); hop != -1; hop = hops.get_parent(hop))
      for (int k = 0; k < 4; ++k) sums[k] += timing->get_re_hop_delays(corner).get_re_hop(hop).delays[k];
    const float total[4] = {float(sums[0]), float(sums[1]), float(sums[2]), float(sums[3])};
    EXPECT_EQ(tdb_re_hop_to_edge_order(total), timing->get_ic_edge_to_iterm(in(to, 0))->get_4_delays(corner));
  }
}

TEST(RouteDelay, HopSharesAddUpToTheScaledTotalsWithTheMinimumOfTheTotal) {
  // 55 + 3 x 38 + 0 + 30 = 199 ps slow; at 0.6 the minimum is round(159 x 0.6).
  const std::vector<int> slow{0, 55, 38, 38, 38, 0, 30};
  for (double scale : {1.0, 0.6, 0.8}) {
    const std::vector<TDB_RE_HOP> hops = route_hop_delays(slow, scale);
    ASSERT_EQ(hops.size(), slow.size());
    int max = 0, min = 0;
    for (const TDB_RE_HOP& hop : hops) {
      const TDB_4_DELAYS d = tdb_re_hop_to_edge_order(hop.delays);
      EXPECT_EQ(d.max_rise, d.max_fall);
      EXPECT_EQ(d.min_rise, d.min_fall);
      EXPECT_FALSE(hop.inverted);
      max += d.max_rise;
      min += d.min_rise;
    }
    EXPECT_EQ(max, pti_scale_delay(199, scale)) << scale;
    EXPECT_EQ(min, pti_scale_delay(pti_min_of_max(199), scale)) << scale;
  }
}

// Hops list {max_rise, max_fall, min_rise, min_fall} in seconds; edges
// (max_rise, min_rise, max_fall, min_fall) in ps.
TEST(RouteDelay, TheHopOrderConvertsToTheEdgeOrderAndBack) {
  const float hop[4] = {1e-12f, 2e-12f, 3e-12f, TDB_RE_HOP_UNSET};
  const TDB_4_DELAYS edge = tdb_re_hop_to_edge_order(hop);
  EXPECT_EQ(edge, (TDB_4_DELAYS{1, 3, 2, TDB_NOT_SET}));
  float back[4];
  tdb_edge_to_re_hop_order(edge, back);
  EXPECT_EQ(tdb_re_hop_to_edge_order(back), edge);
  EXPECT_EQ(back[3], TDB_RE_HOP_UNSET);
}

}  // namespace
