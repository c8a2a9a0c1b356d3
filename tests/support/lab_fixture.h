// A few lines make the atoms of a LAB: LUTs, registers, outside inputs and a
// global clock, wired in a real atom netlist.
#pragma once

#include <string>
#include <vector>

#include "cdb/cdb_atom_netlist.h"
#include "cdb/cdb_atom_node.h"

class LAB_FIXTURE {
 public:
  CDB_ATOM_NETLIST& netlist() { return m_netlist; }
  // A signal from outside the LAB (an I/O pad).
  CDB_ATOM_NODE* input(const std::string& name);
  // A clock buffer; registers reach it through a global input.
  CDB_ATOM_NODE* clock(const std::string& name);
  // A LUT reading the sources on DATAA upward; `carry_from` feeds its carry input.
  CDB_ATOM_NODE* lut(const std::string& name, const std::vector<CDB_ATOM_NODE*>& sources,
                     CDB_ATOM_NODE* carry_from = nullptr);
  CDB_ATOM_NODE* reg(const std::string& name, CDB_ATOM_NODE* d, CDB_ATOM_NODE* clk);
  // The atom's data output: the combinational one, else its first.
  static CDB_ATOM_OTERM* out(CDB_ATOM_NODE* atom);

 private:
  CDB_ATOM_NETLIST m_netlist;
};
