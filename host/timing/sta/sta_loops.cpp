// Combinational loops: found as strongly connected components of the level
// edges among the nodes that levelling could not order, and broken at the back
// edges of a depth-first walk from each loop's lowest node id, so a full
// update breaks an unchanged loop at the same edges every time.
#include <fmt/format.h>

#include <algorithm>

#include "cdb/cdb_atom_node.h"
#include "sta/sta_analysis.h"
#include "sta/sta_state.h"

namespace {
// Loops are named by at most this many atoms.
constexpr size_t NAMED_ATOMS = 20;

std::string node_owner_name(const TDB_NODE& node) {
  return node.get_atom() ? node.get_atom()->get_name() : node.get_string_name();
}
}  // namespace

bool STA_ANALYSIS::touches_loop(const TDB_CHANGE_RECORD& record) const {
  auto on_loop = [&](int id) { return id >= 0 && id < static_cast<int>(m_on_loop.size()) && m_on_loop[id]; };
  return std::any_of(record.forward_nodes.begin(), record.forward_nodes.end(), on_loop) ||
         std::any_of(record.backward_nodes.begin(), record.backward_nodes.end(), on_loop);
}

void STA_ANALYSIS::break_loops(const std::vector<char>& done) {
  // Tarjan's components over the unordered nodes, without recursion.
  const int n = m_num_nodes;
  std::vector<int> index(n, -1), low(n, 0);
  std::vector<char> on_stack(n, 0);
  std::vector<int> stack;
  std::vector<std::vector<int>> components;
  int counter = 0;
  struct FRAME {
    int node;
    size_t next;
  };
  auto visit = [&](int v, std::vector<FRAME>& calls) {
    index[v] = low[v] = counter++;
    stack.push_back(v);
    on_stack[v] = 1;
    calls.push_back({v, 0});
  };
  for (int root = 0; root < n; ++root) {
    if (done[root] || index[root] >= 0 || !m_netlist->get_node(root)) continue;
    std::vector<FRAME> calls;
    visit(root, calls);
    while (!calls.empty()) {
      const int v = calls.back().node;
      const std::vector<int>& fanout = m_netlist->get_node(v)->fanout_ids();
      if (calls.back().next < fanout.size()) {
        const TDB_EDGE* e = m_netlist->get_edge(fanout[calls.back().next++]);
        if (!e || !is_level_edge(*e) || done[e->get_dst_id()]) continue;
        const int w = e->get_dst_id();
        if (index[w] < 0) visit(w, calls);
        else if (on_stack[w]) low[v] = std::min(low[v], index[w]);
        continue;
      }
      calls.pop_back();
      if (!calls.empty()) low[calls.back().node] = std::min(low[calls.back().node], low[v]);
      if (low[v] != index[v]) continue;
      std::vector<int> component;
      int w;
      do {
        w = stack.back();
        stack.pop_back();
        on_stack[w] = 0;
        component.push_back(w);
      } while (w != v);
      components.push_back(std::move(component));
    }
  }

  std::vector<int> member(n, -1);
  for (size_t c = 0; c < components.size(); ++c)
    for (int v : components[c]) member[v] = static_cast<int>(c);
  for (size_t c = 0; c < components.size(); ++c) {
    std::vector<int>& component = components[c];
    std::sort(component.begin(), component.end());
    // Depth-first from the lowest id inside the component; edges back to a
    // node on the walk's path close a loop and are broken.
    std::vector<char> colour(component.size(), 0);  // 0 new, 1 on the path, 2 finished
    auto slot = [&](int v) {
      return static_cast<size_t>(std::lower_bound(component.begin(), component.end(), v) - component.begin());
    };
    std::vector<const TDB_EDGE*> broken;
    std::vector<std::pair<int, size_t>> calls{{component.front(), 0}};
    colour[0] = 1;
    while (!calls.empty()) {
      auto& [v, next] = calls.back();
      const std::vector<int>& fanout = m_netlist->get_node(v)->fanout_ids();
      if (next == fanout.size()) {
        colour[slot(v)] = 2;
        calls.pop_back();
        continue;
      }
      const TDB_EDGE* e = m_netlist->get_edge(fanout[next++]);
      if (!e || !is_level_edge(*e) || member[e->get_dst_id()] != static_cast<int>(c)) continue;
      const size_t w = slot(e->get_dst_id());
      if (colour[w] == 1) {
        m_broken[e->get_id()] = 1;
        broken.push_back(e);
      } else if (colour[w] == 0) {
        colour[w] = 1;
        calls.push_back({e->get_dst_id(), 0});
      }
    }
    if (broken.empty()) continue;  // a single node without a loop
    m_has_loops = true;
    for (int v : component) m_on_loop[v] = 1;
    if (m_quiet) continue;
    std::vector<std::string> atoms;
    for (int v : component) {
      const std::string name = node_owner_name(*m_netlist->get_node(v));
      if (std::find(atoms.begin(), atoms.end(), name) == atoms.end()) atoms.push_back(name);
    }
    const size_t total = atoms.size();
    if (total > NAMED_ATOMS) atoms.resize(NAMED_ATOMS);
    std::string text = fmt::format("Combinational loop through {} atom{}: {}{}; timing is broken at ", total,
                                   total == 1 ? "" : "s", fmt::join(atoms, ", "),
                                   total > NAMED_ATOMS ? fmt::format(" and {} more", total - NAMED_ATOMS) : "");
    for (size_t i = 0; i < broken.size(); ++i)
      text += fmt::format("{}{} -> {}", i ? ", " : "", broken[i]->get_src_node()->get_string_name(),
                          broken[i]->get_dst_node()->get_string_name());
    sta_warn_once(text);
  }
}
