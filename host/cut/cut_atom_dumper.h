// Text dump of an atom netlist for developers: one line per atom with its
// kind, name and placement, then one line per connected input.
#pragma once

#include <string>

class CDB_ATOM_NETLIST;
class CDB_CHIP_DB_ENTRY;

class CUT_ATOM_DUMPER {
 public:
  explicit CUT_ATOM_DUMPER(CDB_CHIP_DB_ENTRY* chip) : m_chip(chip) {}
  // Every atom of the netlist and its child netlists; with connections, the
  // driver of each connected input too. False when the file cannot be written.
  bool dump_atom_netlist(const std::string& path, const CDB_ATOM_NETLIST* netlist,
                         bool with_connections) const;

 private:
  CDB_CHIP_DB_ENTRY* m_chip;
};
