/*
 * Snapshots the ids that the analyser reports on combinational loops. After a try, the first id
 * outside that snapshot is printed, by hierarchy path or bare number, and rejects the try.
 */
#include "apply/vesk_loop_guard.h"

#include <algorithm>
#include <string>

#include "cdb/cdb_atom_netlist.h"
#include "cdb/cdb_atom_node.h"
#include "h/vesk_design.h"
#include "sta/sta.h"
#include "util/vesk_message.h"

void VESK_LOOP_GUARD::take() { m_atoms = sta_get_loop_atoms(); }

bool VESK_LOOP_GUARD::closes_loop(const char* try_name) const {
  for (const unsigned id : sta_get_loop_atoms()) {
    // The binary search needs m_atoms ascending. An id that was already on a loop at take() says
    // nothing against the try.
    if (std::binary_search(m_atoms.begin(), m_atoms.end(), id)) continue;
    const CDB_ATOM_NODE* atom = VESK_DESIGN::Get()->m_atom_netlist->get_atom_by_id(id);
    vesk_print_message(2, "%s : Combinational loop closed through %s", try_name,
                       atom ? atom->get_string_hpath().c_str() : std::to_string(id).c_str());
    return true;
  }
  return false;
}
