// Walk over the atoms of a netlist that can descend into black boxes. Its
// code is compiled into the callers, so its checks report under the caller's
// tag.
#pragma once

#include <iterator>
#include <vector>

#include "cdb/cdb_atom_netlist.h"
#include "cdb/cdb_iterator_check.h"

// The atoms of a netlist in node order. Its raw node list, or its black boxes
// alone when only those are asked for and the netlist is not modifiable. When
// descending, a black box with a child netlist is followed by the child's
// atoms, and the parent's walk resumes after it.
template <>
class CDB_ATOM_ITERATOR<0> {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = CDB_ATOM_NODE*;
  using difference_type = std::ptrdiff_t;
  using pointer = CDB_ATOM_NODE* const*;
  using reference = CDB_ATOM_NODE* const&;

  CDB_ATOM_ITERATOR() = default;  // the end
  CDB_ATOM_ITERATOR(const CDB_ATOM_NETLIST* netlist, bool descend, bool black_boxes_only = false)
      : m_descend(descend), m_black_boxes_only(black_boxes_only) {
    enter(netlist);
    settle();
  }

  reference operator*() const { return *m_current.it; }
  CDB_ATOM_ITERATOR& operator++() {
    increment();
    return *this;
  }
  CDB_ATOM_ITERATOR operator++(int) {
    CDB_ATOM_ITERATOR old = *this;
    increment();
    return old;
  }
  bool operator==(const CDB_ATOM_ITERATOR& other) const {
    return m_current.netlist == other.m_current.netlist && m_current.it == other.m_current.it;
  }

  void increment() {
    CDB_ITERATOR_CHECK(m_current.it != get_atom_iterator_end(m_current.netlist));
    const CDB_ATOM_NODE* node = *m_current.it;
    const CDB_ATOM_NETLIST* child = m_descend ? node->get_child_netlist() : nullptr;
    if (child) {
      m_stack.push_back(m_current);
      enter(child);
    } else {
      ++m_current.it;
    }
    settle();
  }

 private:
  struct LEVEL {
    const CDB_ATOM_NETLIST* netlist = nullptr;
    CDB_ATOM_NETLIST::NODE_ITERATOR it;
  };

  static CDB_ATOM_NETLIST::NODE_ITERATOR get_atom_iterator_end(const CDB_ATOM_NETLIST*) {
    return CDB_ATOM_NETLIST::NODE_ITERATOR();
  }
  void enter(const CDB_ATOM_NETLIST* netlist) {
    const bool black_boxes = m_black_boxes_only && !netlist->is_modifiable();
    m_current = LEVEL{netlist, netlist->begin_raw_node_list(black_boxes)};
  }
  // Leaves exhausted child netlists; becomes the end when the outermost is.
  void settle() {
    while (m_current.netlist && m_current.it == get_atom_iterator_end(m_current.netlist)) {
      if (m_stack.empty()) {
        m_current = LEVEL{};
        return;
      }
      pop();
    }
  }
  void pop() {
    CDB_ITERATOR_CHECK(m_current.it == get_atom_iterator_end(m_current.netlist));
    CDB_ITERATOR_CHECK(!m_stack.empty());
    m_current = m_stack.back();
    m_stack.pop_back();
    ++m_current.it;
  }

  LEVEL m_current;
  std::vector<LEVEL> m_stack;
  bool m_descend = false;
  bool m_black_boxes_only = false;
};

struct CDB_ATOM_NETLIST::ATOM_RANGE {
  CDB_ATOM_ITERATOR<0> m_begin;
  CDB_ATOM_ITERATOR<0> m_end;
  CDB_ATOM_ITERATOR<0> begin() const { return m_begin; }
  CDB_ATOM_ITERATOR<0> end() const { return m_end; }
};
