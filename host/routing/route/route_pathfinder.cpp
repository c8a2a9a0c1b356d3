/*
 * Routes nets over the device's routing graph by negotiated congestion. Each element has an
 * occupancy, a capacity, a fixed base cost and an accumulated history cost; searches price an
 * element by delay weighted by criticality and by congestion weighted by one minus criticality.
 * route_net grows a net's tree sink by sink with weighted A* searches that start from the tree
 * already built, and commit_path adds each path and raises occupancy. rip_up, truncate and
 * add_history let a caller reroute nets and make overused elements dearer between iterations.
 * Per-search and per-net counters stamp m_visited and m_marked, so those arrays are never cleared.
 */
#include "route/route_pathfinder.h"

#include <algorithm>
#include <cstdlib>
#include <numeric>

#include "cdb/cdb_atom_iterm.h"
#include "dev/dev_device.h"
#include "msg/msg.h"
#include "route/route_delay.h"

namespace {

// Weight of the Manhattan lower bound: a little above 1 keeps searches
// narrow at a small cost in path quality.
constexpr float ASTAR_WEIGHT = 1.15f;
// A net's searches stay this many tiles around its terminals at first.
constexpr int BOX_MARGIN = 3;
// route_next_present_factor multiplies the present-congestion factor by this, capped at
// ROUTE_MAX_PRESENT_FACTOR: 1.0 becomes 1.5, then 2.25.
constexpr float PRESENT_GROWTH = 1.5f;

// Congestion base cost: a wire costs the tiles it spans, an input line a
// little, elements that come with a wire or a line (their registers) nothing.
float base_cost(const DYGR_ROUTE_ELEMENT& e) {
  const DEV_ELEMENT_ENUM kind = e.get_element_enum();
  // A wire costs its span in tiles, so a span-4 wire costs 4.
  if (dev_is_wire(kind)) return static_cast<float>(e.get_span());
  if (kind == DEV_ELEMENT_LAB_LEIM || kind == DEV_ELEMENT_IO_LEIM) return 0.5f;
  if (kind == DEV_ELEMENT_TLP || kind == DEV_ELEMENT_OUTPUT) return 0.1f;
  return 0.0f;
}

}  // namespace

ROUTE_PATHFINDER::ROUTE_PATHFINDER(const DEV_DEVICE& device)
    : m_routes(*device.get_die_info()->get_route_info()),
      m_delays(pti_family_delays(device.get_family())),
      m_nx(device.get_nx()),
      m_ny(device.get_ny()) {
  // Each per-element array is indexed by element index; gid_of_index maps an index back to the gid
  // that route info expects.
  const size_t n = m_routes.get_num_elements();
  m_occupancy.assign(n, 0);
  m_capacity.resize(n);
  m_base.resize(n);
  m_history.assign(n, 0.0f);
  m_cost.resize(n);
  m_prev.resize(n);
  m_visited.assign(n, 0);
  m_marked.assign(n, 0);
  m_node.resize(n);
  for (size_t i = 0; i < n; ++i) {
    const unsigned gid = DYGR_ROUTE_INFO::gid_of_index(i);
    m_capacity[i] = m_routes.get_capacity(gid);
    m_base[i] = base_cost(*m_routes.get_route_element(gid));
  }
}

// Bounding box of the tiles, grown by BOX_MARGIN on every side and possibly past the device edge.
// For example, (2, 5) and (7, 1) give xl -1, yl -2, xh 10, yh 8. The list must not be empty.
ROUTE_PATHFINDER::BOX ROUTE_PATHFINDER::box_around(std::initializer_list<std::pair<int, int>> tiles) {
  BOX box{tiles.begin()->first, tiles.begin()->second, tiles.begin()->first, tiles.begin()->second};
  for (const auto& [x, y] : tiles) {
    box.xl = std::min(box.xl, x), box.xh = std::max(box.xh, x);
    box.yl = std::min(box.yl, y), box.yh = std::max(box.yh, y);
  }
  return {box.xl - BOX_MARGIN, box.yl - BOX_MARGIN, box.xh + BOX_MARGIN, box.yh + BOX_MARGIN};
}

float route_next_present_factor(float present) {
  return std::min(present * PRESENT_GROWTH, ROUTE_MAX_PRESENT_FACTOR);
}

const DYGR_ROUTE_ELEMENT& ROUTE_PATHFINDER::element(int index) const {
  return *m_routes.get_route_element(DYGR_ROUTE_INFO::gid_of_index(size_t(index)));
}

