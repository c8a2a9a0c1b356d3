// The two views of the timing graph the analysis maths walk. The live view
// reads the netlist's nodes and edges, for incremental updates and queries.
// The flat view is a compact copy made at the start of a full update: fan-in
// and fan-out of every node in contiguous arrays with the delays beside them,
// so a full update streams through memory instead of chasing the netlist's
// node and edge blocks, and its walks cost what the graph costs.
#pragma once

#include <cstdint>
#include <vector>

#include "tdb/tdb_netlist.h"

// One edge as the maths see it from one of its ends.
struct STA_ARC {
  int node;  // the other end
  int edge;  // its id
  int sense;
  bool clock;                  // a clock edge into a keeper
  const TDB_4_DELAYS* delays;  // one per loaded corner
};

namespace sta_node_flag {
constexpr uint8_t LIVE = 1;
constexpr uint8_t KEEPER = 2;
constexpr uint8_t CLOCK_SOURCE = 4;
}  // namespace sta_node_flag

class STA_LIVE_GRAPH {
 public:
  explicit STA_LIVE_GRAPH(const TDB_NETLIST& netlist) : m_netlist(netlist) {}
  bool is_keeper(int id) const { return m_netlist.get_node(id)->is_keeper(); }
  bool is_clock_source(int id) const { return m_netlist.get_node(id)->is_clock_source(); }
  template <class F>
  void for_fanin(int id, F&& f) const {
    for (const TDB_EDGE* e : m_netlist.get_node(id)->fanin_edges()) f(arc(*e, e->get_src_id()));
  }
  template <class F>
  void for_fanout(int id, F&& f) const {
    for (const TDB_EDGE* e : m_netlist.get_node(id)->fanout_edges()) f(arc(*e, e->get_dst_id()));
  }

 private:
  static STA_ARC arc(const TDB_EDGE& e, int other) {
    return {other, e.get_id(), e.get_sense(), e.is_clock_edge(), &e.delays_at(0)};
  }
  const TDB_NETLIST& m_netlist;
};

class STA_FLAT_GRAPH {
 public:
  // Copies the netlist's live nodes and edges; edges of one node keep id order.
  void build(const TDB_NETLIST& netlist);
  // Kahn's order over the level edges (all but data edges into keepers and
  // the `broken` ones, by edge id), with each node's level: the longest
  // path to it. Nodes on or behind a loop are left out.
  std::vector<int> level_order(const std::vector<char>& broken, std::vector<int>& level) const;
  int num_nodes() const { return static_cast<int>(m_flags.size()); }
  uint8_t flags(int id) const { return m_flags[id]; }
  bool is_live(int id) const { return m_flags[id] & sta_node_flag::LIVE; }
  bool is_keeper(int id) const { return m_flags[id] & sta_node_flag::KEEPER; }
  bool is_clock_source(int id) const { return m_flags[id] & sta_node_flag::CLOCK_SOURCE; }
  template <class F>
  void for_fanin(int id, F&& f) const {
    for (int s = m_fanin_start[id]; s < m_fanin_start[id + 1]; ++s) f(fanin_arc(s));
  }
  template <class F>
  void for_fanout(int id, F&& f) const {
    for (int s = m_fanout_start[id]; s < m_fanout_start[id + 1]; ++s) {
      STA_ARC a = fanin_arc(m_fanout[s].fanin_slot);
      a.node = m_fanout[s].dst;
      f(a);
    }
  }

 private:
  struct FANIN {
    int src;
    int edge;
    uint8_t sense;
    bool clock;
  };
  struct FANOUT {
    int dst;
    int fanin_slot;  // the same edge among its end's fan-in
  };
  STA_ARC fanin_arc(int s) const {
    const FANIN& in = m_fanin[s];
    return {in.src, in.edge, in.sense, in.clock, &m_delays[static_cast<size_t>(s) * m_corners]};
  }
  int m_corners = 0;
  std::vector<uint8_t> m_flags;  // per node id
  std::vector<int> m_fanin_start, m_fanout_start;  // per node id, and one past the last
  std::vector<FANIN> m_fanin;
  std::vector<FANOUT> m_fanout;
  std::vector<TDB_4_DELAYS> m_delays;  // per fan-in slot, per corner
};
