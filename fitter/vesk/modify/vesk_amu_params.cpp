// Atom parameter edits: bool and enum data of an atom; register power-up queries.
#include "amm/amm_atom_mod_utility.h"
#include "cga/cga.h"
#include "modify/vesk_ctree.h"
#include "modify/vesk_ctree_records.h"
#include "timing/vesk_tdb_api.h"
#include "h/vesk_amu.h"
#include "util/vesk_message.h"
#include "vcm/vcm.h"

void VESK_AMU::set_parameter_vcm(CDB_ATOM_NODE* atom, int id, int64_t value) {
  m_vcm->set_atom_parameter(atom, id, value);
  // The pending window opens after the change manager has taken the edit.
  open_pending_window();
}

void VESK_AMU::set_bool_parameter(CDB_ATOM_NODE* atom, int id, bool value, bool fallback) {
  // The change manager is called even when the value is in place already.
  if (m_vcm) {
    set_parameter_vcm(atom, id, value);
    return;
  }
  // When the bool data cannot be read, `fallback` stands as the current value. An equal value
  // makes the call a no-op with no record.
  bool current = fallback;
  cga_current_interface()->get_bool_data(atom, id, current);
  if (current == value) return;
  // The record keeps the old value so that an undo can write it back.
  if (is_tracking_enabled()) add_change(new VESK_CTREE_SET_BOOL_DATA_RECORD(atom, current, id));
  apply_bool_parameter(atom, id, value);
}

void VESK_AMU::apply_bool_parameter(CDB_ATOM_NODE* atom, int id, bool value) {
  m_amm_util->set_bool_parameter(atom, id, value);
  if (!m_tdb_api) return;
  if (tainting()) {
    const CDB_ATOM_NODE* node = atom;
    VESK_ASSERT(node != nullptr && !node->is_clkbuf());
    m_tdb_api->record_new_atom(atom);
  }
  // When timing is present, a placed atom's location is marked changed in every timing mode, not
  // only when tainting.
  if (atom->get_location_index() != CDB_ATOM_NO_LOCATION) m_tdb_api->record_changed_location(atom->get_location_index());
}

void VESK_AMU::set_enum_parameter(CDB_ATOM_NODE* atom, int id, int value) {
  if (m_vcm) {
    set_parameter_vcm(atom, id, value);
    return;
  }
  int current = 0;
  // A record is made only when the old value can be read and differs. The new value is applied in
  // any case, even when it equals the old one.
  if (is_tracking_enabled() && cga_current_interface()->get_enum_data(atom, id, current) && current != value)
    add_change(new VESK_CTREE_SET_ENUM_DATA_RECORD(atom, id, current, value));
  apply_enum_parameter(atom, id, value);
}

void VESK_AMU::apply_enum_parameter(CDB_ATOM_NODE* atom, int id, int value) {
  m_amm_util->set_enum_parameter(atom, id, value);
}

void VESK_AMU::set_power_up_vcm(CDB_ATOM_NODE* flop, bool high, bool dont_care) {
  VESK_ASSERT(flop->is_ff());
  m_vcm->set_atom_parameter(flop, CGA_BOOL_DATA_POWER_UP_DONT_CARE, dont_care);
  // The power-up level is written only when the register is not marked don't-care.
  if (!dont_care) m_vcm->set_powers_up(flop, high);
  open_pending_window();
}

bool vesk_get_power_up(const CDB_ATOM_NODE* atom, bool& high) {
  VESK_ASSERT(atom->is_ff());
  bool dont_care = false;
  cga_current_interface()->get_bool_data(atom, CGA_BOOL_DATA_POWER_UP_DONT_CARE, dont_care);
  // `high` is left untouched when the register's power-up is don't-care; the return value tells
  // the caller which case holds.
  if (!dont_care) high = atom->get_power_up_high();
  return dont_care;
}

bool vesk_same_power_up(const CDB_ATOM_NODE* first, const CDB_ATOM_NODE* second) {
  bool first_high = false, second_high = false;
  const bool first_dont_care = vesk_get_power_up(first, first_high);
  const bool second_dont_care = vesk_get_power_up(second, second_high);
  // Two don't-care registers match, and a don't-care register never matches a fixed one. Two fixed
  // registers match when both power up high or both power up low.
  if (first_dont_care || second_dont_care) return first_dont_care && second_dont_care;
  return first_high == second_high;
}
