// Withdrawing atoms from a fast recompile's routing preservation.
#include "cdb/cdb_atom_node.h"
#include "h/vesk_design.h"
#include "lesto/lesto_recompile.h"

void VESK_DESIGN::veto_atom_routing_preservation(const CDB_ATOM_NODE* atom) const {
  // Acts only during a place fix-up; atoms without a location, or that are not candidates for
  // preservation, are left alone.
  if (!m_recompile_place_fixup) return;
  const unsigned index = atom->get_location_index();
  if (index != CDB_ATOM_NO_LOCATION && LESTO_RECOMPILE_OP::is_candidate_for_routing_preservation(index))
    LESTO_RECOMPILE_OP::set_veto_routing_preservation(index);
}
