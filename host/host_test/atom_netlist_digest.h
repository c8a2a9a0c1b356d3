// Canonical text of an atom netlist, for comparing states before and after
// edits exactly. Test-only; the module never calls it.
#pragma once

#include <string>

class CDB_ATOM_ITERM;
class CDB_ATOM_NETLIST;
class CDB_ATOM_OTERM;

namespace host_test {

// One block per atom in flattened node order: kind, name, bits, location,
// mask, power-up, parameters and data, and every terminal with its usages, flags, driver or loads and
// hierarchy boundary.
std::string atom_netlist_digest(const CDB_ATOM_NETLIST& netlist);
// The digest with each output's loads sorted: an undo puts every load back on
// its driver, at the end of the driver's fanout list.
std::string with_sorted_loads(const std::string& digest);

// "node.i<port type>[index]" / "node.o<port type>[index]", "-" for none.
std::string term_text(const CDB_ATOM_ITERM* iterm);
std::string term_text(const CDB_ATOM_OTERM* oterm);

}  // namespace host_test
