/*
 * Checks the atom's state and kind before its output, so a dead or fixed atom fails without an
 * output lookup.
 */
#include "fitcc/fitcc_atom_dup_utility.h"

#include "cdb/cdb_atom_node.h"

bool FITCC_ATOM_DUP_UTILITY::can_duplicate(const CDB_ATOM_NODE* atom,
                                           DB_OUTPUT_PORT_TYPE type) const {
  return atom->is_alive() && atom->is_modifiable() && (atom->is_lcell_comb() || atom->is_ff()) &&
         atom->get_output_term_by_type(type) != nullptr;
}
