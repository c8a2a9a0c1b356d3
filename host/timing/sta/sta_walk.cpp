// The walkers: levelisation, full update level by level on the flat graph,
// and the incremental update that starts from the netlist's change record.
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>

#include "msg/msg.h"
#include "sta/sta_analysis.h"

namespace {
constexpr const char* k_sta_module = "STA";
using LEVEL_ID = std::pair<int, int>;
// Below this many nodes a level is walked on the calling thread; the grain
// keeps a task's share worth its scheduling.
constexpr int PARALLEL_NODES = 2048;
constexpr int GRAIN = 512;
}  // namespace

template <class F>
void STA_ANALYSIS::for_each_index(int begin, int end, F&& f) {
  if (end - begin < PARALLEL_NODES) {
    STA_EVENT_LIST scratch;
    for (int i = begin; i < end; ++i) f(i, scratch);
    return;
  }
  tbb::parallel_for(tbb::blocked_range<int>(begin, end, GRAIN), [&](const tbb::blocked_range<int>& range) {
    STA_EVENT_LIST scratch;
    for (int i = range.begin(); i != range.end(); ++i) f(i, scratch);
  });
}

STA_ANALYSIS& STA_ANALYSIS::of(TDB_NETLIST* netlist) {
  if (!netlist->get_analysis()) netlist->set_analysis(std::make_unique<STA_ANALYSIS>(netlist));
  return *static_cast<STA_ANALYSIS*>(netlist->get_analysis());
}

void STA_ANALYSIS::invalidate_node(int node_id) {
  m_netlist->changes().forward_nodes.push_back(node_id);
  m_netlist->changes().backward_nodes.push_back(node_id);
}

void STA_ANALYSIS::note_changed_atom(int atom_id, CDB_ATOM_NODE* atom) {
  if (m_track) m_changed_flops[atom_id] = atom;
}

// Data edges into a keeper end paths and so do not order the levels; this
// also breaks every loop through a register. Broken edges carry no timing.
bool STA_ANALYSIS::is_level_edge(const TDB_EDGE& edge) const {
  const TDB_NODE* dst = edge.get_dst_node();
  return !(dst->is_keeper() && !edge.is_clock_edge()) && !is_broken(edge);
}

void STA_ANALYSIS::resize() {
  const int clocks = static_cast<int>(m_netlist->clocks().size());
  const int corners = m_netlist->get_num_corners();
  const int nodes = m_netlist->get_node_count();
  if (clocks != m_num_clocks || corners != m_num_corners) {
    m_num_clocks = clocks;
    m_num_corners = corners;
    m_arrivals.clear();
    m_required.clear();
    m_valid = false;
  }
  m_num_nodes = nodes;
  m_arrivals.resize(nodes);
  m_required.resize(nodes);
  m_level.resize(nodes, 0);
  m_clock_net.resize(nodes, 0);
  m_on_loop.resize(nodes, 0);
  m_keeper_slacks.resize(nodes);
}

void STA_ANALYSIS::levelise() {
  m_broken.assign(m_netlist->get_edge_count(), 0);
  std::fill(m_on_loop.begin(), m_on_loop.end(), 0);
  m_has_loops = false;
  const std::vector<int> first = m_flat.level_order(m_broken, m_level);
  int live = 0;
  for (int id = 0; id < m_num_nodes; ++id) live += m_flat.is_live(id);
  if (static_cast<int>(first.size()) == live) return;
  std::vector<char> done(m_num_nodes, 0);
  for (int id : first) done[id] = 1;
  break_loops(done);
  const size_t ordered = m_flat.level_order(m_broken, m_level).size();
  MSG_ASSERT(static_cast<int>(ordered) == live, k_sta_module);
}

bool STA_ANALYSIS::raise_levels(const TDB_EDGE& first) {
  const int start = first.get_src_id();
  std::vector<const TDB_EDGE*> stack{&first};
  while (!stack.empty()) {
    const TDB_EDGE* e = stack.back();
    stack.pop_back();
    if (!is_level_edge(*e)) continue;
    const int src = e->get_src_id(), dst = e->get_dst_id();
    if (m_level[dst] > m_level[src]) continue;
    // Raising the start again, or beyond any path length, means a loop.
    if (dst == start || m_level[src] >= m_num_nodes) return false;
    m_level[dst] = m_level[src] + 1;
    for (const TDB_EDGE* next : e->get_dst_node()->fanout_edges()) stack.push_back(next);
  }
  return true;
}

