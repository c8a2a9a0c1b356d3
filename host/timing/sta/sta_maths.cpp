// The analysis maths: arrival, required time and slack of one node from its
// neighbours. The walkers (sta_walk.cpp) decide the order.
#include <algorithm>
#include <climits>
#include <cstdint>

#include "sta/sta_analysis.h"

namespace {
// Sentinels for no time: a late time is a maximum, so it starts at INT_MIN, and an early time is a
// minimum, so it starts at INT_MAX.
constexpr int LATE_NONE = INT_MIN;
constexpr int EARLY_NONE = INT_MAX;

int max_delay(const TDB_4_DELAYS& d, int transition) { return transition ? d.max_fall : d.max_rise; }
int min_delay(const TDB_4_DELAYS& d, int transition) { return transition ? d.min_fall : d.min_rise; }
// The transitions (bit t for transition t) at one end of an edge that go with
// transition `t` at its other end, for an edge of `sense`; the relation is
// symmetric.
int linked(int sense, int t) {
  // Example: a negative edge links a rise (0) at one end to a fall at the other, bit 1, value 2; a
  // non-unate edge links both, value 3.
  switch (sense) {
    case TDB_EDGE_SENSE_NEGATIVE: return 1 << (t ^ 1);
    case TDB_EDGE_SENSE_NON_UNATE: return 3;
    default: return 1 << t;
  }
}
// Tests bit t of a transition set built by linked.
bool has(int transitions, int t) { return (transitions >> t) & 1; }

// Required times are the reverse of arrivals: late required is a minimum and starts at INT_MAX,
// and early required is a maximum and starts at INT_MIN.
constexpr STA_TIMES NO_ARRIVAL = {{LATE_NONE, LATE_NONE}, {EARLY_NONE, EARLY_NONE}};
constexpr STA_TIMES NO_REQUIRED = {{EARLY_NONE, EARLY_NONE}, {LATE_NONE, LATE_NONE}};

// The times of `tag` in a list sorted by tag; added with `blank` times when missing.
STA_EVENT_TIMES& event(STA_EVENT_LIST& list, int tag, const STA_TIMES& blank) {
  // Most nodes see one event, most lists are built in tag order.
  if (!list.empty() && list.back().tag == tag) return list.back();
  // A tag above the last one appends; otherwise a binary search finds where it goes, so inserting
  // keeps the list sorted.
  auto it = list.empty() || list.back().tag < tag
                ? list.end()
                : std::lower_bound(list.begin(), list.end(), tag,
                                   [](const STA_EVENT_TIMES& e, int t) { return e.tag < t; });
  if (it == list.end() || it->tag != tag) {
    STA_EVENT_TIMES fresh{tag, {}};
    fresh.at.fill(blank);
    it = list.insert(it, fresh);
  }
  return *it;
}

// Merge a candidate time into a running maximum or minimum.
void later(int& into, int value) { into = std::max(into, value); }
void earlier(int& into, int value) { into = std::min(into, value); }

// A time computed in 64 bits and clamped inside the sentinels: an edge may
// carry an unmeasured (INT_MAX) delay, and no sum may wrap or read as "none".
int clamp_time(int64_t t) { return static_cast<int>(std::clamp<int64_t>(t, INT_MIN + 1, INT_MAX - 1)); }

// Floor of a / b for b > 0.
int floor_div(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
}  // namespace

// A launch at L meets the first capture edge after it: n periods after the
// capture event, n = floor((L - capture) / period) + 1.
void STA_ANALYSIS::compute_shifts() {
  // One entry per clock, indexed by launch edge * 2 + capture edge. Example with period 10 and
  // edge times 0 and 5: launch at 5, capture at 0 gives gap 5, floor 0, shift 10; launch at 0,
  // capture at 5 gives gap -5, floor -1, shift 0; equal edges give shift 10.
  m_shifts.clear();
  for (const TDB_CLOCK& clock : m_netlist->clocks()) {
    std::array<int, 4> shifts{};
    for (int launch = 0; launch < 2; ++launch)
      for (int capture = 0; capture < 2; ++capture) {
        const int gap = clock.edge_time(launch) - clock.edge_time(capture);
        shifts[launch * 2 + capture] = (floor_div(gap, clock.period) + 1) * clock.period;
      }
    m_shifts.push_back(shifts);
  }
}

// True when any arrival event at the node is tagged with this clock.
bool STA_ANALYSIS::has_clock(int node, int clock) const {
  for (const STA_EVENT_TIMES& e : m_arrivals[node])
    if (sta_tag_clock(e.tag) == clock) return true;
  return false;
}

bool STA_ANALYSIS::is_endpoint(const TDB_NODE& node) const {
  // A keeper, or a node with an output delay, ends a timing path.
  return node.is_keeper() || m_netlist->output_delay(node.get_id()) != nullptr;
}

int STA_ANALYSIS::setup_shift(int launch_tag, int capture_tag) const {
  // Reads the shift that compute_shifts stored for the launch tag's clock and the two tags' edges.
  return m_shifts[sta_tag_clock(launch_tag)][sta_tag_edge(launch_tag) * 2 + sta_tag_edge(capture_tag)];
}

// Data edges into the clock network carry no clock arrival (and so no
// required time back).
bool STA_ANALYSIS::feeds_clock_from_data(int src, int dst) const { return m_clock_net[dst] && !m_clock_net[src]; }

bool STA_ANALYSIS::same_events(const STA_EVENT_LIST& a, const STA_EVENT_LIST& b) const {
  // Lists match only if their tags match in order and every loaded corner's times are equal.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].tag != b[i].tag) return false;
    for (int c = 0; c < m_num_corners; ++c)
      if (!(a[i].at[c] == b[i].at[c])) return false;
  }
  return true;
}

