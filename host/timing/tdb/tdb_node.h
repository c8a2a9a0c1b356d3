// A timing node: an atom's input or output pin, or a node buried in its cell.
// A deleted node keeps its slot with id -1.
#pragma once

#include <string>
#include <vector>

#include "tdb/tdb_edge.h"
#include "tdb/tdb_types.h"

// Live edges of one node side in order, optionally filtered by fan-in type.
// The steps are inline: analysis walks take one per edge.
class TDB_EDGE_ITERATOR {
 public:
  TDB_EDGE_ITERATOR(const TDB_EDGE_BLOCKS* edges, const std::vector<int>* ids, size_t pos, int filter)
      : m_edges(edges), m_ids(ids), m_pos(pos), m_filter(filter) {
    skip();
  }
  // Edge lists hold live edges only.
  TDB_EDGE* operator*() const {
    const int id = (*m_ids)[m_pos];
    return &(*(*m_edges)[id >> TDB_BLOCK_SHIFT])[id & (TDB_BLOCK_SIZE - 1)];
  }
  TDB_EDGE_ITERATOR& operator++() {
    ++m_pos;
    skip();
    return *this;
  }
  bool operator==(const TDB_EDGE_ITERATOR& other) const { return m_pos == other.m_pos; }

 private:
  // Without a filter nothing is skipped.
  void skip() {
    if (m_filter == TDB_EDGE_FANIN_TYPE_ALL) return;
    const bool clock = m_filter == TDB_EDGE_FANIN_TYPE_CLOCK;
    while (m_pos < m_ids->size() && (**this)->is_clock_edge() != clock) ++m_pos;
  }
  const TDB_EDGE_BLOCKS* m_edges;
  const std::vector<int>* m_ids;
  size_t m_pos;
  int m_filter;
};

struct TDB_EDGE_RANGE {
  TDB_EDGE_ITERATOR m_begin, m_end;
  TDB_EDGE_ITERATOR begin() const { return m_begin; }
  TDB_EDGE_ITERATOR end() const { return m_end; }
  bool empty() const { return m_begin == m_end; }
  int size() const;
};

class TDB_NODE {
 public:
  int get_id() const { return m_id; }
  bool is_deleted() const { return m_id == -1; }
  TDB_NETLIST* get_netlist() const { return m_netlist; }
  unsigned get_flags() const { return m_flags; }
  void set_flags(unsigned flags) { m_flags = flags; }
  bool has_flag(unsigned bits) const { return (m_flags & bits) != 0; }
  bool is_keeper() const { return has_flag(tdb_node_flag::REGISTER_KIND); }
  bool is_register_kind() const { return has_flag(tdb_node_flag::REGISTER_KIND); }
  bool is_input_pin() const { return has_flag(tdb_node_flag::INPUT_PIN); }
  bool is_clock_source() const { return has_flag(tdb_node_flag::CLOCK_SOURCE); }
  // A timing endpoint: a keeper checked against its capture clock.
  bool is_endpoint() const { return is_keeper(); }

  CDB_ATOM_NODE* get_atom() const { return m_atom; }
  CDB_ATOM_ITERM* get_iterm() const { return m_iterm; }
  CDB_ATOM_OTERM* get_oterm() const { return m_oterm; }
  int get_clock_id() const { return m_clock_id; }
  // Id of the atom whose cell holds this node, or -1.
  int get_cell_atom_id() const { return m_cell_atom_id; }
  // CLOCK for a clock pin (its arcs into keepers are clock edges), else DATA.
  TDB_EDGE_FANIN_TYPE deprecated_get_edge_fanin_type() const { return m_fanin_type; }
  const std::string& get_string_name(int format = 0) const;

  // The filter for keeper nodes: DATA or CLOCK; ALL for every other node.
  TDB_EDGE_RANGE fanin_edges(int filter = TDB_EDGE_FANIN_TYPE_ALL) const;
  TDB_EDGE_ITERATOR begin_fanin(int filter = TDB_EDGE_FANIN_TYPE_ALL) const;
  TDB_EDGE_ITERATOR end_fanin() const;
  bool fanin_edges_empty(int filter = TDB_EDGE_FANIN_TYPE_ALL) const;
  int fanin_edges_size(const TDB_NETLIST* netlist, int filter = TDB_EDGE_FANIN_TYPE_ALL) const;
  TDB_EDGE_RANGE fanout_edges() const;
  TDB_EDGE_ITERATOR begin_fanout() const;
  TDB_EDGE_ITERATOR end_fanout() const;
  bool has_fanout() const { return !m_fanout.empty(); }
  // Clock edges: a keeper's clock fan-in, then a clock pin's arcs into keepers.
  std::vector<TDB_EDGE*> clock_edges() const;
  TDB_EDGE* begin_clock_edges() const;

  const std::vector<int>& fanin_ids() const { return m_fanin; }
  const std::vector<int>& fanout_ids() const { return m_fanout; }

 private:
  friend class TDB_NETLIST;
  int m_id = -1;
  unsigned m_flags = 0;
  int m_clock_id = -1;
  int m_cell_atom_id = -1;
  TDB_EDGE_FANIN_TYPE m_fanin_type = TDB_EDGE_FANIN_TYPE_DATA;
  TDB_NETLIST* m_netlist = nullptr;
  CDB_ATOM_NODE* m_atom = nullptr;
  CDB_ATOM_ITERM* m_iterm = nullptr;
  CDB_ATOM_OTERM* m_oterm = nullptr;
  std::string m_name;
  std::vector<int> m_fanin;
  std::vector<int> m_fanout;
  // The iterators' view of the netlist's edges.
  const TDB_EDGE_BLOCKS* edge_table() const;
};

CDB_ATOM_NODE* tdb_get_atom_from_node(const TDB_NODE* node);