int ROUTE_PATHFINDER::enter_delay(const ROUTE_NET& net, int to, int from) const {
  // A negative from means the step leaves the net's source: the delay is taken from the source
  // element, or from no element when it is -1.
  const DYGR_ROUTE_ELEMENT* source = from >= 0                  ? &element(from)
                                     : net.source_element >= 0 ? &element(net.source_element)
                                                               : nullptr;
  return route_element_delay(m_delays, element(to), source);
}

int ROUTE_PATHFINDER::source_delay(const ROUTE_NET& net) const {
  // Only a source on a slot with a known element passes that element as the start of the delay.
  return route_source_delay(m_delays, net.source_on_slot && net.source_element >= 0 ? &element(net.source_element)
                                                                                    : nullptr);
}

float ROUTE_PATHFINDER::congestion(int index) const {
  // over counts the use this net would add. For example, base 4, history 2, occupancy 1, capacity
  // 1 and present 0.5 give over 1 and cost 6 × 1.5 = 9; at occupancy 0 the cost is 6.
  const int over = m_occupancy[index] + 1 - m_capacity[index];
  return (m_base[index] + m_history[index]) * (1.0f + m_present * static_cast<float>(std::max(0, over)));
}

bool ROUTE_PATHFINDER::in_box(int index, const BOX& box) const {
  const DYGR_ROUTE_ELEMENT& e = element(index);
  // Both the box test and the distance estimate use an element's end tile.
  return e.get_end_x() >= box.xl && e.get_end_x() <= box.xh && e.get_end_y() >= box.yl && e.get_end_y() <= box.yh;
}

bool ROUTE_PATHFINDER::is_target(int index, const ROUTE_SINK& sink) const {
  if (sink.target >= 0) return index == sink.target;
  // With no fixed target (a register on a LAB-level slot), any input line of the sink's tile is a
  // target.
  const DYGR_ROUTE_TILE* tile = m_routes.get_tile(sink.x, sink.y);
  return index >= tile->first_line && index < tile->first_line + tile->num_lines;
}

void ROUTE_PATHFINDER::source_frontier(const ROUTE_NET& net, const ROUTE_SINK& sink, std::vector<int>& out) const {
  out.clear();
  // An ordinary source starts at its output element. A source on a slot starts at the slot's
  // fanouts. A LAB-level slot source starts directly at the sink's target.
  if (!net.source_on_slot) {
    out.push_back(net.source_element);
  } else if (net.source_element >= 0) {
    const auto [first, last] = m_routes.get_explicit_fanouts(size_t(net.source_element));
    for (const unsigned* it = first; it != last; ++it) out.push_back(static_cast<int>(DYGR_ROUTE_INFO::index_of(*it)));
  } else {
    out.push_back(sink.target);
  }
}

void ROUTE_PATHFINDER::push(int index, float cost, int prev, int tx, int ty) {
  // Keeps only a cheaper arrival within the current search. Entries it supersedes stay in the heap
  // and are dropped as stale when popped.
  if (m_visited[index] == m_search && cost >= m_cost[index]) return;
  m_visited[index] = m_search;
  m_cost[index] = cost;
  m_prev[index] = prev;
  const DYGR_ROUTE_ELEMENT& e = element(index);
  const int distance = std::abs(e.get_end_x() - tx) + std::abs(e.get_end_y() - ty);
  // The heap key adds the weighted Manhattan distance from the element's end to the goal tile.
  m_heap.push_back({cost + m_weight * static_cast<float>(distance), index});
  std::push_heap(m_heap.begin(), m_heap.end());
}