template <class GRAPH>
bool STA_ANALYSIS::compute_clock_mark(const GRAPH& g, int id) {
  // Clock sources are marked. Keepers are never marked through their fan-in. Any other node is
  // marked when an unbroken fan-in comes from a marked node.
  bool mark = g.is_clock_source(id);
  if (!mark && !g.is_keeper(id))
    g.for_fanin(id, [&](const STA_ARC& a) { mark |= !is_broken(a.edge) && m_clock_net[a.node]; });
  if (m_clock_net[id] == mark) return false;
  // When recording is on, the old mark is saved under the node id before it is overwritten.
  if (m_mark) m_mark->clock_marks.emplace_back(id, m_clock_net[id]);
  m_clock_net[id] = mark;
  return true;
}

template <class GRAPH>
bool STA_ANALYSIS::compute_arrival(const GRAPH& g, int id, STA_EVENT_LIST& list) {
  // list is a caller-owned scratch buffer. The method returns true only when the new arrivals
  // differ from the stored ones.
  list.clear();
  if (g.is_clock_source(id)) {
    const int k = m_netlist->get_node(id)->get_clock_id();
    if (k >= 0 && k < m_num_clocks) {
      const TDB_CLOCK& clock = m_netlist->clocks()[k];
      for (int edge = 0; edge < 2; ++edge) {
        STA_EVENT_TIMES& t = event(list, sta_tag(k, edge), NO_ARRIVAL);
        // For each edge, only the transition with the same index gets the edge time; the other
        // transition of that tag stays at the sentinel.
        for (int c = 0; c < m_num_corners; ++c) t.at[c].late[edge] = t.at[c].early[edge] = clock.edge_time(edge);
      }
    }
  } else if (g.is_keeper(id)) {
    // Both output transitions launch on the active transitions at the clock
    // pin: those the clock edge makes a rising one.
    g.for_fanin(id, [&](const STA_ARC& e) {
      if (!e.clock) return;
      // A clock edge whose sense is negative makes the pin's fall active (value 2); a positive
      // edge makes its rise active (value 1).
      const int active = linked(e.sense, 0);
      for (const STA_EVENT_TIMES& s : m_arrivals[e.node]) {
        bool arrives = false;
        for (int c = 0; c < m_num_corners; ++c)
          for (int y = 0; y < 2; ++y) arrives |= has(active, y) && s.at[c].late[y] != LATE_NONE;
        if (!arrives) continue;
        STA_EVENT_TIMES& t = event(list, s.tag, NO_ARRIVAL);
        for (int c = 0; c < m_num_corners; ++c) {
          const TDB_4_DELAYS& d = e.delays[c];
          const STA_TIMES& st = s.at[c];
          for (int y = 0; y < 2; ++y) {
            if (!has(active, y)) continue;
            for (int x = 0; x < 2; ++x) {
              // The delay is chosen by the pin transition y, and the same time goes to both output
              // transitions x.
              if (st.late[y] != LATE_NONE) later(t.at[c].late[x], clamp_time(int64_t{st.late[y]} + max_delay(d, y)));
              if (st.early[y] != EARLY_NONE) earlier(t.at[c].early[x], clamp_time(int64_t{st.early[y]} + min_delay(d, y)));
            }
          }
        }
      }
    });
  } else {
    // An input delay launches at the clock's rise plus the delay, on edge tag 0, with all four
    // times equal. For example, rise 0 and delay 3 give 3.
    if (const TDB_IO_DELAY* io = m_netlist->input_delay(id); io && io->clock < m_num_clocks) {
      const int time = m_netlist->clocks()[io->clock].rise + io->delay;
      STA_EVENT_TIMES& t = event(list, sta_tag(io->clock, 0), NO_ARRIVAL);
      for (int c = 0; c < m_num_corners; ++c) t.at[c] = {{time, time}, {time, time}};
    }
    g.for_fanin(id, [&](const STA_ARC& e) {
      // Broken edges are skipped, and so are data edges into the clock network.
      if (is_broken(e.edge) || feeds_clock_from_data(e.node, id)) return;
      // from[x] is the set of source transitions that drive output transition x; the delay below
      // is the output transition's.
      const int from[2] = {linked(e.sense, 0), linked(e.sense, 1)};
      for (const STA_EVENT_TIMES& s : m_arrivals[e.node]) {
        STA_EVENT_TIMES& t = event(list, s.tag, NO_ARRIVAL);
        for (int c = 0; c < m_num_corners; ++c) {
          const TDB_4_DELAYS& d = e.delays[c];
          const STA_TIMES& st = s.at[c];
          for (int x = 0; x < 2; ++x)
            for (int y = 0; y < 2; ++y) {
              if (!has(from[x], y)) continue;
              if (st.late[y] != LATE_NONE) later(t.at[c].late[x], clamp_time(int64_t{st.late[y]} + max_delay(d, x)));
              if (st.early[y] != EARLY_NONE) earlier(t.at[c].early[x], clamp_time(int64_t{st.early[y]} + min_delay(d, x)));
            }
        }
      }
    });
  }
  if (same_events(list, m_arrivals[id])) return false;
  // The old list is moved into the record before the new one replaces it.
  if (m_mark) m_mark->arrivals.emplace_back(id, std::move(m_arrivals[id]));
  m_arrivals[id] = list;
  return true;
}

