// The analyser's state on one timing netlist: levels, clock-network marks and,
// per node, the arrival and required times of the clock edges that reach it.
//
// Rules of the analysis:
// - A clock has a waveform: it rises at `rise` and falls at `fall` (0 and half
//   the period unless given). Its source starts two events: the rising edge
//   (a rising transition at `rise`) and the falling edge (a falling transition
//   at `fall`). Times are absolute, so a falling-edge launch includes `fall`.
// - Arrivals are tagged by their launch event (clock and edge). A clock-network
//   node takes arrivals only from clock-network fan-ins, so data paths into a
//   clock gate do not become clock latency.
// - An edge passes each transition on unchanged (positive sense), exchanges
//   rise and fall (negative) or makes both of either (non-unate).
// - A keeper's arrival is the arrival of the active transition at its clock
//   pin (the falling one through a clock edge of negative sense) plus the
//   clock edge's delay of that transition; it launches both output transitions.
// - Required times are tagged by their capture event. A launch on edge L is
//   checked against the first capture edge after it (setup) and the one before
//   that (hold): the capture time is shifted by n periods, n = the number of
//   capture edges from the capture event up to and including L.
// - Inputs with an input delay launch on their clock's rising edge at
//   `rise + delay`; outputs with an output delay are captured by the rising
//   edge at `rise - delay`, shifted like a register's capture.
// - Only paths launched and captured by the same clock are timed.
// - Combinational loops are broken at chosen edges (one warning per loop);
//   a broken edge carries no timing.
#pragma once

#include <array>
#include <boost/container/small_vector.hpp>
#include <climits>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include "sta/sta_graph.h"
#include "tdb/tdb_netlist.h"

class CDB_ATOM_NODE;

// A launch or capture event: clock index * 2 + edge (0 rising, 1 falling).
inline int sta_tag(int clock, int edge) { return clock * 2 + edge; }
inline int sta_tag_clock(int tag) { return tag >> 1; }
inline int sta_tag_edge(int tag) { return tag & 1; }

// Times of one event at one corner, for the rising (0) and falling (1)
// transition. Arrivals: late = max (none INT_MIN), early = min (none INT_MAX).
// Required: late = setup (none INT_MAX), early = hold (none INT_MIN).
struct STA_TIMES {
  int late[2];
  int early[2];
  bool operator==(const STA_TIMES&) const = default;
};

struct STA_EVENT_TIMES {
  int tag;
  std::array<STA_TIMES, TDB_MAX_CORNERS> at;
};

// Events of one node, sorted by tag. Most nodes see one event: it is kept in
// place, without an allocation.
using STA_EVENT_LIST = boost::container::small_vector<STA_EVENT_TIMES, 1>;

// Worst setup and hold slack of one endpoint or node; TDB_NOTHING_MEASURED
// when nothing was measured.
struct STA_SLACKS {
  int setup = TDB_NOTHING_MEASURED;
  int hold = TDB_NOTHING_MEASURED;
  bool operator==(const STA_SLACKS&) const = default;
};

class STA_ANALYSIS : public TDB_ANALYSIS {
 public:
  explicit STA_ANALYSIS(TDB_NETLIST* netlist) : m_netlist(netlist) {}
  static STA_ANALYSIS& of(TDB_NETLIST* netlist);

  void full_update();
  // Brings the analysis up to date from the netlist's change record; the
  // result equals a full update.
  void incremental_update();
  bool is_valid() const { return m_valid; }
  // Marks a node for re-evaluation by the next incremental update.
  void invalidate_node(int node_id);
  // Without warnings: for analyses that only check another one.
  void set_quiet(bool on) { m_quiet = on; }

  int num_clocks() const { return m_num_clocks; }
  int num_corners() const { return m_num_corners; }
  const STA_EVENT_LIST& arrivals(int node) const { return m_arrivals[node]; }
  const STA_EVENT_LIST& required(int node) const { return m_required[node]; }
  // True when an event of `clock` arrives at the node.
  bool has_clock(int node, int clock) const;
  bool in_clock_network(int node) const { return node < static_cast<int>(m_clock_net.size()) && m_clock_net[node]; }
  // The edge carries no timing: it closes a combinational loop.
  bool is_broken(const TDB_EDGE& edge) const { return is_broken(edge.get_id()); }
  bool is_broken(int edge_id) const { return edge_id < static_cast<int>(m_broken.size()) && m_broken[edge_id]; }
  // Whether some node (has_loops) or this node (on_loop) lies on a
  // combinational loop the last levelling broke.
  bool has_loops() const { return m_has_loops; }
  bool on_loop(int node) const { return node < static_cast<int>(m_on_loop.size()) && m_on_loop[node]; }
  // A timing endpoint: a keeper, or a node with an output delay.
  bool is_endpoint(const TDB_NODE& node) const;

  // Corners that queries report: all loaded corners, or only the current one.
  void set_all_corners(bool on) { m_all_corners = on; }
  bool all_corners() const { return m_all_corners; }
  bool corner_active(int corner) const {
    return m_all_corners || corner == m_netlist->get_current_corner();
  }

  // Setup and hold slack of a node for one clock at one corner. A keeper is
  // judged as the endpoint of its data edges.
  STA_SLACKS node_slacks(const TDB_NODE& node, int corner, int clock) const;
  // The worst over active corners for one clock.
  STA_SLACKS node_slacks(const TDB_NODE& node, int clock) const;

  // Changed-register tracking: keepers whose slack (any corner) changed in an
  // update, and atoms recorded by edits.
  void track_changed_flops(bool on) { m_track = on; }
  bool tracking_changed_flops() const { return m_track; }
  std::map<int, CDB_ATOM_NODE*>& changed_flops() { return m_changed_flops; }
  void note_changed_atom(int atom_id, CDB_ATOM_NODE* atom);