bool ROUTE_PATHFINDER::search(const ROUTE_NET& net, const ROUTE_SINK& sink, float criticality, const BOX& box,
                              const ROUTE_NET_TREE& tree, const SEARCH& how, int& reached) {
  ++m_search;
  m_heap.clear();
  m_weight = how.weight;
  const float c = criticality;
  // Cost per unit delay is scaled by ic_per_hop. Criticality 1 prices delay alone, and criticality
  // 0 prices congestion alone.
  const float per_delay = c / static_cast<float>(m_delays.ic_per_hop);
  // A wire-end search ends on a wire that ends at the given tile instead of at the sink.
  const bool to_wire_end = how.wire_end.first >= 0;
  const int tx = to_wire_end ? how.wire_end.first : sink.x, ty = to_wire_end ? how.wire_end.second : sink.y;
  if (how.start >= 0) {
    // prev -2 marks a seed taken from the existing tree, so commit_path stops there.
    push(tree.elements[size_t(how.start)], per_delay * static_cast<float>(tree.delays[size_t(how.start)]), -2, tx, ty);
  } else {
    // Only the tree inside the seed box starts the search: a high-fanout
    // net's whole tree would cost every sink's search its size.
    const BOX& seeds = how.seeds ? *how.seeds : box;
    // A seed box covering the whole device skips the per-element box test.
    const bool whole = seeds.xl <= 0 && seeds.yl <= 0 && seeds.xh >= m_nx - 1 && seeds.yh >= m_ny - 1;
    for (size_t i = 0; i < tree.elements.size(); ++i)
      if (whole || in_box(tree.elements[i], seeds))
        push(tree.elements[i], per_delay * static_cast<float>(tree.delays[i]), -2, tx, ty);
    std::vector<int> frontier;
    source_frontier(net, sink, frontier);
    for (int f : frontier)
      if (m_marked[f] != m_net && !(how.strict && full(f)))
        push(f, per_delay * static_cast<float>(source_delay(net) + enter_delay(net, f, -1)) + (1 - c) * congestion(f),
             -1, tx, ty);
  }
  // A pin target is not among the fanouts followed below; it is entered only through a pin
  // crossbar in the sink's tile.
  const bool pin_target = sink.target >= 0 && element(sink.target).get_element_enum() == DEV_ELEMENT_TLP;
  auto is_goal = [&](int index) { return how.to_goals && m_goals.count(index) != 0; };
  while (!m_heap.empty()) {
    std::pop_heap(m_heap.begin(), m_heap.end());
    const ENTRY top = m_heap.back();
    m_heap.pop_back();
    const int u = top.index;
    const DYGR_ROUTE_ELEMENT& eu = element(u);
    const int distance = std::abs(eu.get_end_x() - tx) + std::abs(eu.get_end_y() - ty);
    // An entry whose key exceeds the element's current best cost plus its estimate was superseded
    // by a cheaper push.
    if (top.estimate > m_cost[u] + m_weight * static_cast<float>(distance)) continue;  // stale
    const bool goal = how.to_goals  ? is_goal(u)
                      : to_wire_end ? dev_is_wire(eu.get_element_enum()) && eu.get_end_x() == tx &&
                                          eu.get_end_y() == ty && m_prev[u] != -2
                                    : is_target(u, sink);
    if (goal) {
      reached = u;
      return true;
    }
    auto relax = [&](int v) {
      // A goal is entered although its own net fills it.
      if (m_marked[v] == m_net || (how.strict && full(v) && !is_goal(v))) return;
      const float cost = m_cost[u] + per_delay * static_cast<float>(enter_delay(net, v, u)) + (1 - c) * congestion(v);
      push(v, cost, u, tx, ty);
    };
    const auto [first, last] = m_routes.get_explicit_fanouts(size_t(u));
    for (const unsigned* it = first; it != last; ++it) {
      const int v = static_cast<int>(DYGR_ROUTE_INFO::index_of(*it));
      const DEV_ELEMENT_ENUM kind = element(v).get_element_enum();
      // Wires and slots are entered only inside the box, or when they are the target. Input lines
      // are entered only in the goal tile, or inside the box in goal mode. Pins are entered only
      // as the target or a goal. Other element kinds are not expanded.
      switch (kind) {
        case DEV_ELEMENT_WIRE_H1:
        case DEV_ELEMENT_WIRE_H4:
        case DEV_ELEMENT_WIRE_V1:
        case DEV_ELEMENT_WIRE_V4:
        case DEV_ELEMENT_H_VR:
        case DEV_ELEMENT_V_VR:
          if (v == sink.target || in_box(v, box)) relax(v);
          break;
        case DEV_ELEMENT_LEIM_VR:
        case DEV_ELEMENT_LAB_LEIM:
        case DEV_ELEMENT_IO_LEIM:
          if (how.to_goals ? in_box(v, box) : element(v).get_x() == tx && element(v).get_y() == ty) relax(v);
          break;
        case DEV_ELEMENT_TLP:
          if (v == sink.target || is_goal(v)) relax(v);
          break;
        default: break;
      }
    }
    if (pin_target && m_routes.has_pin_crossbar(size_t(u)) && eu.get_x() == tx && eu.get_y() == ty) relax(sink.target);
    if (how.to_goals && m_routes.has_pin_crossbar(size_t(u)))
      for (int pin : m_goal_pins)
        if (element(pin).get_x() == eu.get_x() && element(pin).get_y() == eu.get_y()) relax(pin);
  }
  return false;
}