template <class GRAPH>
bool STA_ANALYSIS::compute_required(const GRAPH& g, int id, STA_EVENT_LIST& list) {
  // A keeper has no required list; its stored list is left unchanged and nothing counts as
  // changed.
  if (g.is_keeper(id)) return false;  // paths end at a keeper's data edges
  list.clear();
  if (const TDB_IO_DELAY* io = m_netlist->output_delay(id); io && io->clock < m_num_clocks) {
    // An output delay requires arrival by the clock's rise minus the delay: rise 0 and delay 2
    // give -2.
    const int time = m_netlist->clocks()[io->clock].rise - io->delay;
    STA_EVENT_TIMES& t = event(list, sta_tag(io->clock, 0), NO_REQUIRED);
    for (int c = 0; c < m_num_corners; ++c) t.at[c] = {{time, time}, {time, time}};
  }
  g.for_fanout(id, [&](const STA_ARC& e) {
    // Clock edges are skipped, so required times never flow back through a clock pin.
    if (e.clock || is_broken(e.edge) || feeds_clock_from_data(id, e.node)) return;
    const int to[2] = {linked(e.sense, 0), linked(e.sense, 1)};
    // A keeper captures with its own arrivals; other nodes pass theirs back.
    const bool capture = g.is_keeper(e.node);
    const STA_EVENT_LIST& from = capture ? m_arrivals[e.node] : m_required[e.node];
    for (const STA_EVENT_TIMES& r : from) {
      STA_EVENT_TIMES& t = event(list, r.tag, NO_REQUIRED);
      for (int c = 0; c < m_num_corners; ++c) {
        const TDB_4_DELAYS& d = e.delays[c];
        const STA_TIMES& rt = r.at[c];
        for (int y = 0; y < 2; ++y)
          for (int x = 0; x < 2; ++x) {
            if (!has(to[y], x)) continue;
            // A capturing keeper's arrival on transition 0 serves as the capture time for both
            // data transitions. These times carry no cycle shift; node_slacks adds it for each
            // launch and capture pair.
            const int late = capture ? rt.late[0] : rt.late[x];
            const int early = capture ? rt.early[0] : rt.early[x];
            // The none value differs by source: a keeper's late arrival uses INT_MIN, while a
            // required late time uses INT_MAX.
            if (late != (capture ? LATE_NONE : EARLY_NONE)) earlier(t.at[c].late[y], clamp_time(int64_t{late} - max_delay(d, x)));
            if (early != (capture ? EARLY_NONE : LATE_NONE)) later(t.at[c].early[y], clamp_time(int64_t{early} - min_delay(d, x)));
          }
      }
    }
  });
  if (same_events(list, m_required[id])) return false;
  if (m_mark) m_mark->required.emplace_back(id, std::move(m_required[id]));
  m_required[id] = list;
  return true;
}

