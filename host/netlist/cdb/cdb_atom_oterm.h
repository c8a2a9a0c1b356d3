// Output terminal of an atom: the driver of one net. Its loads form a list in
// connection order, linked through the input terminals.
#pragma once

#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_types.h"

class HDB_INSTANCE_NAME;
struct CDB_RAM_SLICE_INFO;
template <int>
class CDB_ATOM_FANOUT_ITERATOR;
class CDB_ATOM_FANOUT_RANGE;

class CDB_ATOM_OTERM {
 public:
  // The loads of this terminal on its own level, in connection order.
  class RAW_FANOUT_ITERATOR {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = CDB_ATOM_ITERM*;
    using difference_type = std::ptrdiff_t;
    using pointer = CDB_ATOM_ITERM* const*;
    using reference = CDB_ATOM_ITERM* const&;

    RAW_FANOUT_ITERATOR() = default;
    explicit RAW_FANOUT_ITERATOR(CDB_ATOM_ITERM* iterm) : m_iterm(iterm) {}
    reference operator*() const { return m_iterm; }
    RAW_FANOUT_ITERATOR& operator++() {
      m_iterm = m_iterm->m_next_fanout;
      return *this;
    }
    RAW_FANOUT_ITERATOR operator++(int) {
      RAW_FANOUT_ITERATOR old = *this;
      ++*this;
      return old;
    }
    bool operator==(const RAW_FANOUT_ITERATOR& other) const = default;

   private:
    CDB_ATOM_ITERM* m_iterm = nullptr;
  };

  explicit CDB_ATOM_OTERM(int type, unsigned index = 0);
  ~CDB_ATOM_OTERM();
  CDB_ATOM_OTERM(const CDB_ATOM_OTERM&) = delete;
  CDB_ATOM_OTERM& operator=(const CDB_ATOM_OTERM&) = delete;

  CDB_ATOM_NODE* get_my_node() const { return m_node; }
  DB_OUTPUT_PORT_TYPE get_port_type() const { return m_type; }
  unsigned get_port_index() const { return m_index; }
  std::string get_wysiwyg_port_name() const;
  HDB_INSTANCE_NAME* get_instance_name() const;

  bool is_used_as(int usage) const;
  void set_usage_as(int usage);
  void clear_usages() { m_usages.clear(); }
  // The first usage, or the largest output port type when there is none.
  DB_OUTPUT_PORT_TYPE get_any_usage_as() const;
  const std::vector<DB_OUTPUT_PORT_TYPE>& get_usages() const { return m_usages; }

  // Drives a global network.
  bool is_global() const { return m_global; }
  void set_global(bool global) { m_global = global; }

  RAW_FANOUT_ITERATOR begin_iterm_fanout() const { return RAW_FANOUT_ITERATOR(m_first_fanout); }
  RAW_FANOUT_ITERATOR end_raw_iterm_fanout() const { return RAW_FANOUT_ITERATOR(); }
  RAW_FANOUT_ITERATOR end_iterm_fanout() const { return end_raw_iterm_fanout(); }

  // The loads in walk order; FLATTEN replaces a boundary load by the fanout
  // on the other side of the boundary.
  CDB_ATOM_FANOUT_RANGE fanout(int traversal = CDB_TRAVERSE::LOCAL) const;
  CDB_ATOM_ITERM* get_first_fanout(int traversal = CDB_TRAVERSE::LOCAL) const;

  bool has_fanout(int traversal = CDB_TRAVERSE::LOCAL) const;
  bool has_fanout_greater_than(int count, int traversal = CDB_TRAVERSE::LOCAL) const;
  bool has_fanout_exactly(int count, int traversal = CDB_TRAVERSE::LOCAL) const;
  int get_number_of_local_fanouts(bool flatten = false) const;
  // Distinct atoms among the loads.
  int get_number_of_fanout_nodes(int traversal = CDB_TRAVERSE::LOCAL) const;
  int count_flatten_fanouts() const;

  // Hierarchy boundary: the input terminal on the other side of a port.
  CDB_ATOM_ITERM* get_hier_equivalent() const { return m_equivalent; }

  // An MLAB column's place in its logical memory (CUT_LUTRAM_UTIL); null
  // when it has none.
  const CDB_RAM_SLICE_INFO* get_ram_slice_info() const { return m_slice_info.get(); }
  void set_ram_slice_info(const CDB_RAM_SLICE_INFO& info);

 private:
  friend class CDB_ATOM_NODE;
  friend class CDB_ATOM_NETLIST;
  friend class CDB_ATOM_ITERM;

  int count_fanout(int traversal, int stop_after) const;
  void append_load(CDB_ATOM_ITERM* iterm);
  // Links `iterm` before the load `before` (null: at the end).
  void insert_load_before(CDB_ATOM_ITERM* iterm, CDB_ATOM_ITERM* before);
  void unlink_load(CDB_ATOM_ITERM* iterm);

  CDB_ATOM_NODE* m_node = nullptr;
  DB_OUTPUT_PORT_TYPE m_type;
  uint16_t m_index;
  bool m_global = false;
  std::vector<DB_OUTPUT_PORT_TYPE> m_usages;
  CDB_ATOM_ITERM* m_first_fanout = nullptr;
  CDB_ATOM_ITERM* m_last_fanout = nullptr;
  int m_fanout_count = 0;
  CDB_ATOM_ITERM* m_equivalent = nullptr;
  std::unique_ptr<CDB_RAM_SLICE_INFO> m_slice_info;
};

// fanout() returns a range defined with the netlist's iterators.
#include "cdb/cdb_atom_fanout_iterator.h"
