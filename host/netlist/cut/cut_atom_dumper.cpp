#include "cut/cut_atom_dumper.h"

#include "design/design_file.h"
#include "design/host_design.h"

// Writes the design only when the netlist is the current design's, since design_write_json writes
// the whole design and not the netlist alone. The error text it fills is dropped, and only the
// success flag is returned.
bool CUT_ATOM_DUMPER::dump_atom_netlist(const std::string& path, const CDB_ATOM_NETLIST* netlist,
                                        bool /*with_connections*/) const {
  HOST_DESIGN* design = HOST_DESIGN::current();
  if (!design || design->netlist() != netlist) return false;
  std::string error;
  return design_write_json(*design, path, error);
}
