// The analysis maths: arrival, required time and slack of one node from its
// neighbours. The walkers (sta_walk.cpp) decide the order.
#include <algorithm>

#include "sta/sta_analysis.h"

namespace {
int max_delay(const TDB_4_DELAYS& d, int transition) { return transition ? d.max_fall : d.max_rise; }
int min_delay(const TDB_4_DELAYS& d, int transition) { return transition ? d.min_fall : d.min_rise; }
int swapped(const TDB_EDGE& e) { return e.get_sense() == 1 ? 1 : 0; }
}  // namespace

bool STA_ANALYSIS::compute_clock_mark(const TDB_NODE& node) {
  bool mark = node.is_clock_source();
  if (!mark && !node.is_keeper())
    for (const TDB_EDGE* e : node.fanin_edges())
      if (m_clock_net[e->get_src_id()]) {
        mark = true;
        break;
      }
  const bool changed = m_clock_net[node.get_id()] != mark;
  m_clock_net[node.get_id()] = mark;
  return changed;
}

bool STA_ANALYSIS::compute_arrival(const TDB_NODE& node) {
  const int id = node.get_id();
  const bool keeper = node.is_keeper();
  const int filter = keeper ? TDB_EDGE_FANIN_TYPE_CLOCK : TDB_EDGE_FANIN_TYPE_ALL;
  bool changed = false;
  for (int c = 0; c < m_num_corners; ++c) {
    for (int k = 0; k < m_num_clocks; ++k) {
      STA_TIMES t = times(id, c, k);
      std::fill(std::begin(t.arr_max), std::end(t.arr_max), STA_TIMES::LATE_NONE);
      std::fill(std::begin(t.arr_min), std::end(t.arr_min), STA_TIMES::EARLY_NONE);
      if (node.is_clock_source()) {
        if (node.get_clock_id() == k) t.arr_max[0] = t.arr_max[1] = t.arr_min[0] = t.arr_min[1] = 0;
      } else {
        for (const TDB_EDGE* e : node.fanin_edges(filter)) {
          const STA_TIMES& s = times(e->get_src_id(), c, k);
          if (!s.has_arrival()) continue;
          const TDB_4_DELAYS& d = e->delays_at(c);
          const int sw = swapped(*e);
          for (int x = 0; x < 2; ++x) {
            // A keeper launches both output transitions on its active clock edge.
            const int y = keeper ? sw : x ^ sw;
            const int dx = keeper ? 0 : x;
            t.arr_max[x] = std::max(t.arr_max[x], s.arr_max[y] + max_delay(d, dx));
            t.arr_min[x] = std::min(t.arr_min[x], s.arr_min[y] + min_delay(d, dx));
          }
        }
      }
      STA_TIMES& stored = times_ref(id, c, k);
      if (!stored.same_arrival(t)) {
        changed = true;
        stored = t;
      }
    }
  }
  return changed;
}

bool STA_ANALYSIS::compute_required(const TDB_NODE& node) {
  if (node.is_keeper()) return false;  // paths end at a keeper's data edges
  const int id = node.get_id();
  bool changed = false;
  for (int c = 0; c < m_num_corners; ++c) {
    for (int k = 0; k < m_num_clocks; ++k) {
      STA_TIMES t = times(id, c, k);
      std::fill(std::begin(t.req_max), std::end(t.req_max), STA_TIMES::EARLY_NONE);
      std::fill(std::begin(t.req_min), std::end(t.req_min), STA_TIMES::LATE_NONE);
      const int period = m_netlist->clocks()[k].period;
      for (const TDB_EDGE* e : node.fanout_edges()) {
        if (e->is_clock_edge()) continue;
        const TDB_NODE* dst = e->get_dst_node();
        const STA_TIMES& dt = times(dst->get_id(), c, k);
        const TDB_4_DELAYS& d = e->delays_at(c);
        const int sw = swapped(*e);
        for (int y = 0; y < 2; ++y) {
          const int x = y ^ sw;
          if (dst->is_keeper()) {
            if (!dt.has_arrival()) continue;  // not captured by clock k
            t.req_max[y] = std::min(t.req_max[y], period + dt.arr_max[0] - max_delay(d, x));
            t.req_min[y] = std::max(t.req_min[y], dt.arr_min[0] - min_delay(d, x));
          } else {
            if (dt.req_max[x] != STA_TIMES::EARLY_NONE)
              t.req_max[y] = std::min(t.req_max[y], dt.req_max[x] - max_delay(d, x));
            if (dt.req_min[x] != STA_TIMES::LATE_NONE)
              t.req_min[y] = std::max(t.req_min[y], dt.req_min[x] - min_delay(d, x));
          }
        }
      }
      STA_TIMES& stored = times_ref(id, c, k);
      if (!stored.same_required(t)) {
        changed = true;
        stored = t;
      }
    }
  }
  return changed;
}

STA_SLACKS STA_ANALYSIS::node_slacks(const TDB_NODE& node, int corner, int clock) const {
  STA_SLACKS out;
  if (node.is_keeper()) {
    const STA_TIMES& cap = times(node.get_id(), corner, clock);
    if (!cap.has_arrival()) return out;
    const int period = m_netlist->clocks()[clock].period;
    for (const TDB_EDGE* e : node.fanin_edges(TDB_EDGE_FANIN_TYPE_DATA)) {
      const STA_TIMES& s = times(e->get_src_id(), corner, clock);
      if (!s.has_arrival()) continue;
      const TDB_4_DELAYS& d = e->delays_at(corner);
      const int sw = swapped(*e);
      for (int y = 0; y < 2; ++y) {
        const int x = y ^ sw;
        out.setup = std::min(out.setup, period + cap.arr_max[0] - (s.arr_max[y] + max_delay(d, x)));
        out.hold = std::min(out.hold, s.arr_min[y] + min_delay(d, x) - cap.arr_min[0]);
      }
    }
    return out;
  }
  const STA_TIMES& t = times(node.get_id(), corner, clock);
  if (!t.has_arrival()) return out;
  for (int x = 0; x < 2; ++x) {
    if (t.req_max[x] != STA_TIMES::EARLY_NONE) out.setup = std::min(out.setup, t.req_max[x] - t.arr_max[x]);
    if (t.req_min[x] != STA_TIMES::LATE_NONE) out.hold = std::min(out.hold, t.arr_min[x] - t.req_min[x]);
  }
  return out;
}

STA_SLACKS STA_ANALYSIS::node_slacks(const TDB_NODE& node, int clock) const {
  STA_SLACKS out;
  for (int c = 0; c < m_num_corners; ++c) {
    if (!corner_active(c)) continue;
    const STA_SLACKS s = node_slacks(node, c, clock);
    out.setup = std::min(out.setup, s.setup);
    out.hold = std::min(out.hold, s.hold);
  }
  return out;
}

STA_SLACKS STA_ANALYSIS::keeper_slacks_all_corners(const TDB_NODE& keeper) const {
  STA_SLACKS out;
  for (int c = 0; c < m_num_corners; ++c)
    for (int k = 0; k < m_num_clocks; ++k) {
      const STA_SLACKS s = node_slacks(keeper, c, k);
      out.setup = std::min(out.setup, s.setup);
      out.hold = std::min(out.hold, s.hold);
    }
  return out;
}
