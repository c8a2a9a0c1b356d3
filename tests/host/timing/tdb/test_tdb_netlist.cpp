/*
 * Exercises the timing netlist without the analyser: node ids and their blocks of 256, observer
 * callbacks and which types reach an observer, a delay-change switch that still records the
 * change, four delays per corner with corner switching, fanin filters and clock edges of a
 * register cell, and routing hops with per-corner delays. RECORDER turns each callback into a
 * string, so a whole callback sequence compares in one assertion. Each test builds and owns its
 * own netlist.
 */
#include <gtest/gtest.h>

#include "host_test/host_test.h"
#include "cdb/cdb_atom_iterm.h"
#include "tdb/tdb_netlist.h"

namespace {

// Records every callback as "<type>:<id>[:<id>]".
class RECORDER : public TDB_CALLBACK_INTERFACE {
 public:
  // Filled in callback order; netlist_delete is recorded with 0 because it has no node or edge id.
  std::vector<std::string> seen;
  void tdb_callback_node_create(TDB_NODE* n) override { add("node_create", n->get_id()); }
  void tdb_callback_node_delete(TDB_NODE* n) override { add("node_delete", n->get_id()); }
  void tdb_callback_edge_create(TDB_EDGE* e, TDB_NETLIST*) override { add("edge_create", e->get_id()); }
  void tdb_callback_edge_delete(TDB_EDGE* e, TDB_NETLIST*) override { add("edge_delete", e->get_id()); }
  void tdb_callback_edge_swap_src_node(TDB_EDGE* e, TDB_NODE* old, TDB_NETLIST*) override {
    add("swap_src", e->get_id(), old->get_id());
  }
  void tdb_callback_edge_delay_change(TDB_EDGE* e) override { add("delay", e->get_id()); }
  void tdb_callback_netlist_delete(TDB_NETLIST*) override { add("netlist_delete", 0); }