void STA_ANALYSIS::update_keeper_slack(int keeper, const STA_SLACKS& now) {
  STA_SLACKS& stored = m_keeper_slacks[keeper];
  if (now == stored) return;
  stored = now;
  const TDB_NODE* node = m_netlist->get_node(keeper);
  if (m_track && node->get_cell_atom_id() >= 0) m_changed_flops[node->get_cell_atom_id()] = node->get_atom();
}

void STA_ANALYSIS::full_update() {
  close_mark();
  resize();
  compute_shifts();
  std::fill(m_clock_net.begin(), m_clock_net.end(), 0);
  m_flat.build(*m_netlist);
  levelise();
  // Counting sort by level, ids ascending within a level; nodes gone keep nothing.
  int max_level = 0;
  for (int id = 0; id < m_num_nodes; ++id) max_level = std::max(max_level, m_level[id]);
  std::vector<int> start(max_level + 2, 0);
  std::vector<int> keepers;
  for (int id = 0; id < m_num_nodes; ++id) {
    if (m_flat.is_live(id) && m_flat.is_keeper(id)) keepers.push_back(id);
    else m_keeper_slacks[id] = STA_SLACKS{};
    if (m_flat.is_live(id)) {
      ++start[m_level[id] + 1];
      continue;
    }
    m_arrivals[id].clear();
    m_required[id].clear();
  }
  for (int l = 0; l <= max_level; ++l) start[l + 1] += start[l];
  std::vector<int> order(start.back());
  std::vector<int> next(start.begin(), start.end() - 1);
  for (int id = 0; id < m_num_nodes; ++id)
    if (m_flat.is_live(id)) order[next[m_level[id]]++] = id;
  // Every node is computed from nodes of lower levels (arrivals) or higher
  // ones (required times) alone, so each level is one parallel step whose
  // result does not depend on the threads' order.
  for (int l = 0; l <= max_level; ++l)
    for_each_index(start[l], start[l + 1], [&](int i, STA_EVENT_LIST& scratch) {
      compute_clock_mark(m_flat, order[i]);
      compute_arrival(m_flat, order[i], scratch);
    });
  for (int l = max_level; l >= 0; --l)
    for_each_index(start[l], start[l + 1], [&](int i, STA_EVENT_LIST& scratch) {
      if (m_flat.is_keeper(order[i])) m_required[order[i]].clear();
      else compute_required(m_flat, order[i], scratch);
    });
  // Slacks in parallel, then compared with the stored ones in id order: a
  // change enters the changed registers.
  std::vector<STA_SLACKS> slacks(keepers.size());
  for_each_index(0, static_cast<int>(keepers.size()), [&](int i, STA_EVENT_LIST&) {
    slacks[i] = keeper_slacks_all_corners(m_flat, keepers[i]);
  });
  for (size_t i = 0; i < keepers.size(); ++i) update_keeper_slack(keepers[i], slacks[i]);
  m_netlist->changes() = TDB_CHANGE_RECORD{};
  m_valid = true;
  m_endpoints.valid = false;
}

