/*
 * Checks CDB_RE_ROUTING, the routing tree recorded by routing a small slot design, and the timing
 * hop chains built from it. The fixture builds the design, routes it and keeps its routing. Each
 * test then walks records from sink leaves through parents, stepping over aliases, up to source
 * entries. A register placed on a slot starts its own net at an alias of its data-input leaf, so
 * walks pass through that leaf and the slot into the driver's tree. Other tests cover source
 * lookup by port and arithmetic flag, internal-error checks, both alias forms, hop-chain delay
 * sums and the text dumps.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

#include "../route/route_fixture.h"
#include "cdb/cdb_atom_node.h"
#include "dev/dygr_route_info.h"
#include "fio/fio.h"
#include "host_test/host_test.h"
#include "redb/cdb_re_routing.h"
#include "tdb/tdb_re_hop.h"

namespace {

class RoutingDatabaseTest : public RouteTest {
 protected:
  // An ASSERT in SetUp stops the test before its body when routing fails, showing the router's
  // error. The atoms are copied out of the SLOT_DESIGN so the tests can name them.
  void SetUp() override {
    RouteTest::SetUp();
    DESIGN_BUILDER b(route_fixture_description());
    const SLOT_DESIGN s = build_slot_design(b);
    clk = s.clk, x = s.x, onslot = s.onslot, y0 = s.y0, y1 = s.y1, y2 = s.y2;
    lab_slot = s.lab_slot, cleared = s.cleared, adder = s.adder, summed = s.summed, slot = s.slot;
    design = b.make_current();
    const ROUTE_REPORT report = route_design(*design);
    ASSERT_TRUE(report.routed) << report.error;
    routing = design->routing();
  }

  // A record that is an element has its id read as a route gid and mapped to the device's element
  // kind. Any other record gives -1.
  int element_kind(int index) const {
    const DYGR_ROUTE_INFO& routes = *design->device()->get_die_info()->get_route_info();
    return routing->is_element(index) ? routes.get_route_element(unsigned(routing->get_id(index)))->get_element_enum()
                                      : -1;
  }
  CDB_ATOM_ITERM* d(CDB_ATOM_NODE* r) const { return r->get_input_term_by_type(DB_DATA_IN); }

  CDB_ATOM_OTERM* clk = nullptr;
  CDB_ATOM_NODE *x = nullptr, *onslot = nullptr, *y0 = nullptr, *y1 = nullptr, *y2 = nullptr;
  CDB_ATOM_NODE *lab_slot = nullptr, *cleared = nullptr, *adder = nullptr, *summed = nullptr;
  unsigned slot = 0;
  HOST_DESIGN* design = nullptr;
  const CDB_RE_ROUTING* routing = nullptr;
};

TEST_F(RoutingDatabaseTest, SinksSourcesAndParentsThroughTheRegisterOnItsSlot) {
  const int leaf = routing->get_sink_index(in(y0, 0));
  ASSERT_GE(leaf, 0);
  EXPECT_EQ(routing->get_unaliased_sink_index(in(y0, 0)), leaf);
  EXPECT_EQ(routing->get_input_port_iterm(leaf), in(y0, 0));
  EXPECT_EQ(routing->get_symbol(leaf).get_namespace(), ZSYM::INPUT_PORT_NAMESPACE);
  EXPECT_EQ(routing->get_sink_index(cleared->get_input_term_by_type(DB_CLOCK)) >= 0, true);
  EXPECT_EQ(routing->get_sink_index(x->get_input_term_by_type(DB_DATAB)), -1) << "no such input";

  // The register's own net starts at an alias of its data input's leaf.
  const int onslot_leaf = routing->get_sink_index(d(onslot));
  const int source = routing->get_source_index(onslot->get_single_oterm());
  ASSERT_GE(onslot_leaf, 0);
  EXPECT_TRUE(routing->is_alias(source));
  EXPECT_EQ(routing->resolve_alias(source), onslot_leaf);
  // For the leaf, get_parent is just the record's parent, and the next line expects that parent to
  // carry the slot's gid.
  EXPECT_EQ(routing->get_parent(onslot_leaf), routing->get_record(onslot_leaf).parent);
  EXPECT_EQ(routing->get_id(routing->get_parent(onslot_leaf)), static_cast<int>(slot));
  const int line = routing->get_record(source).first_child;
  EXPECT_EQ(element_kind(line), DEV_ELEMENT_LAB_LEIM);
  EXPECT_EQ(routing->get_record(line).parent, source);
  // line's own record points at the alias source, but get_parent resolves the alias and returns
  // the leaf's parent, the slot.
  EXPECT_EQ(routing->get_parent(line), routing->get_parent(onslot_leaf)) << "through the alias to the slot";

  // From y0 to the driver of the register: TLP, LEIM, the register's leaf,
  // the slot, the wires and x's output, then x's source entry.
  std::vector<int> path(routing->path_to_source(leaf).begin(), routing->path_to_source(leaf).end());
  // At least seven entries, so that indices 1 to 4 and the last two are distinct entries.
  ASSERT_GE(path.size(), 7u);
  EXPECT_EQ(element_kind(path[1]), DEV_ELEMENT_TLP);
  EXPECT_EQ(element_kind(path[2]), DEV_ELEMENT_LAB_LEIM);
  EXPECT_EQ(path[3], onslot_leaf);
  EXPECT_EQ(routing->get_input_port_iterm(path[3]), d(onslot));
  EXPECT_EQ(routing->get_id(path[4]), static_cast<int>(slot));
  EXPECT_EQ(element_kind(path[path.size() - 2]), DEV_ELEMENT_OUTPUT);
  EXPECT_EQ(path.back(), routing->get_source_index(x->get_single_oterm()));
  EXPECT_EQ(routing->get_symbol(path.back()).get_namespace(), ZSYM::OUTPUT_PORT_NAMESPACE);
  EXPECT_EQ(routing->get_symbol(path[1]).get_namespace(), ZSYM::DEV_ELEMENT_NAMESPACE);
  // The register on the LAB-level slot continues the tree of its own driver the same way.
  const int clear_leaf = routing->get_sink_index(cleared->get_input_term_by_type(DB_SCLR));
  EXPECT_EQ(element_kind(routing->get_parent(clear_leaf)), DEV_ELEMENT_TLP);
  EXPECT_EQ(routing->get_parent(routing->get_parent(clear_leaf)),
            routing->get_parent(routing->get_sink_index(d(lab_slot))));
}

// source_has_port matches the oterm, the port and the arithmetic flag together. x's plain output
// is found only without the flag, the adder's sum output only with it, and a port of another oterm
// never; a hit returns the same index as get_source_index.
TEST_F(RoutingDatabaseTest, SourceEntriesByPortAndArithmeticFlag) {
  const CDB_ATOM_OTERM* out = x->get_single_oterm();
  const CDB_ATOM_OTERM* sum = adder->get_output_term_by_type(DB_SUM_OUT);
  const struct {
    const CDB_ATOM_OTERM* oterm;
    CDB_ATOM_LOGICAL_PORT port;
    bool arith;
    bool found;
  } cases[] = {
      {out, CDB_ATOM_LOGICAL_PORT(out), false, true},
      {out, CDB_ATOM_LOGICAL_PORT(out), true, false},
      {out, CDB_ATOM_LOGICAL_PORT(sum), false, false},
      {sum, CDB_ATOM_LOGICAL_PORT(sum), true, true},
      {sum, CDB_ATOM_LOGICAL_PORT(sum), false, false},
  };
  for (const auto& c : cases) {
    const int index = routing->source_has_port(c.oterm, c.port, c.arith);
    EXPECT_EQ(index >= 0, c.found) << c.oterm->get_port_type() << " " << c.arith;
    if (c.found) {
      EXPECT_EQ(index, routing->get_source_index(c.oterm, c.arith));
    }
  }
}

TEST_F(RoutingDatabaseTest, HeaderChecksReportInternalErrors) {
  // While this guard is in scope, internal errors become exceptions, so the message can be checked
  // for the failed condition.
  host_test::THROWING_INTERNAL_ERRORS throwing;
  const int source = routing->get_source_index(x->get_single_oterm());
  try {
    routing->get_input_port_iterm(source);
    FAIL() << "a source entry names no input port";
  } catch (const host_test::INTERNAL_ERROR& e) {
    EXPECT_NE(std::string(e.what()).find("port_info[port_id].is_input_atom_port()"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("VESK"), std::string::npos) << e.what();
  }
  CDB_RE_ROUTING detached(nullptr);
  // The unary + turns each captureless lambda into a function pointer, so the braced list has one
  // element type.
  for (auto query : {+[](const CDB_RE_ROUTING& r, const CDB_ATOM_ITERM* i) { r.get_sink_index(i); },
                     +[](const CDB_RE_ROUTING& r, const CDB_ATOM_ITERM* i) { r.get_unaliased_sink_index(i); }}) {
    try {
      query(detached, in(y0, 0));
      FAIL() << "a routing without its netlist";
    } catch (const host_test::INTERNAL_ERROR& e) {
      EXPECT_NE(std::string(e.what()).find("m_atom_netlist"), std::string::npos) << e.what();
    }
  }
}

// An alias is the record plus its 16-bit offset, or from the alias table
// when the record it stands for is too far away; a broken index throws.
TEST_F(RoutingDatabaseTest, BothAliasFormsAndTheMiss) {
  // Every index resolves without throwing, whether it is an alias or not.
  for (int index = 0; index < routing->size(); ++index) EXPECT_NO_THROW(routing->resolve_alias(index));
  const int near = routing->get_source_index(onslot->get_single_oterm());
  EXPECT_NE(routing->get_record(near).alias_offset, CDB_RE_ROUTING::ALIAS_IN_TABLE);

  CDB_RE_ROUTING far(design->netlist());
  const int source = far.add_source(x->get_single_oterm());
  int last = source;
  // 40000 elements put the second source more than 40000 records after the first, which the test
  // expects to be too far for the offset form, so set_alias stores it in the table.
  for (int k = 0; k < 40000; ++k) last = far.add_element(last, slot);
  const int alias = far.add_source(onslot->get_single_oterm());
  far.set_alias(alias, source);
  EXPECT_EQ(far.get_record(alias).alias_offset, CDB_RE_ROUTING::ALIAS_IN_TABLE);
  EXPECT_EQ(far.resolve_alias(alias), source);
  EXPECT_EQ(far.resolve_alias(last), last) << "not an alias";
  // -1 and size() lie just outside the valid indices, and both throw out_of_range with that
  // message.
  for (int broken : {-1, far.size()}) {
    try {
      far.resolve_alias(broken);
      FAIL() << broken;
    } catch (const std::out_of_range& e) {
      EXPECT_STREQ(e.what(), "Key not found");
    }
  }
}

// Every routed sink has its own chain: its location first, the path from
// the sink side, the root on the driver's location; chains meet only at the
// root, and each adds up to its edge at every corner.
TEST_F(RoutingDatabaseTest, EverySinkHasItsOwnChainToItsDriversRoot) {
  const TDB_RE_HOP_MANAGER& hops = tdb()->get_re_hop_manager();
  std::map<int, int> children;
  int chains = 0;
  for (const CDB_ATOM_NODE* atom : design->netlist()->nodes())
    for (const CDB_ATOM_ITERM* iterm : atom->iterms()) {
      // -1 means this input has no hop chain, so only routed sinks are counted.
      const int first = hops.get_re_hop_for_iterm(iterm);
      if (first < 0) continue;
      ++chains;
      EXPECT_EQ(hops.get_gid(first), atom->get_location_index()) << atom->get_name();
      EXPECT_EQ(hops.get_iterm_for_re_hop(first), iterm);
      int root = first;
      // Walking parents to -1 finds the root and tallies, per hop, how many chain steps lead into
      // it.
      for (int hop = first; hop != -1; hop = hops.get_parent(hop)) {
        root = hop;
        if (hops.get_parent(hop) != -1) ++children[hops.get_parent(hop)];
      }
      const CDB_ATOM_OTERM* driver = iterm->get_source(CDB_TRAVERSE::FLATTEN);
      EXPECT_EQ(hops.get_oterm_for_re_hop(root), driver) << atom->get_name();
      EXPECT_EQ(hops.get_re_hop_for_oterm(driver), root);
      EXPECT_EQ(hops.get_gid(root), driver->get_my_node()->get_location_index());
      for (const auto& [model, corner] : tdb()->get_corner_manager().models_and_corners()) {
        // Delays are summed in double over the whole chain and converted to float once, then put
        // in edge order before being compared with that corner's four edge delays.
        double sums[4] = {0, 0, 0, 0};
        for (int hop = first; hop != -1; hop = hops.get_parent(hop))
          for (int k = 0; k < 4; ++k) sums[k] += tdb()->get_re_hop_delays(corner).get_re_hop(hop).delays[k];
        const float total[4] = {float(sums[0]), float(sums[1]), float(sums[2]), float(sums[3])};
        EXPECT_EQ(tdb_re_hop_to_edge_order(total), tdb()->get_ic_edge_to_iterm(iterm)->get_4_delays(corner))
            << atom->get_name();
      }
    }
  EXPECT_GE(chains, 10);
  // Roots, the hops with an oterm, are skipped; any other hop reached from two steps would be
  // shared by two chains.
  for (const auto& [hop, count] : children) {
    if (!hops.get_oterm_for_re_hop(hop)) {
      EXPECT_EQ(count, 1) << "hop " << hop << " is on two chains";
    }
  }
  EXPECT_EQ(hops.get_gid(hops.get_re_hop_for_oterm(onslot->get_single_oterm())), slot)
      << "a register on a slot roots its own net";
}

// The model-feature walk: from a sink up to the first destination wire
// (element data item 20 of 4 or 5), counting the sinks below each TLP.
TEST_F(RoutingDatabaseTest, TheWalkFromASinkFindsItsLineAndTheSinksSharingItsPin) {
  const DEV_BASIC_INFO* info = design->device()->get_basic_info();
  const struct {
    CDB_ATOM_ITERM* sink;
    int sinks_on_pin;
  } cases[] = {{in(y0, 0), 2}, {in(y1, 0), 2}, {in(y2, 0), 1}, {d(onslot), 0}};
  for (const auto& c : cases) {
    int tlp = 0, wire = -1;
    // Non-element records are skipped but still climbed through. The loop ends at the first
    // matching wire or past the root.
    for (int index = routing->get_sink_index(c.sink); index >= 0 && wire < 0; index = routing->get_parent(index)) {
      if (!routing->is_element(index)) continue;
      if (element_kind(index) == DEV_ELEMENT_TLP) {
        std::vector<int> leaves;
        routing->get_leaves(index, leaves);
        // Only leaves whose id is 0 or more and names an input port count toward the pin's sinks.
        for (int leaf : leaves) tlp += routing->get_id(leaf) >= 0 && routing->is_input_port(routing->get_id(leaf));
      }
      int role = 0;
      const DEV_ELEMENT_INFO* element = info->get_element_by_enum(static_cast<DEV_ELEMENT_ENUM>(element_kind(index)));
      if (element && element->get_int_data(DEV_ELEMENT_DATA_WIRE_ROLE, role) && (role == 4 || role == 5))
        wire = element_kind(index);
    }
    EXPECT_EQ(tlp, c.sinks_on_pin);
    EXPECT_EQ(wire, c.sink == d(onslot) ? -1 : DEV_ELEMENT_LAB_LEIM) << "onslot's leaf sits below its slot";
  }
}

// The inspection walks stop at the driver's location: the database walk
// lists the routing elements before it, the hop walk all hops up to it.
TEST_F(RoutingDatabaseTest, InspectionWalksStopAtTheDriversLocation) {
  // The slot's gid as an int, the form that get_id and the hop gids are compared in.
  const int driver = static_cast<int>(slot);
  std::vector<int> database;
  for (int index = routing->get_unaliased_sink_index(in(y2, 0)); index >= 0;) {
    const int id = routing->get_id(index);
    // This walk treats ids below -1 as elements; it stops on the driver's slot and records the
    // kinds of the others.
    if (id < -1 && id == driver) break;
    if (id < -1) database.push_back(element_kind(index));
    const int parent = routing->get_record(index).parent;
    // An alias parent is stepped over to the parent of the record it stands for, the same way
    // get_parent resolves it.
    index = routing->is_alias(parent) ? routing->get_record(routing->resolve_alias(parent)).parent : parent;
  }
  EXPECT_EQ(database, (std::vector<int>{DEV_ELEMENT_TLP, DEV_ELEMENT_LAB_LEIM}));
  const TDB_RE_HOP_MANAGER& hops = tdb()->get_re_hop_manager();
  std::vector<unsigned> timing;
  for (int hop = hops.get_re_hop_for_iterm(in(y2, 0)); hop != -1; hop = hops.get_parent(hop)) {
    // The first hop is kept even if it sits at the driver's gid; the walk stops at the next hop on
    // that gid.
    if (!timing.empty() && static_cast<int>(hops.get_gid(hop)) == driver) break;
    timing.push_back(hops.get_gid(hop));
  }
  // y2 has three hops, its own location first, before the driver's slot is reached.
  EXPECT_EQ(timing.size(), 3u);
  EXPECT_EQ(timing.front(), y2->get_location_index());
}

TEST_F(RoutingDatabaseTest, DumpsListTheTreesAndTheChains) {
  std::ostringstream text;
  // A skip flag of 0 dumps every element; with it set, that LEIM element's name no longer appears.
  routing->debug_dump(text, CDB_RE_ROUTING_VIMO_SKIP{0});
  EXPECT_NE(text.str().find(fmt::format("SOURCE onslot.")), std::string::npos);
  EXPECT_NE(text.str().find("(alias of ["), std::string::npos);
  EXPECT_NE(text.str().find("LEIM_VR0_X2_Y2"), std::string::npos);
  std::ostringstream skipped;
  routing->debug_dump(skipped, CDB_RE_ROUTING_VIMO_SKIP{true});
  EXPECT_EQ(skipped.str().find("LEIM_VR0_X2_Y2"), std::string::npos);
  // The hop dump goes to a file in the temp directory, is read back whole, then removed.
  const std::string path = (std::filesystem::temp_directory_path() / "vesk_route_hops.txt").string();
  ASSERT_TRUE(tdb()->get_re_hop_manager().dump(FIO_PATH(path), tdb()->get_re_hop_delays(), 2));
  std::ifstream file(path);
  const std::string hops((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_NE(hops.find("NET x."), std::string::npos);
  EXPECT_NE(hops.find("  SINK y2."), std::string::npos);
  std::filesystem::remove(path);
}

}  // namespace