 private:
  // A second id is written only when b is not negative; only the source-swap callback passes one.
  void add(const char* what, int a, int b = -1) {
    std::string text = what;
    text += ':';
    text += std::to_string(a);
    if (b >= 0) {
      text += ':';
      text += std::to_string(b);
    }
    seen.push_back(text);
  }
};

// With the defaults the node is buried, in no cell and without flags.
TDB_NODE* make_node(TDB_NETLIST& tdb, TDB_NETLIST_CELL* cell = nullptr,
                    TDB_CELL_ROLE role = TDB_CELL_ROLE_BURIED, unsigned flags = 0) {
  TDB_NODE_SPEC spec;
  spec.flags = flags;
  return tdb.create_node(spec, cell, role);
}

TEST(TdbNetlist, IdsAndBlocksOf256) {
  TDB_NETLIST tdb;
  for (int i = 0; i < 300; ++i) make_node(tdb);
  ASSERT_EQ(tdb.get_node_count(), 300);
  ASSERT_EQ(tdb.node_blocks().size(), 2u);
  TDB_NODE* n = tdb.get_node(257);
  // 300 nodes fill block 0 (ids 0 to 255) and part of block 1, so id 257 sits in block 257 >> 8 =
  // 1 at slot 257 & 0xff = 1.
  EXPECT_EQ(&(*tdb.node_blocks()[257 >> 8])[257 & 0xff], n);
  tdb.delete_node(n);
  // Deleting keeps the slot but marks it with id -1, and get_node then returns null for it, as it
  // does for ids out of range.
  EXPECT_EQ((*tdb.node_blocks()[1])[1].get_id(), -1);
  EXPECT_EQ(tdb.get_node(257), nullptr);
  EXPECT_EQ(tdb.get_node(-1), nullptr);
  EXPECT_EQ(tdb.get_node(300), nullptr);
  // Ids are never reused.
  EXPECT_EQ(make_node(tdb)->get_id(), 300);
  // 301 nodes made, one deleted: get_valid_nodes skips the marked slot.
  EXPECT_EQ(tdb.get_valid_nodes().size(), 300u);
}

TEST(TdbNetlist, CallbacksInOrderForTheAttachedTypesOnly) {
  RECORDER rec;
  auto tdb = std::make_unique<TDB_NETLIST>();
  for (int type : {TDB_CALLBACK_NODE_CREATE, TDB_CALLBACK_NODE_DELETE, TDB_CALLBACK_EDGE_CREATE,
                   TDB_CALLBACK_EDGE_DELETE, TDB_CALLBACK_EDGE_SWAP_SRC_NODE, TDB_CALLBACK_NETLIST_DELETE})
    tdb->attach_or_detach_observer(&rec, type, true);
  TDB_NODE* a = make_node(*tdb);
  TDB_NODE* b = make_node(*tdb);
  TDB_NODE* c = make_node(*tdb);
  TDB_EDGE* e = tdb->create_edge(a, b, TDB_EDGE_TYPE_INTERCONNECT, TDB_IC_PORT_TYPE);
  e->set_4_delays({1, 2, 3, 4});  // delay type not attached
  // The callback names the old source a, id 0.
  tdb->swap_src_node(e, c);
  // b's only edge is e, so edge_delete:0 is reported before node_delete:1.
  tdb->delete_node(b);  // takes its edge first
  // Destroying the netlist reports netlist_delete only: a and c bring no node_delete, as the
  // expected list shows.
  tdb.reset();
  const std::vector<std::string> expected = {"node_create:0", "node_create:1", "node_create:2",
                                             "edge_create:0", "swap_src:0:0",  "edge_delete:0",
                                             "node_delete:1", "netlist_delete:0"};
  EXPECT_EQ(rec.seen, expected);
}

TEST(TdbNetlist, EdgeDelayCallbackCanBeSwitchedOffWithoutLosingTheChange) {
  RECORDER rec;
  TDB_NETLIST tdb;
  tdb.attach_or_detach_observer(&rec, TDB_CALLBACK_EDGE_DELAY_CHANGE, true);
  TDB_NODE* a = make_node(tdb);
  TDB_NODE* b = make_node(tdb);
  TDB_EDGE* e = tdb.create_edge(a, b, TDB_EDGE_TYPE_CELL, 0);
  // Clears the change record, so what follows holds only the next delay change.
  tdb.changes() = TDB_CHANGE_RECORD{};
  tdb.set_edge_delay_callback_enabled(false);
  e->set_4_delays({10, 8, 12, 9});
  EXPECT_TRUE(rec.seen.empty());
  // The change is still recorded with the callback off: e's destination b, id 1, is listed.
  EXPECT_EQ(tdb.changes().forward_nodes, std::vector<int>{1});
  tdb.set_edge_delay_callback_enabled(true);
  e->set_4_delays({11, 8, 12, 9});
  EXPECT_EQ(rec.seen, std::vector<std::string>{"delay:0"});
}

TEST(TdbNetlist, FourDelaysPerCornerAndTheirOrder) {
  TDB_NETLIST tdb(2);
  TDB_EDGE* e = tdb.create_edge(make_node(tdb), make_node(tdb), TDB_EDGE_TYPE_CELL, 0);
  e->set_4_delays({100, 80, 120, 90}, 0);
  e->set_4_delays({60, 48, 72, 54}, 1);
  EXPECT_EQ(e->get_4_delays(), (TDB_4_DELAYS{100, 80, 120, 90}));
  // Without a corner argument corner 0 is used; the max delay is the larger of max rise 100 and
  // max fall 120.
  EXPECT_EQ(e->get_max_delay(), 120);
  // In corner 1 the minimum over both edges is the smaller of 48 and 54.
  EXPECT_EQ(e->get_delay(TDB_MAXMIN_MIN, TDB_DELAY_EDGE_BOTH, 1), 48);
  EXPECT_EQ(e->get_delay(TDB_MAXMIN_MAX, TDB_DELAY_EDGE_RISE, 1), 60);
  // After the switch to the second model, corner 1's delays are what the corner-less getter
  // returns.
  ASSERT_TRUE(tdb.get_corner_manager().change_corner(*tdb.get_corner_manager().models_and_corners()[1].first));
  EXPECT_EQ(e->get_4_delays(), (TDB_4_DELAYS{60, 48, 72, 54}));
  EXPECT_EQ(tdb.get_corner_manager().get_current_corner_string(), "Timing model fast_0c");
}

TEST(TdbNetlist, FaninFiltersAndClockEdges) {
  TDB_NETLIST tdb;
  TDB_NETLIST_CELL* cell = tdb.create_cell(4, nullptr);
  TDB_NODE* clk = make_node(tdb, cell, TDB_CELL_ROLE_INPUT, tdb_node_flag::INPUT_PIN);
  TDB_NODE* d = make_node(tdb, cell, TDB_CELL_ROLE_INPUT, tdb_node_flag::INPUT_PIN);
  TDB_NODE* keeper = make_node(tdb, cell, TDB_CELL_ROLE_KEEPER, tdb_node_flag::REG_KEEPER);
  TDB_EDGE* data = tdb.create_edge(d, keeper, TDB_EDGE_TYPE_CELL, 20);
  // The last argument is the clock sense that get_sense returns.
  TDB_EDGE* clock = tdb.create_edge(clk, keeper, TDB_EDGE_TYPE_CLOCK, 7, 1);
  EXPECT_EQ(keeper->fanin_edges_size(&tdb, TDB_EDGE_FANIN_TYPE_DATA), 1);
  EXPECT_EQ(*keeper->begin_fanin(TDB_EDGE_FANIN_TYPE_CLOCK), clock);
  EXPECT_EQ(*keeper->begin_fanin(TDB_EDGE_FANIN_TYPE_DATA), data);
  EXPECT_EQ(keeper->fanin_edges_size(&tdb, TDB_EDGE_FANIN_TYPE_ALL), 2);
  EXPECT_EQ(keeper->begin_clock_edges(), clock);
  EXPECT_EQ(clk->begin_clock_edges(), clock);
  EXPECT_EQ(clock->get_sense(), 1);
  EXPECT_EQ(clock->get_flags() & tdb_edge_flag::TYPE_MASK, 0u);
  EXPECT_EQ(data->get_flags() & tdb_edge_flag::TYPE_MASK, 0x80000u);
  // The keeper is the cell's first clocked buried node.
  EXPECT_EQ(cell->first_clocked_buried_id(tdb), keeper->get_id());
  // The input iteration yields the two input node ids in creation order.
  EXPECT_EQ(std::vector<int>(cell->begin_input(), cell->end_input()), (std::vector<int>{0, 1}));
  tdb.verify();
  // Removing the cell by its atom id removes its nodes and edges with it.
  tdb.remove_cell(4);
  EXPECT_EQ(tdb.get_cell_from_atom_id(4), nullptr);
  EXPECT_TRUE(tdb.get_valid_nodes().empty());
  EXPECT_TRUE(tdb.get_valid_edges().empty());
}

TEST(TdbNetlist, RoutingHopsPerCorner) {
  TDB_NETLIST tdb(2);
  TDB_RE_HOP_MANAGER& hops = tdb.get_re_hop_manager();
  // a is a root hop with gid 100; b is its child with gid 101.
  const int a = hops.add_hop(TDB_RE_HOP_MANAGER::INVALID_ID, 100);
  const int b = hops.add_hop(a, 101);
  const CDB_ATOM_ITERM term(DB_DATA_IN);
  const CDB_ATOM_ITERM* iterm = &term;
  // An iterm not yet assigned a hop reads INVALID_ID.
  EXPECT_EQ(hops.get_re_hop_for_iterm(iterm), TDB_RE_HOP_MANAGER::INVALID_ID);
  hops.set_re_hop_for_iterm(iterm, b);
  EXPECT_EQ(hops.get_re_hop_for_iterm(iterm), b);
  EXPECT_EQ(hops.get_parent(b), a);
  EXPECT_EQ(hops.get_parent(a), TDB_RE_HOP_MANAGER::INVALID_ID);
  EXPECT_EQ(hops.get_gid(b), 101u);
  TDB_RE_HOP hop;
  hop.delays[0] = -1.5e-10f;
  // Hop delays are kept per corner: writing corner 1 leaves corner 0 at TDB_RE_HOP_UNSET.
  tdb.get_re_hop_delays(1).set_re_hop(b, hop);
  EXPECT_FLOAT_EQ(tdb.get_re_hop_delays(1).get_re_hop(b).delays[0], -1.5e-10f);
  EXPECT_EQ(tdb.get_re_hop_delays(0).get_re_hop(b).delays[0], TDB_RE_HOP_UNSET);
}

}  // namespace