STA_SLACKS STA_ANALYSIS::node_slacks(const TDB_NODE& node, int corner, int clock) const {
  // Builds a live view of the netlist on every call.
  return node_slacks(STA_LIVE_GRAPH(*m_netlist), node.get_id(), corner, clock);
}

template <class GRAPH>
STA_SLACKS STA_ANALYSIS::node_slacks(const GRAPH& g, int id, int corner, int clock) const {
  STA_SLACKS out;
  const int period = m_netlist->clocks()[clock].period;
  // At a keeper, setup = capture late + shift - (data late + max delay), and hold = data early +
  // min delay - (capture early + shift - period). Example: capture 0, shift 10, data 3 plus delay
  // 4 gives setup 3; data 3 plus min delay 2 against 0 + 10 - 10 gives hold 5.
  if (g.is_keeper(id)) {
    for (const STA_EVENT_TIMES& cap : m_arrivals[id]) {
      if (sta_tag_clock(cap.tag) != clock) continue;
      const STA_TIMES& ct = cap.at[corner];
      g.for_fanin(id, [&](const STA_ARC& e) {
        if (e.clock) return;
        const TDB_4_DELAYS& d = e.delays[corner];
        const int to[2] = {linked(e.sense, 0), linked(e.sense, 1)};
        for (const STA_EVENT_TIMES& s : m_arrivals[e.node]) {
          // Only launches of the same clock as the capture are paired; other clocks' events are
          // ignored here.
          if (sta_tag_clock(s.tag) != clock) continue;
          const int shift = setup_shift(s.tag, cap.tag);
          const STA_TIMES& st = s.at[corner];
          for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x) {
              if (!has(to[y], x)) continue;
              if (st.late[y] != LATE_NONE && ct.late[0] != LATE_NONE)
                earlier(out.setup, clamp_time(int64_t{ct.late[0]} + shift - (int64_t{st.late[y]} + max_delay(d, x))));
              if (st.early[y] != EARLY_NONE && ct.early[0] != EARLY_NONE)
                earlier(out.hold, clamp_time(int64_t{st.early[y]} + min_delay(d, x) - (int64_t{ct.early[0]} + shift - period)));
            }
        }
      });
    }
    return out;
  }
  // At other nodes, every arrival tag of the clock is paired with every required tag of the clock,
  // transition by transition.
  for (const STA_EVENT_TIMES& a : m_arrivals[id]) {
    if (sta_tag_clock(a.tag) != clock) continue;
    const STA_TIMES& at = a.at[corner];
    for (const STA_EVENT_TIMES& r : m_required[id]) {
      if (sta_tag_clock(r.tag) != clock) continue;
      const int shift = setup_shift(a.tag, r.tag);
      const STA_TIMES& rt = r.at[corner];
      for (int x = 0; x < 2; ++x) {
        // A required late time of INT_MAX means none, hence the check against EARLY_NONE.
        if (at.late[x] != LATE_NONE && rt.late[x] != EARLY_NONE) earlier(out.setup, clamp_time(int64_t{rt.late[x]} + shift - at.late[x]));
        if (at.early[x] != EARLY_NONE && rt.early[x] != LATE_NONE)
          earlier(out.hold, clamp_time(int64_t{at.early[x]} - (int64_t{rt.early[x]} + shift - period)));
      }
    }
  }
  return out;
}