  // Worst setup slack and total negative setup slack of one clock over the
  // endpoints, kept up to date by the updates (rebuilt only when the corners
  // queries report change); false when no endpoint of the clock is measured.
  bool clock_setup_summary(int clock, int& wns, long long& tns);

  // Undo mark: while one is open, every result an update overwrites is logged,
  // with the state of each edge before its first edit since, so that once the
  // edits are undone the results can be taken back instead of re-timed. Opens
  // only on an analysis that is up to date; a full update or a change of the
  // graph's shape closes it.
  void open_mark();
  void close_mark() { m_mark.reset(); }
  bool mark_open() const { return m_mark != nullptr; }
  // When the netlist is as it was at the open mark, puts the mark's results
  // back, leaving nothing pending and the changed registers as an update
  // would (true). Closes the mark either way.
  bool restore_mark();
  void before_edge_edit(const TDB_EDGE& edge) override;

  // For comparing two analyses.
  const std::vector<STA_SLACKS>& keeper_slacks() const { return m_keeper_slacks; }
  bool same_node_results(const STA_ANALYSIS& other, int node) const;

 private:
  // The maths of one node on either view of the graph (sta_graph.h); the
  // arrival and required time are computed in `scratch`, stored when they
  // changed (then true).
  template <class GRAPH>
  bool compute_arrival(const GRAPH& g, int id, STA_EVENT_LIST& scratch);
  template <class GRAPH>
  bool compute_required(const GRAPH& g, int id, STA_EVENT_LIST& scratch);
  template <class GRAPH>
  bool compute_clock_mark(const GRAPH& g, int id);
  template <class GRAPH>
  STA_SLACKS node_slacks(const GRAPH& g, int id, int corner, int clock) const;
  bool feeds_clock_from_data(int src, int dst) const;
  // Capture time shift of a launch on `launch_tag` against `capture_tag` (same
  // clock) for setup; hold is one period less.
  int setup_shift(int launch_tag, int capture_tag) const;
  void compute_shifts();
  template <class GRAPH>
  STA_SLACKS keeper_slacks_all_corners(const GRAPH& g, int keeper) const;
  // Stores a keeper's slacks; a change enters the changed registers.
  void update_keeper_slack(int keeper, const STA_SLACKS& now);
  void resize();
  // Levels from the flat graph, loops broken.
  void levelise();
  // Runs `f(i, scratch)` for i in [begin, end), in parallel when there are
  // many; each task has its own scratch list.
  template <class F>
  static void for_each_index(int begin, int end, F&& f);
  void break_loops(const std::vector<char>& done);
  bool touches_loop(const TDB_CHANGE_RECORD& record) const;
  // False when the edge closes a loop.
  bool raise_levels(const TDB_EDGE& edge);
  bool is_level_edge(const TDB_EDGE& edge) const;
  bool same_events(const STA_EVENT_LIST& a, const STA_EVENT_LIST& b) const;
  // Per clock, the setup slacks of the measured endpoints as queries see them.
  struct ENDPOINTS {
    bool valid = false;
    bool all_corners = false;
    int corner = -1;
    std::vector<int> slack;  // node x clock; TDB_NOTHING_MEASURED for none
    std::vector<std::map<int, int>> counts;  // per clock: slack -> endpoints
    std::vector<long long> tns;
  };
  void rebuild_endpoints();
  // Re-reads one node's entries (all cleared for a node gone or not an endpoint).
  void note_endpoint(int node_id);

  struct EDGE_STATE {
    unsigned flags;
    std::array<TDB_4_DELAYS, TDB_MAX_CORNERS> delays;
  };
  struct MARK {
    int nodes = 0;
    int edges = 0;
    uint64_t deletions = 0;
    std::unordered_map<int, EDGE_STATE> edges_before;
    // Overwritten results in the order of their writes.
    std::vector<std::pair<int, STA_EVENT_LIST>> arrivals;
    std::vector<std::pair<int, STA_EVENT_LIST>> required;
    std::vector<std::pair<int, char>> clock_marks;
    // Endpoints whose slacks an update re-read.
    std::vector<int> candidates;
    size_t size() const { return arrivals.size() + required.size() + clock_marks.size() + candidates.size(); }
  };
  // The netlist has the shape and the edge states it had at the mark.
  bool reached(const MARK& mark) const;

  TDB_NETLIST* m_netlist;
  bool m_valid = false;
  bool m_all_corners = false;
  bool m_quiet = false;
  int m_num_clocks = 0;
  int m_num_corners = 0;
  int m_num_nodes = 0;
  std::vector<int> m_level;
  std::vector<char> m_clock_net;
  std::vector<STA_EVENT_LIST> m_arrivals;
  std::vector<STA_EVENT_LIST> m_required;
  std::vector<std::array<int, 4>> m_shifts;  // per clock, [launch edge * 2 + capture edge]
  std::vector<char> m_broken;                // per edge id
  std::vector<char> m_on_loop;               // per node id: part of a broken loop
  bool m_has_loops = false;
  std::vector<STA_SLACKS> m_keeper_slacks;
  STA_EVENT_LIST m_scratch;  // the list being computed, kept to spare allocations
  STA_FLAT_GRAPH m_flat;     // the graph as the last full update copied it
  // Scratch of the incremental update, kept to spare allocations.
  std::vector<char> m_queued;
  std::vector<char> m_candidate;
  std::vector<int> m_candidates;
  std::vector<int> m_backward_seeds;
  std::vector<std::pair<int, int>> m_heap;  // (level, node id)
  bool m_track = false;
  std::map<int, CDB_ATOM_NODE*> m_changed_flops;
  ENDPOINTS m_endpoints;
  std::unique_ptr<MARK> m_mark;
};
