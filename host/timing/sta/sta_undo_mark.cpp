// The undo mark: a try that is undone puts the analysis back from what its
// updates overwrote, instead of re-timing the cones it touched a second time.
#include <algorithm>

#include "sta/sta_analysis.h"

void STA_ANALYSIS::open_mark() {
  close_mark();
  const TDB_CHANGE_RECORD& record = m_netlist->changes();
  // Pending edits would be taken into the mark's results unseen.
  if (!m_valid || !record.empty() || static_cast<int>(m_netlist->clocks().size()) != m_num_clocks ||
      m_netlist->get_num_corners() != m_num_corners)
    return;
  m_mark = std::make_unique<MARK>();
  m_mark->nodes = m_netlist->get_node_count();
  m_mark->edges = m_netlist->get_edge_count();
  m_mark->deletions = m_netlist->get_deletion_count();
}

void STA_ANALYSIS::before_edge_edit(const TDB_EDGE& edge) {
  if (!m_mark) return;
  auto [it, first] = m_mark->edges_before.try_emplace(edge.get_id());
  if (!first) return;
  it->second.flags = edge.get_flags();
  for (int c = 0; c < m_num_corners; ++c) it->second.delays[c] = edge.delays_at(c);
}

bool STA_ANALYSIS::reached(const MARK& mark) const {
  TDB_NETLIST& netlist = *m_netlist;
  const TDB_CHANGE_RECORD& record = netlist.changes();
  if (!m_valid || record.clocks_changed || !record.new_edges.empty() || netlist.get_node_count() != mark.nodes ||
      netlist.get_edge_count() != mark.edges || netlist.get_deletion_count() != mark.deletions ||
      static_cast<int>(netlist.clocks().size()) != m_num_clocks || netlist.get_num_corners() != m_num_corners)
    return false;
  for (const auto& [id, before] : mark.edges_before) {
    const TDB_EDGE* edge = netlist.get_edge(id);
    if (!edge || edge->get_flags() != before.flags) return false;
    for (int c = 0; c < m_num_corners; ++c)
      if (!(edge->delays_at(c) == before.delays[c])) return false;
  }
  return true;
}

bool STA_ANALYSIS::restore_mark() {
  const std::unique_ptr<MARK> mark = std::move(m_mark);
  if (!mark || !reached(*mark)) return false;
  for (auto it = mark->arrivals.rbegin(); it != mark->arrivals.rend(); ++it) m_arrivals[it->first] = std::move(it->second);
  for (auto it = mark->required.rbegin(); it != mark->required.rend(); ++it) m_required[it->first] = std::move(it->second);
  for (auto it = mark->clock_marks.rbegin(); it != mark->clock_marks.rend(); ++it) m_clock_net[it->first] = it->second;
  m_netlist->changes() = TDB_CHANGE_RECORD{};
  // The slacks of every endpoint an update re-read are read again, as an
  // update back to these results would: a keeper whose slack moves back
  // enters the changed registers, the per-clock summary follows.
  std::vector<int>& candidates = mark->candidates;
  std::sort(candidates.begin(), candidates.end());
  candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
  const STA_LIVE_GRAPH live(*m_netlist);
  for (int id : candidates) {
    if (m_netlist->get_node(id)->is_keeper()) update_keeper_slack(id, keeper_slacks_all_corners(live, id));
    note_endpoint(id);
  }
  return true;
}
