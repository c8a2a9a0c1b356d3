// Writes an atom netlist as structural Verilog, for equivalence checks by
// outside tools, as the device computes it. I/O pads become the module's
// ports; LUTs instances of the VLGO_LUT cell (defined in the same file, with
// the host's mask convention) on the physical pins their saved pin rotations
// name, with the mask those pins see; arithmetic cells instances of
// VLGO_ARITH, which adds by the rules of the current device's family;
// registers always blocks named by their output net, with their power-up
// value as initial value unless it is don't care, and enable, synchronous
// clear, load and data and the asynchronous clear written as logic (see
// vlgo_registers.cpp); a bypassed in-routing register a wire; MLAB columns
// memories with their contents as initial values (vlgo_columns.cpp); RAM and
// DSP blocks black boxes.
#pragma once

#include <functional>
#include <string>

#include "ztl/ztl_bool_vector.h"

class CDB_ATOM_NETLIST;
class CDB_ATOM_NODE;

// The contents an MLAB column starts with, one bit per word; unset: the
// column's own (CUT_RAM_UTIL::get_contents).
using VLGO_COLUMN_CONTENTS = std::function<ZTL_BOOL_VECTOR(const CDB_ATOM_NODE*)>;

class VLGO_NETLIST_WRITER {
 public:
  // Writes the module `module_name` to `path`. False, with a warning that says
  // why, when the netlist holds something the writer cannot express or the
  // file cannot be written; nothing is written then.
  static bool write(const CDB_ATOM_NETLIST* netlist, const std::string& module_name,
                    const std::string& path, const VLGO_COLUMN_CONTENTS& column_contents = {});
  // The same text, or throws std::runtime_error.
  static std::string to_text(const CDB_ATOM_NETLIST* netlist, const std::string& module_name,
                             const VLGO_COLUMN_CONTENTS& column_contents = {});
};
