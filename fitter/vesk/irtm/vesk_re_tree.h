// The hop tree of a routed net as the reschedule solutions see it: the
// driver's hop at the root, one leaf per routed sink, and between them the
// hops whose routing element can hold an in-routing register. Unlike the
// retimer's routing-element tree it keeps hop ids only, so it can be rebuilt
// cheaply for each net a solution looks at.
#pragma once

#include <unordered_map>
#include <vector>

class CDB_ATOM_ITERM;
class CDB_ATOM_OTERM;
class TDB_RE_HOP_MANAGER;

class VESK_RE_TREE {
 public:
  explicit VESK_RE_TREE(const TDB_RE_HOP_MANAGER* hops) : m_hops(hops) {}
  // Rebuilds the tree of the driver's net; always true.
  bool build(const CDB_ATOM_OTERM* driver);
  bool is_leaf(int hop) const;
  bool is_root(int hop) const;
  // -1 for -1 or a hop not in the tree.
  int get_parent(int hop) const;
  // In insertion order.
  const std::vector<int>& get_children(int hop) const;
  // The leaves below `hop` (itself when a leaf), depth first.
  void collect_leaves(int hop, std::vector<int>& out) const;
  // The routing element of an interior hop.
  unsigned get_gid(int hop) const;
  // The sink a leaf stands for.
  CDB_ATOM_ITERM* get_iterm(int hop) const;
  // The root of the last build, and the hop of a sink (-1 when none).
  int get_root() const { return m_root; }
  int get_hop(const CDB_ATOM_ITERM* sink) const;
  // Whether `sink` is a leaf of the last build.
  bool has_leaf(const CDB_ATOM_ITERM* sink) const;
  const std::unordered_map<int, std::vector<int>>& children() const { return m_children; }
  const std::unordered_map<int, int>& parents() const { return m_parents; }

 private:
  void add_edge(int parent, int child);

  const TDB_RE_HOP_MANAGER* m_hops;
  std::unordered_map<int, std::vector<int>> m_children;
  std::unordered_map<int, int> m_parents;
  int m_root = -1;
};

// A routing element that can hold an in-routing register (a LAB-level slot
// included), by the design's route and place information.
bool vesk_is_vimo_gid(unsigned gid);