STA_SLACKS STA_ANALYSIS::node_slacks(const TDB_NODE& node, int clock) const {
  STA_SLACKS out;
  for (int c = 0; c < m_num_corners; ++c) {
    // Corners that are not active are skipped; the result is the minimum over the rest.
    if (!corner_active(c)) continue;
    const STA_SLACKS s = node_slacks(node, c, clock);
    out.setup = std::min(out.setup, s.setup);
    out.hold = std::min(out.hold, s.hold);
  }
  return out;
}

template <class GRAPH>
STA_SLACKS STA_ANALYSIS::keeper_slacks_all_corners(const GRAPH& g, int keeper) const {
  STA_SLACKS out;
  // Unlike the overload above, this takes every loaded corner and every clock.
  for (int c = 0; c < m_num_corners; ++c)
    for (int k = 0; k < m_num_clocks; ++k) {
      const STA_SLACKS s = node_slacks(g, keeper, c, k);
      out.setup = std::min(out.setup, s.setup);
      out.hold = std::min(out.hold, s.hold);
    }
  return out;
}

bool STA_ANALYSIS::same_node_results(const STA_ANALYSIS& other, int node) const {
  // Compares one node's results with another analysis, over this analysis's corner count.
  return m_keeper_slacks[node] == other.m_keeper_slacks[node] &&
         in_clock_network(node) == other.in_clock_network(node) &&
         same_events(m_arrivals[node], other.m_arrivals[node]) &&
         same_events(m_required[node], other.m_required[node]);
}

// The templates are defined in this file, so both graph views are instantiated here for the other
// files to link against.
template bool STA_ANALYSIS::compute_clock_mark(const STA_LIVE_GRAPH&, int);
template bool STA_ANALYSIS::compute_clock_mark(const STA_FLAT_GRAPH&, int);
template bool STA_ANALYSIS::compute_arrival(const STA_LIVE_GRAPH&, int, STA_EVENT_LIST&);
template bool STA_ANALYSIS::compute_arrival(const STA_FLAT_GRAPH&, int, STA_EVENT_LIST&);
template bool STA_ANALYSIS::compute_required(const STA_LIVE_GRAPH&, int, STA_EVENT_LIST&);
template bool STA_ANALYSIS::compute_required(const STA_FLAT_GRAPH&, int, STA_EVENT_LIST&);
template STA_SLACKS STA_ANALYSIS::keeper_slacks_all_corners(const STA_LIVE_GRAPH&, int) const;
template STA_SLACKS STA_ANALYSIS::keeper_slacks_all_corners(const STA_FLAT_GRAPH&, int) const;
