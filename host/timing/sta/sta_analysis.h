// The analyser's state on one timing netlist: levels, clock-network marks and
// per (node, corner, clock) arrival and required times, rise and fall.
//
// Rules of the analysis:
// - A clock source starts its clock at time 0. Arrivals are tagged by the
//   launching clock; clock-network nodes carry the clock's own arrival.
// - A keeper's arrival is its clock arrival through its clock edge; data edges
//   into a keeper end paths there (setup arc max delay = tsu, min = -th).
// - Setup uses max delays throughout, hold min delays, at every corner.
// - Only paths launched and captured by the same clock are timed; a path
//   between different clocks is not (unrelated domains).
// - An edge with sense 1 exchanges rise and fall.
#pragma once

#include <climits>
#include <map>
#include <set>
#include <vector>

#include "tdb/tdb_netlist.h"

class CDB_ATOM_NODE;

struct STA_TIMES {
  static constexpr int LATE_NONE = INT_MIN;
  static constexpr int EARLY_NONE = INT_MAX;
  int arr_max[2] = {LATE_NONE, LATE_NONE};
  int arr_min[2] = {EARLY_NONE, EARLY_NONE};
  int req_max[2] = {EARLY_NONE, EARLY_NONE};  // setup
  int req_min[2] = {LATE_NONE, LATE_NONE};    // hold
  bool has_arrival() const { return arr_max[0] != LATE_NONE; }
  bool same_arrival(const STA_TIMES& o) const {
    return arr_max[0] == o.arr_max[0] && arr_max[1] == o.arr_max[1] && arr_min[0] == o.arr_min[0] &&
           arr_min[1] == o.arr_min[1];
  }
  bool same_required(const STA_TIMES& o) const {
    return req_max[0] == o.req_max[0] && req_max[1] == o.req_max[1] && req_min[0] == o.req_min[0] &&
           req_min[1] == o.req_min[1];
  }
};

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

  int num_clocks() const { return m_num_clocks; }
  int num_corners() const { return m_num_corners; }
  const STA_TIMES& times(int node, int corner, int clock) const {
    return m_times[(static_cast<size_t>(node) * m_num_corners + corner) * m_num_clocks + clock];
  }
  bool in_clock_network(int node) const { return node < static_cast<int>(m_clock_net.size()) && m_clock_net[node]; }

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
  // keepers, kept up to date by the updates (rebuilt only when the corners
  // queries report change); false when no keeper of the clock is measured.
  bool clock_setup_summary(int clock, int& wns, long long& tns);

  // Raw arrays, for comparing two analyses.
  const std::vector<STA_TIMES>& all_times() const { return m_times; }
  const std::vector<STA_SLACKS>& keeper_slacks() const { return m_keeper_slacks; }

 private:
  bool compute_arrival(const TDB_NODE& node);
  bool compute_required(const TDB_NODE& node);
  bool compute_clock_mark(const TDB_NODE& node);
  STA_SLACKS keeper_slacks_all_corners(const TDB_NODE& keeper) const;
  void update_keeper_slack(const TDB_NODE& keeper);
  void resize();
  void levelise();
  void raise_levels(const TDB_EDGE& edge);
  bool is_level_edge(const TDB_EDGE& edge) const;
  // Per clock, the setup slacks of the measured keepers as queries see them.
  struct ENDPOINTS {
    bool valid = false;
    bool all_corners = false;
    int corner = -1;
    std::vector<int> slack;  // node x clock; TDB_NOTHING_MEASURED for none
    std::vector<std::multiset<int>> sorted;
    std::vector<long long> tns;
  };
  void rebuild_endpoints();
  // Re-reads one node's entries (all cleared for a node gone or no keeper).
  void note_endpoint(int node_id);
  STA_TIMES& times_ref(int node, int corner, int clock) {
    return m_times[(static_cast<size_t>(node) * m_num_corners + corner) * m_num_clocks + clock];
  }

  TDB_NETLIST* m_netlist;
  bool m_valid = false;
  bool m_all_corners = false;
  int m_num_clocks = 0;
  int m_num_corners = 0;
  int m_num_nodes = 0;
  std::vector<int> m_level;
  std::vector<char> m_clock_net;
  std::vector<STA_TIMES> m_times;
  std::vector<STA_SLACKS> m_keeper_slacks;
  std::vector<char> m_queued;
  std::vector<char> m_candidate;
  bool m_track = false;
  std::map<int, CDB_ATOM_NODE*> m_changed_flops;
  ENDPOINTS m_endpoints;
};
