// The incremental router: reroutes single connections of a routed design on
// the present occupancy, with the full router's path search, never
// overusing an element; the rest of the routing stays in place. Every edit
// it makes to the routing database and the occupancy is written to a
// journal of undo steps, so a caller can take a batch back exactly.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cdb/cdb_types.h"
#include "orvik/orvik_delay_budget.h"

class CDB_RE_ROUTING;
class HOST_DESIGN;
class ROUTE_PATHFINDER;
class TDB_NETLIST;
struct ROUTE_NET;
struct ROUTE_NET_TREE;
struct ROUTE_SINK;

namespace ORVIK {

// Undo steps, run newest first.
using JOURNAL = std::vector<std::function<void()>>;

// One rerouted connection: its budget (empty: no bound) and the routed
// {min, max} (ps over the loaded corners) it achieved.
struct IR_CONNECTION {
  const CDB_ATOM_ITERM* sink = nullptr;
  std::vector<DELAY_BUDGET> budget;
  DELAY_BUDGET achieved{0, 0};
};
struct IR_RESULT {
  std::vector<IR_CONNECTION> connections;
};

enum class IR_STATUS { ROUTED, UNSUPPORTED, NO_ROUTE };

// The delay scales of the timing netlist's loaded corners (none without one).
std::vector<double> corner_scales(const TDB_NETLIST* tdb);

class INCREMENTAL_ROUTER {
 public:
  // Over the design's routing (the occupancy is read from it once);
  // `corner_scales` are the delay scales of the loaded corners.
  INCREMENTAL_ROUTER(HOST_DESIGN& design, std::vector<double> corner_scales);
  ~INCREMENTAL_ROUTER();
  INCREMENTAL_ROUTER(const INCREMENTAL_ROUTER&) = delete;
  INCREMENTAL_ROUTER& operator=(const INCREMENTAL_ROUTER&) = delete;

  // Edits from now on write their undo steps to `journal` (null: none).
  void set_journal(JOURNAL* journal) { m_journal = journal; }

  // Takes the sink's route off the routing: its leaf and the elements no
  // other route uses. False when it had none.
  bool unroute(const CDB_ATOM_ITERM* sink);
  // Routes the sink from its source's present tree. `budget` bounds the
  // connection's routed {min, max} (its last entry; null or empty: no
  // bound): the shortest path first, then, when it is faster than the lower
  // bound, detours through tiles at growing distances from the sink. `path`
  // receives the route's elements (gids) from the source to the sink.
  IR_STATUS route(const CDB_ATOM_ITERM* sink, const std::vector<DELAY_BUDGET>* budget, std::string& why,
                  DELAY_BUDGET& achieved);
  // The routed {min, max} of a path of element gids from `source` to `sink`.
  DELAY_BUDGET path_delays(const CDB_ATOM_OTERM* source, const std::vector<unsigned>& path,
                           const CDB_ATOM_ITERM* sink) const;
  // The elements (gids) of a routed sink's path from its net's source entry, or empty.
  std::vector<unsigned> path_of(const CDB_ATOM_ITERM* sink) const;
  // The sinks routed below the output's source entry.
  std::vector<const CDB_ATOM_ITERM*> routed_loads(const CDB_ATOM_OTERM* source) const;
  // Hands the routed net of `old_source`, whose every load now hangs on
  // `new_source`, to the new driver: its route (the fastest, never entering
  // an element at capacity) joins the old tree at the element it reaches first,
  // that element's subtree moves below it, and what led there from the old
  // driver and carries nothing else goes; again while the old tree holds
  // routes. `joined` receives the loads that keep their paths below a join;
  // `left` those unrouted because nothing joined them (to be routed afresh).
  void hand_over(const CDB_ATOM_OTERM* old_source, const CDB_ATOM_OTERM* new_source,
                 std::vector<const CDB_ATOM_ITERM*>& joined, std::vector<const CDB_ATOM_ITERM*>& left);
  // Path searches run so far.
  uint32_t searches() const;

  // Routing tracks (wires starting) at a tile and how many of them carry a net.
  int get_capacity(int x, int y) const;
  int get_occupancy(int x, int y) const;
  int get_element_occupancy(unsigned gid) const;

 private:
  struct NET_STATE;
  bool load_net(const CDB_ATOM_OTERM* source, const ROUTE_NET& net, NET_STATE& state);
  bool sink_target(const CDB_ATOM_ITERM* sink, ROUTE_SINK& target, std::string& why) const;
  bool search_path(const ROUTE_NET& net, const ROUTE_SINK& sink, NET_STATE& state, int& end);
  bool detour(const ROUTE_NET& net, const ROUTE_SINK& sink, NET_STATE& state, const DELAY_BUDGET& window, int& end,
              DELAY_BUDGET& achieved);
  std::vector<unsigned> tree_path(const NET_STATE& state, int position) const;
  // A slow-corner maximum delay at the loaded corner that scales it most.
  int slowest_corner(int slow_max) const;
  void commit(const CDB_ATOM_ITERM* sink, NET_STATE& state, int end_position);
  // Records (and the source entry) for the tree positions that have none.
  void add_records(NET_STATE& state);
  // Unlinks a record without children and frees its element.
  void free_record(int record);
  IR_STATUS route_global(const CDB_ATOM_ITERM* sink, std::string& why);
  void journal(std::function<void()> undo) {
    if (m_journal) m_journal->push_back(std::move(undo));
  }

  HOST_DESIGN& m_design;
  CDB_RE_ROUTING& m_routing;
  std::vector<double> m_scales;
  std::unique_ptr<ROUTE_PATHFINDER> m_finder;
  JOURNAL* m_journal = nullptr;
};

inline bool within(const DELAY_BUDGET& achieved, const DELAY_BUDGET& budget) {
  return achieved.lower >= budget.lower && achieved.upper <= budget.upper;
}

}  // namespace ORVIK
