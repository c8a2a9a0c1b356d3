// Test control of the modification rules (host/fitcc): refusals that come
// from outside the netlist, per atom and operation, of the current design.
#pragma once

#include <cstdint>

class CDB_ATOM_NODE;

namespace host_test {

// Rule bits that refuse `op` on the atom's outputs; 0 allows it again.
void set_atom_mod_refusal(const CDB_ATOM_NODE* atom, int op, uint64_t flags);

}  // namespace host_test
