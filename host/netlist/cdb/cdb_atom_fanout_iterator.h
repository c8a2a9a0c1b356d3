// Walk over the loads of an output terminal that can descend through the
// hierarchy. Its code is compiled into the callers, so its checks report
// under the caller's tag.
#pragma once

#include <iterator>
#include <vector>

#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_oterm.h"
#include "cdb/cdb_iterator_check.h"

// The loads of an output terminal. In hierarchical mode a load with a boundary
// equivalent (cdb_hier_get_equivalent_oterm) whose equivalent has loads is
// replaced by those loads, nested boundaries stacked; the walk resumes after
// the boundary load. A boundary whose equivalent has no loads is visited.
template <>
class CDB_ATOM_FANOUT_ITERATOR<0> {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = CDB_ATOM_ITERM*;
  using difference_type = std::ptrdiff_t;
  using pointer = CDB_ATOM_ITERM* const*;
  using reference = CDB_ATOM_ITERM* const&;

  CDB_ATOM_FANOUT_ITERATOR() = default;  // the end
  CDB_ATOM_FANOUT_ITERATOR(const CDB_ATOM_OTERM* oterm, bool hierarchical)
      : m_current{oterm, oterm->begin_iterm_fanout()}, m_hierarchical(hierarchical) {
    settle();
  }

  reference operator*() const { return *m_current.it; }
  CDB_ATOM_FANOUT_ITERATOR& operator++() {
    increment();
    return *this;
  }
  CDB_ATOM_FANOUT_ITERATOR operator++(int) {
    CDB_ATOM_FANOUT_ITERATOR old = *this;
    increment();
    return old;
  }
  bool operator==(const CDB_ATOM_FANOUT_ITERATOR& other) const {
    return m_current.oterm == other.m_current.oterm && m_current.it == other.m_current.it &&
           m_stack.size() == other.m_stack.size();
  }

  void increment() {
    CDB_ITERATOR_CHECK(m_current.it != m_current.oterm->end_raw_iterm_fanout());
    ++m_current.it;
    settle();
  }

 private:
  struct LEVEL {
    const CDB_ATOM_OTERM* oterm = nullptr;
    CDB_ATOM_OTERM::RAW_FANOUT_ITERATOR it;
  };

  // Moves to the next visitable load: into boundaries, out of exhausted
  // levels; becomes the end when the outermost level is exhausted.
  void settle() {
    while (m_current.oterm) {
      if (m_current.it == m_current.oterm->end_raw_iterm_fanout()) {
        if (m_stack.empty()) {
          m_current = LEVEL{};
          return;
        }
        pop();
        continue;
      }
      const CDB_ATOM_OTERM* inner = m_hierarchical ? (*m_current.it)->get_hier_equivalent() : nullptr;
      if (!inner || !inner->has_fanout()) return;
      m_stack.push_back(m_current);
      m_current = LEVEL{inner, inner->begin_iterm_fanout()};
    }
  }
  void pop() {
    CDB_ITERATOR_CHECK(!m_stack.empty());
    CDB_ITERATOR_CHECK(m_current.it == m_current.oterm->end_raw_iterm_fanout());
    m_current = m_stack.back();
    m_stack.pop_back();
    ++m_current.it;
  }

  LEVEL m_current;
  std::vector<LEVEL> m_stack;
  bool m_hierarchical = false;
};

class CDB_ATOM_FANOUT_RANGE {
 public:
  CDB_ATOM_FANOUT_RANGE(const CDB_ATOM_OTERM* oterm, bool hierarchical)
      : m_begin(oterm, hierarchical) {}
  CDB_ATOM_FANOUT_ITERATOR<0> begin() const { return m_begin; }
  CDB_ATOM_FANOUT_ITERATOR<0> end() const { return {}; }

 private:
  CDB_ATOM_FANOUT_ITERATOR<0> m_begin;
};
