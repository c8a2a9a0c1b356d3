/*
 * Implements a timing node's edge access: each fan-in or fan-out list of edge ids is wrapped in a
 * range of iterators that resolve ids through the owning netlist's edge blocks. For fan-in, the
 * iterators also skip edges that do not match a data or clock filter. Clock-edge queries and
 * counts are built on these ranges.
 */
#include "tdb/tdb_node.h"

#include "tdb/tdb_netlist.h"

int TDB_EDGE_RANGE::size() const {
  int n = 0;
  // Counts by walking, so the cost is linear and a filtered range counts only the edges that pass
  // its filter.
  for (auto it = m_begin; !(it == m_end); ++it) ++n;
  return n;
}

const std::string& TDB_NODE::get_string_name(int) const { return m_name; }

const TDB_EDGE_BLOCKS* TDB_NODE::edge_table() const { return m_netlist ? &m_netlist->edge_blocks() : nullptr; }

TDB_EDGE_RANGE TDB_NODE::fanin_edges(int filter) const {
  return {TDB_EDGE_ITERATOR(edge_table(), &m_fanin, 0, filter),
          TDB_EDGE_ITERATOR(edge_table(), &m_fanin, m_fanin.size(), filter)};
}
TDB_EDGE_ITERATOR TDB_NODE::begin_fanin(int filter) const { return fanin_edges(filter).begin(); }
// The end iterator needs no filter: iterators compare by position only, and a filtered begin stops
// at the list size when nothing matches.
TDB_EDGE_ITERATOR TDB_NODE::end_fanin() const {
  return TDB_EDGE_ITERATOR(edge_table(), &m_fanin, m_fanin.size(), TDB_EDGE_FANIN_TYPE_ALL);
}
bool TDB_NODE::fanin_edges_empty(int filter) const { return fanin_edges(filter).empty(); }
int TDB_NODE::fanin_edges_size(const TDB_NETLIST*, int filter) const {
  return fanin_edges(filter).size();
}

TDB_EDGE_RANGE TDB_NODE::fanout_edges() const {
  return {TDB_EDGE_ITERATOR(edge_table(), &m_fanout, 0, TDB_EDGE_FANIN_TYPE_ALL),
          TDB_EDGE_ITERATOR(edge_table(), &m_fanout, m_fanout.size(), TDB_EDGE_FANIN_TYPE_ALL)};
}
TDB_EDGE_ITERATOR TDB_NODE::begin_fanout() const { return fanout_edges().begin(); }
TDB_EDGE_ITERATOR TDB_NODE::end_fanout() const { return fanout_edges().end(); }

std::vector<TDB_EDGE*> TDB_NODE::clock_edges() const {
  std::vector<TDB_EDGE*> out;
  // Fan-in takes the keeper's clock edges by filter, while fan-out edges are tested one by one, so
  // a clock pin contributes its arcs into keepers.
  for (TDB_EDGE* e : fanin_edges(TDB_EDGE_FANIN_TYPE_CLOCK)) out.push_back(e);
  for (TDB_EDGE* e : fanout_edges())
    if (e->is_clock_edge()) out.push_back(e);
  return out;
}

TDB_EDGE* TDB_NODE::begin_clock_edges() const {
  const auto edges = clock_edges();
  // An empty result gives null; otherwise a keeper's first clock fan-in edge comes before any
  // fan-out clock edge.
  return edges.empty() ? nullptr : edges.front();
}

CDB_ATOM_NODE* tdb_get_atom_from_node(const TDB_NODE* node) { return node ? node->get_atom() : nullptr; }
