// Dump of an atom netlist for developers, written as the host's JSON design
// file so that a dump reloads (design_read_json) into the same netlist.
#pragma once

#include <string>

class CDB_ATOM_NETLIST;
class CDB_CHIP_DB_ENTRY;

class CUT_ATOM_DUMPER {
 public:
  explicit CUT_ATOM_DUMPER(CDB_CHIP_DB_ENTRY* chip) : m_chip(chip) {}
  // Writes the current design when `netlist` is its netlist. A design file
  // needs the device and the rest of the design, so any other netlist (none
  // loaded, another design's, an atom's child netlist) writes nothing and
  // gives false; so does a file that cannot be written. Connections are
  // always written: without them the dump would not reload into the same
  // netlist, so `with_connections` changes nothing.
  bool dump_atom_netlist(const std::string& path, const CDB_ATOM_NETLIST* netlist,
                         bool with_connections) const;

 private:
  CDB_CHIP_DB_ENTRY* m_chip;
};
