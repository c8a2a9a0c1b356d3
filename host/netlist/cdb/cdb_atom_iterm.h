// Input terminal of an atom.
//
// A terminal sits on at most one net: its source output terminal, in whose
// fanout list it is linked (the list keeps connection order). Connections are
// made and broken only through CDB_ATOM_NETLIST::connect / disconnect, which
// keep both sides consistent.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cdb/cdb_types.h"

class CDB_ATOM_ITERM {
 public:
  // Flags word: bits 0-4 the signed global type, then these.
  static constexpr uint32_t FLAG_GLOBAL_TYPE_MASK = 0x1f;
  static constexpr uint32_t FLAG_INVERTED = 0x20;
  // The LUT-to-register connection uses the dedicated path inside the half-ALE.
  static constexpr uint32_t FLAG_DEDICATED_PATH = 0x40;

  // A new terminal is used as its own port type. It belongs to no atom until
  // an atom takes it (CDB_ATOM_NODE::set_input_term_by_type and friends).
  explicit CDB_ATOM_ITERM(int type, unsigned index = 0);
  // Leaves its net and its atom first, so deleting a terminal is always safe.
  ~CDB_ATOM_ITERM();
  CDB_ATOM_ITERM(const CDB_ATOM_ITERM&) = delete;
  CDB_ATOM_ITERM& operator=(const CDB_ATOM_ITERM&) = delete;

  CDB_ATOM_NODE* get_my_node() const { return m_node; }
  DB_INPUT_PORT_TYPE get_port_type() const { return m_type; }
  unsigned get_port_index() const { return m_index; }
  std::string get_wysiwyg_port_name() const;

  // Usages: none, one or several input port types.
  bool is_used_as(int usage) const;
  void set_usage_as(int usage);
  void clear_usages() { m_usages.clear(); }
  const std::vector<DB_INPUT_PORT_TYPE>& get_usages() const { return m_usages; }

  // LOCAL stops at the driver on this level; any other mode follows hierarchy
  // boundaries to the driver on the level that holds it (null when none).
  CDB_ATOM_OTERM* get_source(int traversal = CDB_TRAVERSE::LOCAL) const;
  bool is_connected(bool flatten = false) const;
  // The next terminal on the same net (LOCAL); other modes continue the
  // flattened fanout walk across hierarchy boundaries.
  CDB_ATOM_ITERM* get_next_fanout(int traversal = CDB_TRAVERSE::LOCAL) const;
  CDB_ATOM_ITERM* get_prev_fanout() const { return m_prev_fanout; }

  uint32_t get_flags() const { return m_flags; }
  void set_global(int global_type);
  CDB_ATOM_ITERM_GLOBAL_TYPE_ENUM get_global_type() const;
  bool is_global() const;
  bool is_inverted() const { return m_flags & FLAG_INVERTED; }
  void set_inverted(bool inverted);
  bool invert();  // flips the inversion; returns the new value
  bool uses_dedicated_path() const { return m_flags & FLAG_DEDICATED_PATH; }
  void set_dedicated_path(bool on);

  // A constant input has no net; not inverted it is VCC, inverted GND.
  bool is_vcc_or_gnd() const { return m_constant && !m_source; }
  bool is_logical_vcc() const { return is_vcc_or_gnd() && !is_inverted(); }
  bool is_logical_gnd() const { return is_vcc_or_gnd() && is_inverted(); }
  // Disconnects the terminal (when connected) and ties it to the level.
  void tie_to_constant(bool vcc);
  void clear_constant() { m_constant = false; }

  // Marked by a disconnect that asks for the terminal to be dropped.
  bool is_removable() const { return m_removable; }
  void set_removable(bool removable) { m_removable = removable; }

  // Hierarchy boundary: the output terminal on the other side of a port.
  CDB_ATOM_OTERM* get_hier_equivalent() const { return m_equivalent; }

 private:
  friend class CDB_ATOM_NODE;
  friend class CDB_ATOM_NETLIST;
  friend class CDB_ATOM_OTERM;

  CDB_ATOM_NODE* m_node = nullptr;
  DB_INPUT_PORT_TYPE m_type;
  uint16_t m_index;
  uint32_t m_flags = 0;
  bool m_constant = false;
  bool m_removable = false;
  std::vector<DB_INPUT_PORT_TYPE> m_usages;
  CDB_ATOM_OTERM* m_source = nullptr;
  CDB_ATOM_ITERM* m_prev_fanout = nullptr;
  CDB_ATOM_ITERM* m_next_fanout = nullptr;
  CDB_ATOM_OTERM* m_equivalent = nullptr;
};

bool cdb_is_connected(const CDB_ATOM_ITERM* iterm);
