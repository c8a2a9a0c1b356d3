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
  // Overused elements in index order.
  std::vector<int> overused_elements() const;
  // Raises the history cost of every overused element by `factor` times its overuse.
  void add_history(float factor);
  // Slow-corner delay (ps) of the route of sink `sink` of `net`, its pin entry included.
  int sink_delay(const ROUTE_NET& net, const ROUTE_NET_TREE& tree, int sink) const;

 private:
  struct BOX {
    int xl, yl, xh, yh;
  };
  const DYGR_ROUTE_ELEMENT& element(int index) const;
  // Delay (ps) of entering `to` from `from` (-1: from the net's source).
  int enter_delay(const ROUTE_NET& net, int to, int from) const;
  int source_delay(const ROUTE_NET& net) const;
  float congestion(int index) const;
  bool in_box(int index, const BOX& box) const;
  bool is_target(int index, const ROUTE_SINK& sink) const;
  // Elements a route may leave the source by, other than the source's tree.
  void source_frontier(const ROUTE_NET& net, const ROUTE_SINK& sink, std::vector<int>& out) const;
  bool search(const ROUTE_NET& net, const ROUTE_SINK& sink, float criticality, const BOX& box,
              ROUTE_NET_TREE& tree, int& reached);
  void commit_path(const ROUTE_NET& net, int reached, ROUTE_NET_TREE& tree);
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
  float m_criticality = 0;
};
