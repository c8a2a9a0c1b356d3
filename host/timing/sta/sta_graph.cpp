/*
 * Builds the flat, array-based copy of the timing graph and orders it by levels. build counts each
 * live node's fan-in and fan-out, turns the counts into start offsets with a running sum, then
 * fills the arrays in edge id order. Each edge's per-corner delays sit beside its fan-in slot, and
 * its fan-out entry points back to that slot. level_order runs Kahn's algorithm over these arrays,
 * so build must run first and again whenever the netlist changes.
 */
#include "sta/sta_graph.h"

#include <algorithm>

void STA_FLAT_GRAPH::build(const TDB_NETLIST& netlist) {
  const int n = netlist.get_node_count(), m = netlist.get_edge_count();
  m_corners = netlist.get_num_corners();
  // Node blocks and edge blocks are read in id order, straight through.
  m_flags.assign(n, 0);
  m_fanin_start.assign(n + 1, 0);
  m_fanout_start.assign(n + 1, 0);
  for (int id = 0; id < n; ++id) {
    // The high bits of the id pick the block and the low bits the slot inside it.
    const TDB_NODE& node = (*netlist.node_blocks()[id >> TDB_BLOCK_SHIFT])[id & (TDB_BLOCK_SIZE - 1)];
    // A deleted node keeps flag 0 and count 0, so after the running sum its fan-in and fan-out
    // ranges are empty.
    if (node.is_deleted()) continue;
    m_flags[id] = sta_node_flag::LIVE | (node.is_keeper() ? sta_node_flag::KEEPER : 0) |
                  (node.is_clock_source() ? sta_node_flag::CLOCK_SOURCE : 0);
    // Counts are stored one place ahead so that the running sum below turns them into starts:
    // counts 2, 0, 3 give starts 0, 2, 2, 5.
    m_fanin_start[id + 1] = static_cast<int>(node.fanin_ids().size());
    m_fanout_start[id + 1] = static_cast<int>(node.fanout_ids().size());
  }
  for (int id = 0; id < n; ++id) {
    m_fanin_start[id + 1] += m_fanin_start[id];
    m_fanout_start[id + 1] += m_fanout_start[id];
  }
  // The last start is the total number of slots.
  m_fanin.resize(m_fanin_start[n]);
  m_fanout.resize(m_fanout_start[n]);
  m_delays.resize(static_cast<size_t>(m_fanin_start[n]) * m_corners);
  // Each node's edges in id order.
  std::vector<int> next_in(m_fanin_start.begin(), m_fanin_start.end() - 1);
  std::vector<int> next_out(m_fanout_start.begin(), m_fanout_start.end() - 1);
  for (int id = 0; id < m; ++id) {
    const TDB_EDGE& e = (*netlist.edge_blocks()[id >> TDB_BLOCK_SHIFT])[id & (TDB_BLOCK_SIZE - 1)];
    if (e.is_deleted()) continue;
    const int in = next_in[e.get_dst_id()]++;
    // The slot `in` indexes this edge's delays and is also kept in the fan-out entry, so both
    // directions read the same delays.
    m_fanin[in] = {e.get_src_id(), id, static_cast<uint8_t>(e.get_sense()), e.is_clock_edge()};
    for (int c = 0; c < m_corners; ++c) m_delays[static_cast<size_t>(in) * m_corners + c] = e.delays_at(c);
    m_fanout[next_out[e.get_src_id()]++] = {e.get_dst_id(), in};
  }
}

std::vector<int> STA_FLAT_GRAPH::level_order(const std::vector<char>& broken, std::vector<int>& level) const {
  const int n = num_nodes();
  // A level edge is a clock edge, or any edge into a non-keeper, that is not marked broken; ids
  // past the end of `broken` count as unbroken.
  auto is_level_edge = [&](int dst, const FANIN& in) {
    return (in.clock || !is_keeper(dst)) && !(in.edge < static_cast<int>(broken.size()) && broken[in.edge]);
  };
  std::vector<int> pending(n, 0);
  std::fill(level.begin(), level.end(), 0);
  std::vector<int> ready;
  for (int id = 0; id < n; ++id) {
    if (!is_live(id)) continue;
    // pending counts each live node's incoming level edges; nodes with none are ready at once.
    for (int s = m_fanin_start[id]; s < m_fanin_start[id + 1]; ++s) pending[id] += is_level_edge(id, m_fanin[s]);
    if (pending[id] == 0) ready.push_back(id);
  }
  // ready grows while it is walked, so it is indexed rather than iterated.
  for (size_t next = 0; next < ready.size(); ++next) {
    const int id = ready[next];
    for (int s = m_fanout_start[id]; s < m_fanout_start[id + 1]; ++s) {
      const int dst = m_fanout[s].dst;
      if (!is_level_edge(dst, m_fanin[m_fanout[s].fanin_slot])) continue;
      // The maximum over all predecessors gives the longest path, not the first path found.
      level[dst] = std::max(level[dst], level[id] + 1);
      if (--pending[dst] == 0) ready.push_back(dst);
    }
  }
  // Nodes on a loop, or fed by one, never reach zero pending, so they are missing from the result.
  return ready;
}
