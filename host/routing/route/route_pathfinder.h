// Negotiated-congestion routing of nets on the device's routing graph: each
// net is a tree grown one sink at a time by an A* search from the tree so
// far, with a Manhattan lower bound, inside a bounding box that grows when a
// search fails. An element's cost mixes its delay and its congestion by the
// connection's criticality; congestion is (base + history) x present, where
// the present factor grows with the element's overuse. The object keeps the
// occupancy of every element between calls, so a caller may rip up and
// reroute any net at any time.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <unordered_set>
#include <utility>
#include <vector>

#include "pti/pti_delay_model.h"
#include "route/route_netlist.h"

class DEV_DEVICE;
class DYGR_ROUTE_INFO;
class DYGR_ROUTE_ELEMENT;

// The routed part of one net on the fabric (its clock network part apart).
struct ROUTE_NET_TREE {
  std::vector<int> elements;  // element indices, in the order added
  std::vector<int> parents;   // per element: its parent's position in `elements`, -1 at the source
  std::vector<int> delays;    // per element: slow-corner delay (ps) from the source through it
  std::vector<int> sink_nodes;  // per sink of the net: the position its route ends at, -1 unrouted
};

// The present factor of the negotiation iteration after one at `present`:
// 1.5 times it, up to a cap that keeps congestion costs, and the delays
// added to them, well inside float precision (uncapped it reaches 1e8 in 50
// iterations and drowns every other term).
constexpr float ROUTE_MAX_PRESENT_FACTOR = 1000.0f;
float route_next_present_factor(float present);

class ROUTE_PATHFINDER {
 public:
  explicit ROUTE_PATHFINDER(const DEV_DEVICE& device);

  // The factor on an element's overuse in its present congestion cost.
  void set_present_factor(float factor) { m_present = factor; }
  // Routes the net's fabric sinks (criticality per sink, in the net's sink
  // order) into `tree`, which must be empty. False when some sink cannot be
  // reached at all; the tree then holds what was routed.
  bool route_net(const ROUTE_NET& net, const std::vector<float>& criticality, ROUTE_NET_TREE& tree);
  void rip_up(ROUTE_NET_TREE& tree);

  int get_occupancy(int element) const { return m_occupancy[size_t(element)]; }
  int get_capacity(int element) const { return m_capacity[size_t(element)]; }
  bool touches_overuse(const ROUTE_NET_TREE& tree) const;
  // Overused routing resources in index order: a register slot and the wire
  // or input line behind it are one resource, named by the wire when both
  // are overused.
  std::vector<int> overused_elements() const;
  // Raises the history cost of every overused element by `factor` times its overuse.
  void add_history(float factor);
  // Slow-corner delay (ps) of the route of sink `sink` of `net`, its pin entry included.
  int sink_delay(const ROUTE_NET& net, const ROUTE_NET_TREE& tree, int sink) const;

  // --- Incremental use (the change manager's router): one net at a time,
  // from the routing it has, on the present occupancy.
  struct BOX {
    int xl, yl, xh, yh;
  };
  BOX whole_device() const { return {0, 0, m_nx - 1, m_ny - 1}; }
  // The box around the given tiles, with the margin searches get at first.
  static BOX box_around(std::initializer_list<std::pair<int, int>> tiles);
  // The present routing of a net, whose elements the caller counts in the
  // occupancy, becomes the net being routed: searches grow from it.
  void begin_net(const ROUTE_NET_TREE& tree);
  // A shortest path (delay alone; the lower bound is exact) that never
  // enters an element at its capacity: to `sink`, or with `wire_end` (x, y)
  // set to a wire ending at that tile. The search starts from the whole
  // tree and the net's source, or from tree position `start` alone. On
  // success `reached` is the path's last element; commit_path adds the path
  // to the tree (and the occupancy), with each element's delay.
  bool search_strict(const ROUTE_NET& net, const ROUTE_SINK& sink, const BOX& box, const ROUTE_NET_TREE& tree,
                     int start, std::pair<int, int> wire_end, int& reached);
  void commit_path(const ROUTE_NET& net, int reached, ROUTE_NET_TREE& tree);
  // The same kind of path to the first of `goals` (elements another net
  // holds) it meets: `reached` is that goal, `before` the element the path
  // enters it from (-1: straight from the net's source), which commit_path
  // takes to add the way there.
  bool search_goals(const ROUTE_NET& net, const std::vector<int>& goals, const BOX& box, const ROUTE_NET_TREE& tree,
                    int& reached, int& before);
  // Path searches run so far.
  uint32_t searches() const { return m_search; }
  // Takes the elements from position `size` on off the tree and the occupancy.
  void truncate(ROUTE_NET_TREE& tree, size_t size);
  // The element is in the tree of the net begun last.
  bool in_net(int element) const { return m_marked[size_t(element)] == m_net; }
  int net_position(int element) const { return m_node[size_t(element)]; }
  void add_occupancy(int element, int delta) { m_occupancy[size_t(element)] += delta; }
  // Slow-corner delay (ps) of entering `to` from tree element `from` (-1: from the source).
  int enter_delay(const ROUTE_NET& net, int to, int from) const;
  int source_delay(const ROUTE_NET& net) const;

 private:
  struct SEARCH {
    float weight;
    bool strict;
    int start;  // a tree position, or -1
    std::pair<int, int> wire_end;  // (-1, -1): the sink
    const BOX* seeds = nullptr;    // the part of the tree the search starts from; null: the search's box
    bool to_goals = false;         // to any element of m_goals instead of the sink
  };
  const DYGR_ROUTE_ELEMENT& element(int index) const;
  float congestion(int index) const;
  bool in_box(int index, const BOX& box) const;
  bool is_target(int index, const ROUTE_SINK& sink) const;
  bool full(int index) const { return m_occupancy[size_t(index)] >= m_capacity[size_t(index)]; }
  bool overused(int index) const { return m_occupancy[size_t(index)] > m_capacity[size_t(index)]; }
  // An overused register slot whose wire (or input line) is overused too:
  // the wire counts for both.
  bool counted_with_its_wire(int index) const;
  // Elements a route may leave the source by, other than the source's tree.
  void source_frontier(const ROUTE_NET& net, const ROUTE_SINK& sink, std::vector<int>& out) const;
  bool search(const ROUTE_NET& net, const ROUTE_SINK& sink, float criticality, const BOX& box,
              const ROUTE_NET_TREE& tree, const SEARCH& how, int& reached);
  void push(int index, float cost, int prev, int tx, int ty);

  const DYGR_ROUTE_INFO& m_routes;
  const PTI_FAMILY_DELAYS& m_delays;
  int m_nx, m_ny;
  float m_present = 0.5f;
  std::vector<int> m_occupancy;
  std::vector<int> m_capacity;
  std::vector<float> m_base;
  std::vector<float> m_history;
  // Search state, valid where m_visited equals m_search.
  std::vector<float> m_cost;
  std::vector<int> m_prev;
  std::vector<uint32_t> m_visited;
  uint32_t m_search = 0;
  // Membership of the net being routed, valid where m_marked equals m_net.
  std::vector<uint32_t> m_marked;
  std::vector<int> m_node;
  uint32_t m_net = 0;
  struct ENTRY {
    float estimate;
    int index;
    bool operator<(const ENTRY& other) const {
      return estimate != other.estimate ? estimate > other.estimate : index > other.index;
    }
  };
  std::vector<ENTRY> m_heap;
  float m_weight = 0;
  std::unordered_set<int> m_goals;  // of search_goals, with their pins apart
  std::vector<int> m_goal_pins;
};