void ROUTE_PATHFINDER::commit_path(const ROUTE_NET& net, int reached, ROUTE_NET_TREE& tree) {
  std::vector<int> path;
  int parent = -1;
  // Walks back through m_prev until it reaches an element already in this net's tree, whose node
  // becomes the parent, or a source-frontier root (prev -1, parent -1).
  for (int e = reached;;) {
    if (m_marked[e] == m_net) {
      parent = m_node[e];
      break;
    }
    path.push_back(e);
    if (m_prev[e] < 0) break;
    e = m_prev[e];
  }
  // Adds the new elements root-first, so each one's parent and accumulated delay are already in
  // the tree.
  for (auto it = path.rbegin(); it != path.rend(); ++it) {
    const int v = *it;
    const int from = parent >= 0 ? tree.elements[parent] : -1;
    const int position = static_cast<int>(tree.elements.size());
    tree.elements.push_back(v);
    tree.parents.push_back(parent);
    tree.delays.push_back((parent >= 0 ? tree.delays[parent] : source_delay(net)) + enter_delay(net, v, from));
    m_marked[v] = m_net;
    m_node[v] = position;
    ++m_occupancy[v];
    parent = position;
  }
}

bool ROUTE_PATHFINDER::route_net(const ROUTE_NET& net, const std::vector<float>& criticality,
                                 ROUTE_NET_TREE& tree) {
  // The tree must start empty, with one criticality per sink.
  MSG_ASSERT(tree.elements.empty() && criticality.size() == net.sinks.size(), "ROUTE");
  ++m_net;
  tree.sink_nodes.assign(net.sinks.size(), -1);
  BOX box{net.x, net.y, net.x, net.y};
  for (const ROUTE_SINK& sink : net.sinks) {
    box.xl = std::min(box.xl, sink.x), box.xh = std::max(box.xh, sink.x);
    box.yl = std::min(box.yl, sink.y), box.yh = std::max(box.yh, sink.y);
  }
  box = box_around({{box.xl, box.yl}, {box.xh, box.yh}});
  const BOX whole = whole_device();
  std::vector<int> order(net.sinks.size());
  std::iota(order.begin(), order.end(), 0);
  // Most critical sinks first, so they claim the direct resources; the stable sort keeps fanout
  // order among ties.
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return criticality[a] > criticality[b]; });
  bool routed = true;
  for (int s : order) {
    const ROUTE_SINK& sink = net.sinks[s];
    // Global sinks are not routed here; their sink_nodes entry stays -1.
    if (sink.kind != ROUTE_SINK_KIND::FABRIC) continue;
    int reached = -1;
    // A target the tree already contains costs nothing more.
    if (sink.target >= 0 && m_marked[sink.target] == m_net) {
      tree.sink_nodes[s] = m_node[sink.target];
      continue;
    }
    // A LAB-level slot sink is satisfied by any input line of its tile that the tree already
    // holds.
    if (sink.target < 0)
      for (size_t i = 0; i < tree.elements.size() && reached < 0; ++i)
        if (is_target(tree.elements[i], sink)) reached = tree.elements[i];
    // In the net's box, first from the tree in the box of the driver and the
    // sink (a branch point outside it is a detour), then from the whole
    // tree; then anywhere.
    const BOX own = box_around({{net.x, net.y}, {sink.x, sink.y}});
    const SEARCH near{ASTAR_WEIGHT, false, -1, {-1, -1}, &own};
    const SEARCH how{ASTAR_WEIGHT, false, -1, {-1, -1}, &whole};
    if (reached < 0 && !search(net, sink, criticality[s], box, tree, near, reached) &&
        !search(net, sink, criticality[s], box, tree, how, reached) &&
        !search(net, sink, criticality[s], whole, tree, how, reached)) {
      // An unreached sink keeps sink_nodes -1; the remaining sinks are still routed.
      routed = false;
      continue;
    }
    commit_path(net, reached, tree);
    tree.sink_nodes[s] = m_node[reached];
  }
  return routed;
}

void ROUTE_PATHFINDER::rip_up(ROUTE_NET_TREE& tree) {
  // The elements keep this net's marks; the next route_net or begin_net takes a new stamp, so
  // those marks no longer match.
  for (int e : tree.elements) --m_occupancy[e];
  // Cleared, not freed: the net is routed again at once.
  tree.elements.clear();
  tree.parents.clear();
  tree.delays.clear();
  tree.sink_nodes.clear();
}

