// ZGL::FOREST<ID, T>: a forest kept in one vector of nodes linked by ids, so
// that it copies and returns by value. Each node holds a value, its first and
// last child, its previous and next sibling and its parent (-1 where there is
// none); the roots form one sibling list from first_root() to last_root().
// Freed nodes are chained through next_sibling from free_head(), and their
// parent word holds FREE_SLOT so that walks over the node vector skip them.
// Header-only: the module compiles it in, as it does the ztl containers.
#pragma once

#include <limits>
#include <vector>

#include "zgl/zgl_forest_detail_sys.h"

namespace ZGL {

constexpr int INVALID_ID = -1;

template <typename ID, typename T>
class FOREST {
 public:
  static constexpr ID NONE = static_cast<ID>(-1);
  static constexpr ID FREE_SLOT = static_cast<ID>(-2);

  struct NODE {
    T value{};
    ID first_child = NONE;
    ID last_child = NONE;
    ID prev_sibling = NONE;
    ID next_sibling = NONE;
    ID parent = NONE;
  };

  // A node holding `value`, with no links: a freed one when there is one,
  // else a new one at the end of the vector.
  ID new_node(const T& value) {
    if (m_free_head == NONE) {
      const auto new_id = static_cast<ID>(m_nodes.size());
      if (new_id == std::numeric_limits<ID>::max()) detail::report_forest_full(__LINE__);
      m_nodes.push_back(NODE{value});
      return new_id;
    }
    const ID id = m_free_head;
    NODE& node = m_nodes[size_t(id)];
    m_free_head = node.next_sibling;
    node = NODE{value};
    --m_free_count;
    return id;
  }

  // Puts an unlinked node on the free list.
  void free_node(ID id) {
    NODE& node = m_nodes[size_t(id)];
    node = NODE{};
    node.parent = FREE_SLOT;
    node.next_sibling = m_free_head;
    m_free_head = id;
    ++m_free_count;
  }

  // Links the unlinked node `n` as the next sibling of the linked node `x`.
  void insert_after(ID x, ID n) {
    NODE& nx = m_nodes[size_t(x)];
    const ID next = nx.next_sibling;
    const ID p = nx.parent;
    if (next != NONE)
      m_nodes[size_t(next)].prev_sibling = n;
    else if (p == NONE)
      m_last_root = n;
    else
      m_nodes[size_t(p)].last_child = n;
    nx.next_sibling = n;
    NODE& nn = m_nodes[size_t(n)];
    nn.prev_sibling = x;
    nn.next_sibling = next;
    nn.parent = p;
  }

  // Links the unlinked node `n` as the last root, or as the last child of `parent`.
  void append(ID parent, ID n) {
    const ID last = parent == NONE ? m_last_root : m_nodes[size_t(parent)].last_child;
    if (last != NONE) return insert_after(last, n);
    if (parent == NONE) {
      m_first_root = m_last_root = n;
    } else {
      m_nodes[size_t(parent)].first_child = m_nodes[size_t(parent)].last_child = n;
      m_nodes[size_t(n)].parent = parent;
    }
  }

  NODE& node(ID id) { return m_nodes[size_t(id)]; }
  const NODE& node(ID id) const { return m_nodes[size_t(id)]; }
  std::vector<NODE>& nodes() { return m_nodes; }
  const std::vector<NODE>& nodes() const { return m_nodes; }
  size_t size() const { return m_nodes.size(); }
  bool empty() const { return m_first_root == NONE; }
  bool is_free(ID id) const { return m_nodes[size_t(id)].parent == FREE_SLOT; }

  ID first_root() const { return m_first_root; }
  ID last_root() const { return m_last_root; }
  void set_first_root(ID id) { m_first_root = id; }
  void set_last_root(ID id) { m_last_root = id; }
  ID free_head() const { return m_free_head; }
  ID free_count() const { return m_free_count; }

  // Live nodes in pre-order: each root, then its children's subtrees in order.
  template <typename F>
  void for_each_preorder(F&& visit) const {
    for (ID root = m_first_root; root != NONE; root = m_nodes[size_t(root)].next_sibling) preorder(root, visit);
  }

 private:
  template <typename F>
  void preorder(ID id, F& visit) const {
    visit(id);
    for (ID child = m_nodes[size_t(id)].first_child; child != NONE; child = m_nodes[size_t(child)].next_sibling)
      preorder(child, visit);
  }

  std::vector<NODE> m_nodes;
  ID m_first_root = NONE;
  ID m_last_root = NONE;
  ID m_free_head = NONE;
  ID m_free_count = 0;
};

}  // namespace ZGL
