/*
 * Implements the reroute-forest operations on a ZGL forest whose nodes hold iterm pointers and are
 * ordered by each iterm's logical port. Sorting collects one sibling list, orders it and rewrites
 * its links. Copying clones a subtree node by node. Merging walks two sorted sibling lists in
 * step, copies subtrees found only in the source into place, and pushes matched pairs onto an
 * explicit stack to merge their children later.
 */
#include "modify/vesk_reroute_forest.h"

#include <algorithm>
#include <utility>
#include <vector>

#include <boost/container/small_vector.hpp>

#include "cdb/cdb_atom_logical_port.h"

namespace {
constexpr int NONE = VESK_REROUTE_FOREST::NONE;

CDB_ATOM_LOGICAL_PORT port_of(const VESK_REROUTE_FOREST& forest, int id) {
  return CDB_ATOM_LOGICAL_PORT(forest.node(id).value);
}

// The root list stands in as the child list of NONE, so every list walk starts here.
int first_of(const VESK_REROUTE_FOREST& forest, int parent) {
  return parent == NONE ? forest.first_root() : forest.node(parent).first_child;
}

// Rewrites the sibling links of one whole list to follow `order`: every
// node's neighbours are set afresh, so no node can end up linked to itself.
template <typename IDS>
void relink(VESK_REROUTE_FOREST& forest, int parent, const IDS& order) {
  // order must not be empty, since front() and back() are read below; sort_list calls this only
  // with two or more ids.
  for (size_t k = 0; k < order.size(); ++k) {
    auto& node = forest.node(order[k]);
    node.prev_sibling = k == 0 ? NONE : order[k - 1];
    node.next_sibling = k + 1 == order.size() ? NONE : order[k + 1];
  }
  if (parent == NONE) {
    forest.set_first_root(order.front());
    forest.set_last_root(order.back());
  } else {
    forest.node(parent).first_child = order.front();
    forest.node(parent).last_child = order.back();
  }
}

void sort_list(VESK_REROUTE_FOREST& forest, int parent) {
  boost::container::small_vector<int, 32> ids;
  for (int id = first_of(forest, parent); id != NONE; id = forest.node(id).next_sibling) ids.push_back(id);
  // Empty and single-node lists are already in order and keep their links.
  if (ids.size() < 2) return;
  if (ids.size() == 2) {
    // Two nodes swap unless the first comes before the second (equal ones too).
    if (vesk_forest_node_before(forest, ids[0], ids[1])) return;
    std::swap(ids[0], ids[1]);
  } else {
    std::sort(ids.begin(), ids.end(), [&](int a, int b) { return vesk_forest_node_before(forest, a, b); });
  }
  relink(forest, parent, ids);
}

// Sorts every child list below `id` deepest first, then `id`'s own.
void sort_subtree(VESK_REROUTE_FOREST& forest, int id) {
  for (int child = forest.node(id).first_child; child != NONE; child = forest.node(child).next_sibling)
    sort_subtree(forest, child);
  sort_list(forest, id);
}
}  // namespace

bool vesk_forest_node_before(const VESK_REROUTE_FOREST& forest, int a, int b) {
  // Compares logical ports built from the stored iterm pointers, not the pointers themselves.
  return port_of(forest, a) < port_of(forest, b);
}

void vesk_copy_children(const VESK_REROUTE_FOREST& source, int s, VESK_REROUTE_FOREST& target, int d) {
  for (int a = source.node(s).first_child; a != NONE; a = source.node(a).next_sibling) {
    const int b = target.new_node(source.node(a).value);
    target.append(d, b);
    vesk_copy_children(source, a, target, b);
  }
}

int vesk_insert_copy(VESK_REROUTE_FOREST& target, int before, int parent, const VESK_REROUTE_FOREST& source, int s) {
  // The subtree is built before linking, so the copy's children are complete when it joins the
  // list.
  const int a = target.new_node(source.node(s).value);
  vesk_copy_children(source, s, target, a);
  if (before == NONE) {
    target.append(parent, a);
    return a;
  }
  auto& q = target.node(before);
  // When inserting before a node, the parent comes from that node and the parent argument is
  // ignored; no last link changes, because the copy never ends a list.
  const int prev = q.prev_sibling, p = q.parent;
  if (prev != NONE)
    target.node(prev).next_sibling = a;
  else if (p == NONE)
    target.set_first_root(a);
  else
    target.node(p).first_child = a;
  q.prev_sibling = a;
  auto& n = target.node(a);
  n.prev_sibling = prev;
  n.next_sibling = before;
  n.parent = p;
  return a;
}

void vesk_sort_siblings(VESK_REROUTE_FOREST& forest, int parent, bool recursive) {
  if (recursive)
    for (int id = first_of(forest, parent); id != NONE; id = forest.node(id).next_sibling) sort_subtree(forest, id);
  sort_list(forest, parent);
}

void vesk_merge_forest(VESK_REROUTE_FOREST& target, const VESK_REROUTE_FOREST& source) {
  // (target node, source node) pairs whose child lists are still to merge;
  // (-1, -1) stands for the two root lists.
  std::vector<std::pair<int, int>> stack{{NONE, NONE}};
  while (!stack.empty()) {
    // Example: target roots with ports 2,5 and source roots 1,5,7. Source 1 is copied before
    // target 2, the two 5s are pushed to merge their children, and 7 is appended as the last root.
    const auto [p, q] = stack.back();
    stack.pop_back();
    int f = first_of(target, p), e = first_of(source, q);
    while (f != NONE && e != NONE) {
      const CDB_ATOM_LOGICAL_PORT fp = port_of(target, f), ep = port_of(source, e);
      // A source node below the current target node cannot match any later target node, since both
      // lists are sorted, so it is copied in just before it.
      if (ep < fp) {
        vesk_insert_copy(target, f, NONE, source, e);
        e = source.node(e).next_sibling;
      } else if (fp < ep) {
        f = target.node(f).next_sibling;
      } else {
        stack.emplace_back(f, e);
        f = target.node(f).next_sibling;
        e = source.node(e).next_sibling;
      }
    }
    // Source nodes left after the target list ends go to its end; target nodes left over stay as
    // they are.
    for (; e != NONE; e = source.node(e).next_sibling) vesk_insert_copy(target, NONE, p, source, e);
  }
}
