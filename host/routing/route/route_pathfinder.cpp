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


// Congestion base cost: a wire costs the tiles it spans, an input line a
// little, elements that come with a wire or a line (their registers) nothing.
float base_cost(const DYGR_ROUTE_ELEMENT& e) {
  const DEV_ELEMENT_ENUM kind = e.get_element_enum();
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

const DYGR_ROUTE_ELEMENT& ROUTE_PATHFINDER::element(int index) const {
  return *m_routes.get_route_element(DYGR_ROUTE_INFO::gid_of_index(size_t(index)));
}

int ROUTE_PATHFINDER::enter_delay(const ROUTE_NET& net, int to, int from) const {
  const DYGR_ROUTE_ELEMENT* source = from >= 0                  ? &element(from)
                                     : net.source_element >= 0 ? &element(net.source_element)
                                                               : nullptr;
  return route_element_delay(m_delays, element(to), source);
}

int ROUTE_PATHFINDER::source_delay(const ROUTE_NET& net) const {
  return route_source_delay(m_delays, net.source_on_slot && net.source_element >= 0 ? &element(net.source_element)
                                                                                    : nullptr);
}

float ROUTE_PATHFINDER::congestion(int index) const {
  const int over = m_occupancy[index] + 1 - m_capacity[index];
  return (m_base[index] + m_history[index]) * (1.0f + m_present * static_cast<float>(std::max(0, over)));
}

bool ROUTE_PATHFINDER::in_box(int index, const BOX& box) const {
  const DYGR_ROUTE_ELEMENT& e = element(index);
  return e.get_end_x() >= box.xl && e.get_end_x() <= box.xh && e.get_end_y() >= box.yl && e.get_end_y() <= box.yh;
}

bool ROUTE_PATHFINDER::is_target(int index, const ROUTE_SINK& sink) const {
  if (sink.target >= 0) return index == sink.target;
  const DYGR_ROUTE_TILE* tile = m_routes.get_tile(sink.x, sink.y);
  return index >= tile->first_line && index < tile->first_line + tile->num_lines;
}

void ROUTE_PATHFINDER::source_frontier(const ROUTE_NET& net, const ROUTE_SINK& sink, std::vector<int>& out) const {
  out.clear();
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
  if (m_visited[index] == m_search && cost >= m_cost[index]) return;
  m_visited[index] = m_search;
  m_cost[index] = cost;
  m_prev[index] = prev;
  const DYGR_ROUTE_ELEMENT& e = element(index);
  const int distance = std::abs(e.get_end_x() - tx) + std::abs(e.get_end_y() - ty);
  m_heap.push_back({cost + ASTAR_WEIGHT * static_cast<float>(distance), index});
  std::push_heap(m_heap.begin(), m_heap.end());
}

bool ROUTE_PATHFINDER::search(const ROUTE_NET& net, const ROUTE_SINK& sink, float criticality, const BOX& box,
                              ROUTE_NET_TREE& tree, int& reached) {
  ++m_search;
  m_heap.clear();
  const float c = criticality;
  const float per_delay = c / static_cast<float>(m_delays.ic_per_hop);
  const int tx = sink.x, ty = sink.y;
  for (size_t i = 0; i < tree.elements.size(); ++i)
    push(tree.elements[i], per_delay * static_cast<float>(tree.delays[i]), -2, tx, ty);
  std::vector<int> frontier;
  source_frontier(net, sink, frontier);
  for (int f : frontier)
    if (m_marked[f] != m_net)
      push(f, per_delay * static_cast<float>(source_delay(net) + enter_delay(net, f, -1)) + (1 - c) * congestion(f),
           -1, tx, ty);
  const bool pin_target = sink.target >= 0 && element(sink.target).get_element_enum() == DEV_ELEMENT_TLP;
  while (!m_heap.empty()) {
    std::pop_heap(m_heap.begin(), m_heap.end());
    const ENTRY top = m_heap.back();
    m_heap.pop_back();
    const int u = top.index;
    const DYGR_ROUTE_ELEMENT& eu = element(u);
    const int distance = std::abs(eu.get_end_x() - tx) + std::abs(eu.get_end_y() - ty);
    if (top.estimate > m_cost[u] + ASTAR_WEIGHT * static_cast<float>(distance)) continue;  // stale
    if (is_target(u, sink)) {
      reached = u;
      return true;
    }
    auto relax = [&](int v) {
      if (m_marked[v] == m_net) return;
      const float cost = m_cost[u] + per_delay * static_cast<float>(enter_delay(net, v, u)) + (1 - c) * congestion(v);
      push(v, cost, u, tx, ty);
    };
    const auto [first, last] = m_routes.get_explicit_fanouts(size_t(u));
    for (const unsigned* it = first; it != last; ++it) {
      const int v = static_cast<int>(DYGR_ROUTE_INFO::index_of(*it));
      const DEV_ELEMENT_ENUM kind = element(v).get_element_enum();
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
          if (element(v).get_x() == tx && element(v).get_y() == ty) relax(v);
          break;
        case DEV_ELEMENT_TLP:
          if (v == sink.target) relax(v);
          break;
        default: break;
      }
    }
    if (pin_target && m_routes.has_pin_crossbar(size_t(u)) && eu.get_x() == tx && eu.get_y() == ty) relax(sink.target);
  }
  return false;
}

