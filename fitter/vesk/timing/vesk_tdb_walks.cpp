// Timing-graph walks: driver fanout, sink fanin, logic depth and critical cones.
#include "timing/vesk_tdb_walks.h"

#include <algorithm>

#include "cdb/cdb_atom_iterm.h"
#include "timing/vesk_tdb_api.h"
#include "sta/sta.h"
#include "tdb/tdb_netlist.h"
#include "util/vesk_message.h"

CDB_ATOM_ITERM* vesk_node_iterm(const TDB_NODE* node) {
  return node->is_input_pin() ? node->get_iterm() : nullptr;
}

int vesk_keeper_fanin_filter(const TDB_NODE* node) {
  // Keeper nodes are walked through their data fanin edges only.
  return node->has_flag(tdb_node_flag::KEEPER_FANIN) ? TDB_EDGE_FANIN_TYPE_DATA : TDB_EDGE_FANIN_TYPE_ALL;
}

bool vesk_is_ic_edge(const TDB_EDGE* edge) { return edge->is_interconnect(); }

namespace {
bool is_terminal_node(const TDB_NODE* node) { return vesk_node_iterm(node) || node->get_oterm(); }
}  // namespace

TDB_EDGE* vesk_get_unique_fanout_edge(TDB_NODE* node) {
  TDB_EDGE* the_edge = nullptr;
  int cnt = 0;
  for (TDB_EDGE* edge : node->fanout_edges()) {
    const TDB_NODE* dst = edge->get_dst_node();
    // A terminal destination means there is no internal node between the driver and its loads. The
    // assertion checks that no internal edge was picked before it.
    if (is_terminal_node(dst)) {
      VESK_ASSERT(!the_edge);
      return nullptr;
    }
    // Only destinations that themselves have fanout count, and at most one such edge is allowed.
    if (dst->has_fanout()) {
      ++cnt;
      VESK_ASSERT(cnt < 2);
      the_edge = edge;
    }
  }
  return the_edge;
}

void vesk_get_fanout_iterm_edges(TDB_NODE* node, std::vector<TDB_EDGE*>& out) {
  // Steps through the driver's single internal node first, so the loads hang off that node.
  if (TDB_EDGE* unique = vesk_get_unique_fanout_edge(node)) node = unique->get_dst_node();
  for (TDB_EDGE* edge : node->fanout_edges())
    if (vesk_node_iterm(edge->get_dst_node())) out.push_back(edge);
}

void vesk_collect_fanout_iterm_edges(TDB_NODE* node, std::vector<TDB_EDGE*>& out) {
  for (TDB_EDGE* edge : node->fanout_edges()) {
    TDB_NODE* dst = edge->get_dst_node();
    if (vesk_node_iterm(dst)) {
      out.push_back(edge);
    } else if (!is_terminal_node(dst)) {
      for (TDB_EDGE* next : dst->fanout_edges())
        if (vesk_node_iterm(next->get_dst_node())) out.push_back(next);
    }
  }
}

TDB_EDGE* vesk_get_net_fanin_edge(TDB_NODE* node) {
  for (TDB_EDGE* edge : node->fanin_edges())
    if (vesk_is_ic_edge(edge) && edge->get_src_node()) return edge;
  return nullptr;
}

int vesk_get_node_wns_sum(TDB_NODE* node, bool flag) { return vesk_get_wns_sum(sta_get_node_wns_map(node, flag)); }

void vesk_set_node_mark(const TDB_NODE* node, std::vector<int>& marks, int value) {
  const size_t id = static_cast<size_t>(node->get_id());
  // Growing the vector fills new slots with -1, so every id other than this one stays unmarked.
  if (id >= marks.size()) marks.resize(id + 1, -1);
  marks[id] = value;
}

int vesk_get_fanin_depth(TDB_NODE* node, std::vector<int>& marks) {
  // Registers end a path at depth 0 and are not memoised.
  if (node->is_register_kind()) return 0;
  const size_t id = static_cast<size_t>(node->get_id());
  if (id < marks.size() && marks[id] != -1) return marks[id];
  int depth = 0;
  for (TDB_EDGE* edge : node->fanin_edges()) {
    TDB_NODE* src = edge->get_src_node();
    if (!src || sta_is_node_in_clock_network(src)) continue;
    // Each input-pin source on the longest path adds 1, and sources in the clock network are
    // ignored.
    depth = std::max(depth, vesk_get_fanin_depth(src, marks) + (vesk_node_iterm(src) ? 1 : 0));
  }
  vesk_set_node_mark(node, marks, depth);
  return depth;
}

namespace {
struct CONE_WALK {
  VESK_TDB_API& tdb;
  std::vector<TDB_NODE*>& out;
  std::vector<int>& marks;
  int limit;
  const VESK_WNS_MAP* map;

  void step_fanin(TDB_NODE* node, int filter) {
    for (TDB_EDGE* edge : node->fanin_edges(filter)) {
      TDB_NODE* src = edge->get_src_node();
      if (!src || sta_is_node_in_clock_network(src)) continue;
      const CDB_ATOM_ITERM* iterm = vesk_node_iterm(src);
      if (iterm && iterm->is_global()) continue;
      step(src);
    }
  }

  void step(TDB_NODE* node) {
    // Registers and nodes that are already marked stop the walk. The mark is set before the margin
    // test, so a node over the limit is reached once and then dropped.
    if (node->is_register_kind() || marks[node->get_id()] != -1) return;
    marks[node->get_id()] = 1;
    if (map && limit > 0) {
      tdb.assert_committed();
      // A margin above the limit prunes this node's whole fanin cone, and the node itself is not
      // appended.
      if (sta_get_min_margin(*map, node, true) > limit) return;
    }
    step_fanin(node, TDB_EDGE_FANIN_TYPE_ALL);
    // The node is appended after its fanin, which gives post-order, and only if it carries an
    // output term.
    if (node->get_oterm()) out.push_back(node);
  }
};
}  // namespace

void vesk_collect_critical_cones(TDB_NETLIST* netlist, VESK_TDB_API& tdb, std::vector<TDB_NODE*>& out,
                                 int limit, const VESK_WNS_MAP* map) {
  // Filtering by margin needs fresh timing, so pending changes are committed and the analyser is
  // updated first.
  if (map && limit > 0) {
    tdb.commit_changes();
    sta_increm_update_timing();
  }
  // step indexes `marks` by node id directly, so the vector covers the whole node count up front.
  std::vector<int> marks(netlist->get_node_count(), -1);
  tdb.commit_changes();
  CONE_WALK walk{tdb, out, marks, limit, map};
  for (TDB_NODE* endpoint : sta_get_timing_endpoints()) {
    // Clock sources start no cone.
    if (endpoint->is_clock_source()) continue;
    // The analyser's endpoints are keepers: their cones start at the data pins.
    if (endpoint->is_register_kind()) walk.step_fanin(endpoint, vesk_keeper_fanin_filter(endpoint));
    else walk.step(endpoint);
  }
}
