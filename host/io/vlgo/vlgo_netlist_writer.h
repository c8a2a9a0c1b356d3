// Writes an atom netlist as structural Verilog, for equivalence checks by
// outside tools. I/O pads become the module's ports, LUTs instances of the
// VLGO_LUT cell (defined in the same file, with the host's mask convention)
// and registers always blocks (with their power-up value unless it is don't
// care), so that each register's name is the name of its output net.
#pragma once

#include <string>

class CDB_ATOM_NETLIST;

class VLGO_NETLIST_WRITER {
 public:
  // Writes the module `module_name` to `path`. False, with a warning that says
  // why, when the netlist holds something the writer cannot express or the
  // file cannot be written; nothing is written then.
  static bool write(const CDB_ATOM_NETLIST* netlist, const std::string& module_name,
                    const std::string& path);
  // The same text, or throws std::runtime_error.
  static std::string to_text(const CDB_ATOM_NETLIST* netlist, const std::string& module_name);
};
