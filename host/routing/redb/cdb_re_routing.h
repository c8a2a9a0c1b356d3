// The routing database of a routed design: per net one tree of
// index-linked records. A record's id below -1 is a routing element's gid;
// an id of 0 or more is a port of the port table (an atom's output port at a
// net's source entry, an atom's input port at a leaf). A net driven by a
// register on an in-routing slot continues the tree of the net that feeds
// the register: its source entry is an alias that stands for that
// register's leaf, so walks toward the source pass through the register to
// the original driver.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <iterator>
#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

#include "cdb/cdb_atom_logical_port.h"
#include "cdb/cdb_types.h"
#include "zsym/zsym.h"

// What a port of the port table is.
class CDB_RE_PORT_INFO {
 public:
  explicit CDB_RE_PORT_INFO(bool input) : m_input(input) {}
  bool is_input_atom_port() const { return m_input; }

 private:
  bool m_input;
};

// Which in-routing register elements a dump leaves out (all zero: none).
struct CDB_RE_ROUTING_VIMO_SKIP {
  bool m_skip_vimo_elements = false;
};

class CDB_RE_ROUTING {
 public:
  struct RECORD {
    int id;
    int first_child = -1;
    int next_sibling = -1;
    int parent = -1;
    int16_t alias_offset = 0;  // alias records: the record stood for, relative; -32768: see the alias table
  };
  static constexpr int16_t ALIAS_IN_TABLE = -32768;

  // The element walk toward the source of `path_to_source`.
  class PATH_ITER {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = int;
    using difference_type = std::ptrdiff_t;
    using pointer = const int*;
    using reference = int;
    PATH_ITER() = default;
    PATH_ITER(const CDB_RE_ROUTING* routing, int index) : m_routing(routing), m_index(index) {}
    int operator*() const { return m_index; }
    PATH_ITER& operator++();
    PATH_ITER operator++(int) {
      PATH_ITER before = *this;
      ++*this;
      return before;
    }
    bool operator==(const PATH_ITER& other) const { return m_index == other.m_index; }

   private:
    const CDB_RE_ROUTING* m_routing = nullptr;
    int m_index = -1;
  };
  struct PATH_RANGE {
    PATH_ITER first, last;
    PATH_ITER begin() const { return first; }
    PATH_ITER end() const { return last; }
  };

  explicit CDB_RE_ROUTING(CDB_ATOM_NETLIST* netlist) : m_atom_netlist(netlist) {}

  // Building. A source entry for an output terminal (its arithmetic output
  // when `arith`), a record below `parent` (after its other children), a
  // leaf for an input terminal. Each returns the new record's index.
  int add_source(const CDB_ATOM_OTERM* oterm, bool arith = false);
  int add_element(int parent, unsigned gid);
  int add_sink(int parent, const CDB_ATOM_ITERM* iterm);
  // Makes `record` an alias standing for `target`.
  void set_alias(int record, int target);

  // Edits of a routed design (the incremental router). Each has a
  // counterpart that undoes it exactly when undone in reverse order.
  // Unlinks a record without children from its parent (a source entry has
  // none); a leaf stops being its iterm's sink. The record keeps its index.
  struct LINK {
    int parent = -1;
    int prev = -1;  // the sibling before it, -1 when it came first
    const CDB_ATOM_ITERM* sink = nullptr;
  };
  LINK unlink_record(int index);
  void relink_record(int index, const LINK& link);
  // Moves an element record with its subtree below `parent`, after its
  // other children; move_record_back with the link returned undoes it.
  LINK move_record(int index, int parent);
  void move_record_back(int index, const LINK& link);
  // Undoes the newest add_source, add_element or add_sink.
  void drop_newest_record();
  void clear_alias(int record);

  // The terminal a leaf or a source entry was made for, also after its atom
  // was deleted (the port queries then find nothing); null for other records.
  const CDB_ATOM_ITERM* get_leaf_iterm(int index) const;
  const CDB_ATOM_OTERM* get_entry_oterm(int index) const;

  int size() const { return static_cast<int>(m_records.size()); }
  const RECORD& get_record(int index) const { return m_records.at(size_t(index)); }
  int get_id(int index) const { return get_record(index).id; }
  bool is_element(int index) const { return get_id(index) < -1; }
  // One bit per record: set for aliases.
  const std::vector<bool>& get_alias_bits() const { return m_alias_bits; }
  bool is_alias(int index) const;

