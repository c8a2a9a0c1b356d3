// The per-clock endpoint summary behind WNS maps: per clock, how many measured
// endpoints have each setup slack, updated by the endpoints an update touches,
// so a WNS map costs the number of clocks and not a walk of the graph.
#include <algorithm>

#include "sta/sta_analysis.h"

void STA_ANALYSIS::note_endpoint(int node_id) {
  ENDPOINTS& e = m_endpoints;
  if (!e.valid) return;
  // Slacks of other corners than those the summary holds would mix with its
  // own: it is rebuilt when next asked for.
  if (e.all_corners != m_all_corners || e.corner != m_netlist->get_current_corner()) {
    e.valid = false;
    return;
  }
  const size_t base = static_cast<size_t>(node_id) * m_num_clocks;
  if (e.slack.size() < base + m_num_clocks) e.slack.resize(static_cast<size_t>(m_num_nodes) * m_num_clocks, TDB_NOTHING_MEASURED);
  const TDB_NODE* node = node_id < m_netlist->get_node_count() ? m_netlist->get_node(node_id) : nullptr;
  for (int k = 0; k < m_num_clocks; ++k) {
    const int now = node && is_endpoint(*node) ? node_slacks(*node, k).setup : TDB_NOTHING_MEASURED;
    int& stored = e.slack[base + k];
    if (now == stored) continue;
    if (stored != TDB_NOTHING_MEASURED) {
      const auto it = e.counts[k].find(stored);
      if (--it->second == 0) e.counts[k].erase(it);
      e.tns[k] -= std::min(0, stored);
    }
    if (now != TDB_NOTHING_MEASURED) {
      ++e.counts[k][now];
      e.tns[k] += std::min(0, now);
    }
    stored = now;
  }
}

void STA_ANALYSIS::rebuild_endpoints() {
  ENDPOINTS& e = m_endpoints;
  e = ENDPOINTS{};
  e.valid = true;
  e.all_corners = m_all_corners;
  e.corner = m_netlist->get_current_corner();
  e.slack.assign(static_cast<size_t>(m_num_nodes) * m_num_clocks, TDB_NOTHING_MEASURED);
  e.counts.resize(m_num_clocks);
  e.tns.assign(m_num_clocks, 0);
  for (int id = 0; id < m_num_nodes; ++id) note_endpoint(id);
}

bool STA_ANALYSIS::clock_setup_summary(int clock, int& wns, long long& tns) {
  const ENDPOINTS& e = m_endpoints;
  if (!e.valid || e.all_corners != m_all_corners || e.corner != m_netlist->get_current_corner() ||
      static_cast<int>(e.counts.size()) != m_num_clocks)
    rebuild_endpoints();
  if (m_endpoints.counts[clock].empty()) return false;
  wns = m_endpoints.counts[clock].begin()->first;
  tns = m_endpoints.tns[clock];
  return true;
}