void STA_ANALYSIS::incremental_update() {
  TDB_CHANGE_RECORD& record = m_netlist->changes();
  const bool shape_changed = static_cast<int>(m_netlist->clocks().size()) != m_num_clocks ||
                             m_netlist->get_num_corners() != m_num_corners;
  if (!m_valid || record.clocks_changed || shape_changed) {
    full_update();
    return;
  }
  if (record.empty()) return;
  // New edges may raise levels, which the mark does not log.
  if (!record.new_edges.empty()) close_mark();
  resize();
  // Loops are broken by a full update: one that may have changed, or a new
  // one, is left to it.
  if (m_has_loops && touches_loop(record)) {
    full_update();
    return;
  }
  for (int id : record.new_edges)
    if (const TDB_EDGE* e = m_netlist->get_edge(id); e && !raise_levels(*e)) {
      full_update();
      return;
    }

  const STA_LIVE_GRAPH live(*m_netlist);
  // Scratch marks stay allocated between updates and are cleared on the way.
  std::vector<char>& queued = m_queued;
  std::vector<char>& candidate = m_candidate;
  queued.resize(m_num_nodes, 0);
  candidate.resize(m_num_nodes, 0);
  std::vector<int>& candidates = m_candidates;
  candidates.clear();
  auto add_candidate = [&](int id) {
    if (!candidate[id]) {
      candidate[id] = 1;
      candidates.push_back(id);
    }
  };
  std::vector<int>& backward_seeds = m_backward_seeds;
  backward_seeds.assign(record.backward_nodes.begin(), record.backward_nodes.end());

  // Lowest level first; a heap on the kept storage.
  std::vector<LEVEL_ID>& forward = m_heap;
  forward.clear();
  auto push_forward = [&](int id) {
    if (id < 0 || id >= m_num_nodes || queued[id]) return;
    queued[id] = 1;
    forward.emplace_back(m_level[id], id);
    std::push_heap(forward.begin(), forward.end(), std::greater<LEVEL_ID>());
  };
  for (int id : record.forward_nodes) push_forward(id);
  while (!forward.empty()) {
    std::pop_heap(forward.begin(), forward.end(), std::greater<LEVEL_ID>());
    const int id = forward.back().second;
    forward.pop_back();
    queued[id] = 0;
    const TDB_NODE* node = m_netlist->get_node(id);
    if (!node) {
      m_arrivals[id].clear();
      m_required[id].clear();
      m_clock_net[id] = 0;
      m_keeper_slacks[id] = STA_SLACKS{};
      note_endpoint(id);
      continue;
    }
    const bool mark_changed = compute_clock_mark(live, id);
    const bool changed = compute_arrival(live, id, m_scratch);
    if (is_endpoint(*node)) add_candidate(id);
    if (node->is_keeper()) {
      if (changed)
        for (const TDB_EDGE* e : node->fanin_edges(TDB_EDGE_FANIN_TYPE_DATA))
          backward_seeds.push_back(e->get_src_id());
    } else if (changed && is_endpoint(*node)) {
      add_candidate(id);  // an output's slack moves with its arrival
    }
    if (mark_changed) {
      // Which fan-ins feed this node's arrivals (and take its required times) changed.
      backward_seeds.push_back(id);
      for (const TDB_EDGE* e : node->fanin_edges()) backward_seeds.push_back(e->get_src_id());
    }
    if (changed || mark_changed)
      for (const TDB_EDGE* e : node->fanout_edges())
        if (!is_broken(*e)) push_forward(e->get_dst_id());
  }

  // Highest level first.
  std::vector<LEVEL_ID>& backward = m_heap;
  auto push_backward = [&](int id) {
    if (id < 0 || id >= m_num_nodes || queued[id]) return;
    queued[id] = 1;
    backward.emplace_back(m_level[id], id);
    std::push_heap(backward.begin(), backward.end());
  };
  for (int id : backward_seeds) push_backward(id);
  while (!backward.empty()) {
    std::pop_heap(backward.begin(), backward.end());
    const int id = backward.back().second;
    backward.pop_back();
    queued[id] = 0;
    const TDB_NODE* node = m_netlist->get_node(id);
    if (!node) continue;
    // A keeper's slacks read its own and its data fan-ins' arrivals and the
    // delays of those edges: every change to them sent the keeper down the
    // forward walk, which made it a candidate. Required times do not enter.
    const bool required_changed = compute_required(live, id, m_scratch);
    if (required_changed && is_endpoint(*node)) add_candidate(id);
    if (required_changed)
      for (const TDB_EDGE* e : node->fanin_edges())
        if (!is_broken(*e)) push_backward(e->get_src_id());
  }

  if (m_mark) m_mark->candidates.insert(m_mark->candidates.end(), candidates.begin(), candidates.end());
  for (int id : candidates) {
    candidate[id] = 0;
    const TDB_NODE* node = m_netlist->get_node(id);
    if (node && node->is_keeper()) update_keeper_slack(id, keeper_slacks_all_corners(live, id));
    note_endpoint(id);
  }
  record = TDB_CHANGE_RECORD{};
  // A mark left open (its checkpoint kept) logs every later update: its log
  // stays within a few times the graph's size.
  if (m_mark && m_mark->size() > 4 * static_cast<size_t>(m_num_nodes)) close_mark();
}
