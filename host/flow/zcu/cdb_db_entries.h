// The compile's database entries: compile entry -> database entries -> chip
// entry, which holds the atom netlist and (once routed) the routing.
#pragma once

#include <memory>

class CDB_ATOM_NETLIST;
class CDB_RE_ROUTING;

class CDB_CHIP_DB_ENTRY {
 public:
  explicit CDB_CHIP_DB_ENTRY(CDB_ATOM_NETLIST* netlist) : m_netlist(netlist) {}
  CDB_ATOM_NETLIST* get_atom_netlist() const { return m_netlist; }
  // Null until the design is routed.
  CDB_RE_ROUTING* get_routing() const { return m_routing.get(); }
  void set_routing(std::shared_ptr<CDB_RE_ROUTING> routing) { m_routing = std::move(routing); }

 private:
  CDB_ATOM_NETLIST* m_netlist;
  std::shared_ptr<CDB_RE_ROUTING> m_routing;
};

class CDB_DB_ENTRIES {
 public:
  explicit CDB_DB_ENTRIES(CDB_ATOM_NETLIST* netlist) : m_chip(netlist) {}
  CDB_CHIP_DB_ENTRY* get_chip_db_entry() { return &m_chip; }

 private:
  CDB_CHIP_DB_ENTRY m_chip;
};

class CDB_CMP_ENTRY {
 public:
  explicit CDB_CMP_ENTRY(CDB_ATOM_NETLIST* netlist) : m_entries(netlist) {}
  CDB_DB_ENTRIES* get_db_entries() { return &m_entries; }

 private:
  CDB_DB_ENTRIES m_entries;
};