bool ROUTE_PATHFINDER::touches_overuse(const ROUTE_NET_TREE& tree) const {
  return std::any_of(tree.elements.begin(), tree.elements.end(), [&](int e) { return overused(e); });
}

bool ROUTE_PATHFINDER::counted_with_its_wire(int index) const {
  const DEV_ELEMENT_ENUM kind = element(index).get_element_enum();
  if (kind != DEV_ELEMENT_H_VR && kind != DEV_ELEMENT_V_VR && kind != DEV_ELEMENT_LEIM_VR) return false;
  const auto [first, last] = m_routes.get_explicit_fanouts(size_t(index));
  // Only the slot's first fanout is checked. A slot feeding an overused wire is left to that
  // wire's count.
  return first != last && overused(static_cast<int>(DYGR_ROUTE_INFO::index_of(*first)));
}

std::vector<int> ROUTE_PATHFINDER::overused_elements() const {
  std::vector<int> resources;
  for (size_t i = 0; i < m_occupancy.size(); ++i)
    if (overused(int(i)) && !counted_with_its_wire(int(i))) resources.push_back(static_cast<int>(i));
  return resources;
}

void ROUTE_PATHFINDER::add_history(float factor) {
  for (size_t i = 0; i < m_occupancy.size(); ++i)
    if (overused(int(i))) m_history[i] += factor * static_cast<float>(m_occupancy[i] - m_capacity[i]);
}

void ROUTE_PATHFINDER::begin_net(const ROUTE_NET_TREE& tree) {
  // A new stamp re-marks an existing tree as this net's, and m_node maps each element to its tree
  // position. This must run before search_strict or search_goals on that tree.
  ++m_net;
  for (size_t i = 0; i < tree.elements.size(); ++i) {
    m_marked[size_t(tree.elements[i])] = m_net;
    m_node[size_t(tree.elements[i])] = static_cast<int>(i);
  }
}

bool ROUTE_PATHFINDER::search_strict(const ROUTE_NET& net, const ROUTE_SINK& sink, const BOX& box,
                                     const ROUTE_NET_TREE& tree, int start, std::pair<int, int> wire_end,
                                     int& reached) {
  // Criticality 1 and weight 1 give a pure-delay, non-inflated search; strict mode refuses
  // elements that are full unless they are goals.
  return search(net, sink, 1.0f, box, tree, SEARCH{1.0f, true, start, wire_end}, reached);
}

bool ROUTE_PATHFINDER::search_goals(const ROUTE_NET& net, const std::vector<int>& goals, const BOX& box,
                                    const ROUTE_NET_TREE& tree, int& reached, int& before) {
  m_goals.clear();
  m_goal_pins.clear();
  for (int goal : goals) {
    m_goals.insert(goal);
    if (element(goal).get_element_enum() == DEV_ELEMENT_TLP) m_goal_pins.push_back(goal);
  }
  // Delay alone, no lower bound: the nearest goal is the first one met.
  const ROUTE_SINK none{nullptr, ROUTE_SINK_KIND::FABRIC, -1, net.x, net.y, false};
  // Weight 0 removes the distance term, so the search expands in cost order.
  SEARCH how{0.0f, true, -1, {-1, -1}};
  how.to_goals = true;
  const bool found = search(net, none, 1.0f, box, tree, how, reached);
  // before is the reached element's predecessor: a tree seed gives -2 and a source-frontier start
  // gives -1.
  if (found) before = m_prev[reached];
  m_goals.clear();
  m_goal_pins.clear();
  return found;
}

void ROUTE_PATHFINDER::truncate(ROUTE_NET_TREE& tree, size_t size) {
  while (tree.elements.size() > size) {
    const int e = tree.elements.back();
    --m_occupancy[size_t(e)];
    // Clears the element's mark so this net's searches may use it again. sink_nodes is left as it
    // was.
    m_marked[size_t(e)] = 0;
    tree.elements.pop_back();
    tree.parents.pop_back();
    tree.delays.pop_back();
  }
}

int ROUTE_PATHFINDER::sink_delay(const ROUTE_NET& net, const ROUTE_NET_TREE& tree, int sink) const {
  const int node = tree.sink_nodes[size_t(sink)];
  // An unrouted or global sink (node -1) contributes only its entry delay.
  return (node >= 0 ? tree.delays[size_t(node)] : 0) + route_sink_entry_delay(net.sinks[size_t(sink)].iterm);
}