void ROUTE_PATHFINDER::commit_path(const ROUTE_NET& net, int reached, ROUTE_NET_TREE& tree) {
  std::vector<int> path;
  int parent = -1;
  for (int e = reached;;) {
    if (m_marked[e] == m_net) {
      parent = m_node[e];
      break;
    }
    path.push_back(e);
    if (m_prev[e] < 0) break;
    e = m_prev[e];
  }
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
  MSG_ASSERT(tree.elements.empty() && criticality.size() == net.sinks.size(), "ROUTE");
  ++m_net;
  tree.sink_nodes.assign(net.sinks.size(), -1);
  BOX box{net.x, net.y, net.x, net.y};
  for (const ROUTE_SINK& sink : net.sinks) {
    box.xl = std::min(box.xl, sink.x), box.xh = std::max(box.xh, sink.x);
    box.yl = std::min(box.yl, sink.y), box.yh = std::max(box.yh, sink.y);
  }
  box = {box.xl - BOX_MARGIN, box.yl - BOX_MARGIN, box.xh + BOX_MARGIN, box.yh + BOX_MARGIN};
  const BOX whole{0, 0, m_nx - 1, m_ny - 1};
  std::vector<int> order(net.sinks.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return criticality[a] > criticality[b]; });
  bool routed = true;
  for (int s : order) {
    const ROUTE_SINK& sink = net.sinks[s];
    if (sink.kind != ROUTE_SINK_KIND::FABRIC) continue;
    int reached = -1;
    if (sink.target >= 0 && m_marked[sink.target] == m_net) {
      tree.sink_nodes[s] = m_node[sink.target];
      continue;
    }
    if (sink.target < 0)
      for (size_t i = 0; i < tree.elements.size() && reached < 0; ++i)
        if (is_target(tree.elements[i], sink)) reached = tree.elements[i];
    if (reached < 0 && !search(net, sink, criticality[s], box, tree, reached) &&
        !search(net, sink, criticality[s], whole, tree, reached)) {
      routed = false;
      continue;
    }
    commit_path(net, reached, tree);
    tree.sink_nodes[s] = m_node[reached];
  }
  return routed;
}

void ROUTE_PATHFINDER::rip_up(ROUTE_NET_TREE& tree) {
  for (int e : tree.elements) --m_occupancy[e];
  tree = ROUTE_NET_TREE{};
}

bool ROUTE_PATHFINDER::touches_overuse(const ROUTE_NET_TREE& tree) const {
  return std::any_of(tree.elements.begin(), tree.elements.end(),
                     [&](int e) { return m_occupancy[e] > m_capacity[e]; });
}

std::vector<int> ROUTE_PATHFINDER::overused_elements() const {
  std::vector<int> overused;
  for (size_t i = 0; i < m_occupancy.size(); ++i)
    if (m_occupancy[i] > m_capacity[i]) overused.push_back(static_cast<int>(i));
  return overused;
}

void ROUTE_PATHFINDER::add_history(float factor) {
  for (size_t i = 0; i < m_occupancy.size(); ++i)
    if (m_occupancy[i] > m_capacity[i]) m_history[i] += factor * static_cast<float>(m_occupancy[i] - m_capacity[i]);
}

int ROUTE_PATHFINDER::sink_delay(const ROUTE_NET& net, const ROUTE_NET_TREE& tree, int sink) const {
  const int node = tree.sink_nodes[size_t(sink)];
  return (node >= 0 ? tree.delays[size_t(node)] : 0) + route_sink_entry_delay(net.sinks[size_t(sink)].iterm);
}
