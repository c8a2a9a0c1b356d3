/*
 * Builds the copy on the AMU singleton by duplicating the register, then reading the original's
 * data-input connection and retargeting it to the copy, then adding it to the LAB and placing it
 * at the LAB's coordinates before timing is committed.
 */
#include "vesk_register_copy.h"

#include "amm/amm_atom_mod_utility.h"
#include "h/vesk_amu.h"
#include "h/vesk_design.h"
#include "place/lab_manager.h"
#include "timing/vesk_tdb_api.h"

CDB_ATOM_NODE* vesk_add_register_copy(int lab, CDB_ATOM_NODE* reg) {
  VESK_AMU* amu = VESK_AMU::Get();
  CDB_ATOM_NODE* copy = amu->duplicate_register(reg, "~COPY", false);
  VESK_CONNECTION d;
  amu->m_amm_util->read_connection(reg->get_input_term_by_type(DB_DATA_IN), d);
  d.reset_destination(copy->get_input_term_by_type(DB_DATA_IN));
  amu->connect_iterm(d, true);
  amu->add_to_lab(copy, lab, -1, -1);
  float x = 0, y = 0;
  VESK_DESIGN::Get()->m_lab_mgr->get_lab_location(lab, x, y);
  amu->set_location(copy, -1, x, y, true);
  VESK_DESIGN::Get()->m_tdb_api->commit_changes();
  return copy;
}