  // The first leaf recorded for the iterm's logical port; -1 when the iterm
  // has no leaf or its logical port is no longer the leaf's.
  int get_sink_index(const CDB_ATOM_ITERM* iterm) const;
  // The same, but -1 also when that leaf is an alias.
  int get_unaliased_sink_index(const CDB_ATOM_ITERM* iterm) const;
  // The oterm's source entry (its arithmetic one when `arith`); -1 when none.
  int get_source_index(const CDB_ATOM_OTERM* oterm, bool arith = false) const;
  // That entry when its logical port is `port`, else -1.
  int source_has_port(const CDB_ATOM_OTERM* oterm, const CDB_ATOM_LOGICAL_PORT& port,
                      bool arith = false) const;

  // The record's parent; when the parent is an alias, the parent of the
  // record it stands for.
  int get_parent(int index) const;
  // The record an alias stands for (the record itself when it is none);
  // a broken index or alias throws std::out_of_range("Key not found").
  int resolve_alias(int index) const;
  // From `index` up to the tree's source entry: each step goes to the
  // parent, and an alias on the way is replaced by the record it stands for.
  PATH_RANGE path_to_source(int index) const;
  // The leaves below a record, depth first in child order.
  void get_leaves(int index, std::vector<int>& out) const;

  // The record's symbol: the element kind (namespace 10) of a routing
  // element, the port (namespace 8 input, 9 output) of a port.
  ZSYM get_symbol(int index) const;
  // The input terminal of a leaf (a record naming an atom input port).
  CDB_ATOM_ITERM* get_input_port_iterm(int index) const;
  // The output terminal of a source entry; null when its atom is gone.
  CDB_ATOM_OTERM* get_output_port_oterm(int index) const;
  // The logical port of a port id.
  const CDB_ATOM_LOGICAL_PORT& get_port(int port_id) const { return m_ports.at(size_t(port_id)); }
  bool is_input_port(int port_id) const { return m_port_info.at(size_t(port_id)).is_input_atom_port(); }
  // Source entries in creation order; an entry whose routes were all taken
  // away stays, without children.
  const std::vector<int>& get_sources() const { return m_sources; }

  void debug_dump(std::ostream& out, CDB_RE_ROUTING_VIMO_SKIP skip) const;

  // Delay settings of the row clocks (by element gid): 1 and up, absent 0.
  // They belong to the clock network's routing, so they outlive the slot
  // manager that assigns them and travel with the design file.
  int get_rowclock_setting(int rowclock) const;
  // Setting 0 removes the entry.
  void set_rowclock_setting(int rowclock, int setting);
  const std::map<int, int>& get_rowclock_settings() const { return m_rowclock_settings; }

 private:
  int add_record(int parent, int id);
  // Takes the record (and its subtree) off its parent's children.
  LINK detach(int index);
  int add_port(const CDB_ATOM_LOGICAL_PORT& port, bool input);
  const CDB_ATOM_LOGICAL_PORT* leaf_port(int index) const;

  CDB_ATOM_NETLIST* m_atom_netlist;
  std::vector<RECORD> m_records;
  std::vector<int> m_last_child;  // per record, for appending children
  // Per record: the terminal of a leaf or a source entry (null otherwise),
  // and for a source entry whether it is the oterm's arithmetic one.
  struct TERM {
    const void* term = nullptr;
    bool arith = false;
  };
  std::vector<TERM> m_terms;
  std::vector<bool> m_alias_bits;
  std::map<int, int> m_alias_table;  // far aliases: record -> record stood for
  std::vector<CDB_ATOM_LOGICAL_PORT> m_ports;
  std::vector<CDB_RE_PORT_INFO> m_port_info;
  std::map<CDB_ATOM_LOGICAL_PORT, int> m_port_ids;
  std::unordered_map<const CDB_ATOM_ITERM*, int> m_sinks;
  std::map<std::pair<const CDB_ATOM_OTERM*, bool>, int> m_source_of;
  std::vector<int> m_sources;
  std::map<int, int> m_rowclock_settings;
};
