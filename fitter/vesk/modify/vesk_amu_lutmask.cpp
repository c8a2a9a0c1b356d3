// LUT-mask and inversion edits.
#include "amm/amm_atom_mod_utility.h"
#include "cut/cut_lcell_util.h"
#include "design/vesk_node_kind.h"
#include "modify/vesk_ctree.h"
#include "modify/vesk_ctree_records.h"
#include "timing/vesk_tdb_api.h"
#include "h/vesk_amu.h"
#include "util/vesk_message.h"
#include "vcm/vcm.h"

namespace {
// An n-input function as six inputs: repeated over the inputs it ignores.
uint64_t as_6_inputs(uint64_t value, int n) {
  for (int width = 1 << n; width < 64; width *= 2) value |= value << width;
  return value;
}
}  // namespace

uint64_t vesk_six_input_mask(const CDB_LUTMASK& mask) {
  return as_6_inputs(mask.get_value(), mask.get_num_inputs());
}

uint64_t vesk_get_lutmask(const CDB_ATOM_NODE* atom) { return vesk_six_input_mask(atom->get_lutmask()); }

void VESK_AMU::set_lutmask(CDB_ATOM_NODE* atom, uint64_t mask) {
  if (m_vcm) {
    m_vcm->set_lutmask(atom, CDB_LUTMASK(6, mask));
    open_pending_window();
    return;
  }
  if (is_tracking_enabled()) add_change(new VESK_CTREE_LUTMASK_RECORD(atom, vesk_get_lutmask(atom), mask));
  set_lutmask_impl(atom, mask);
}

void VESK_AMU::set_lutmask_impl(CDB_ATOM_NODE* atom, uint64_t mask) {
  if (vesk_is_arith_lcell(atom)) {
    // The carry chain fixes an arithmetic LUT's inputs: only its sum mask changes.
    const int iterm_count = atom->get_input_count();
    CUT_LCELL_UTIL::set_sum_lutmask(atom, CDB_LUTMASK(6, mask), false);
    const CDB_ATOM_NODE* node = atom;
    VESK_ASSERT(iterm_count == node->get_input_count());
  } else {
    // A function that ignores the inputs beyond the atom's count is written at
    // that width, so that a mask read as six inputs goes back exactly.
    const int n = atom->get_lutmask().get_num_inputs();
    const uint64_t narrow = mask & CDB_LUTMASK::width_mask(n);
    const uint64_t value = n > 0 && as_6_inputs(narrow, n) == mask ? narrow : mask;
    m_amm_util->set_lutmask(atom, value, 0, !atom->test_bit(CDB_ATOM_BITS_EXTENDED_LUT));
  }
  if (tainting()) m_tdb_api->record_new_atom(atom);
  ale_refresh_after(ale_refresh_before(atom));
}

bool VESK_AMU::can_invert_iterm(const CDB_ATOM_ITERM* iterm) const {
  const CDB_ATOM_NODE* atom = iterm->get_my_node();
  if (!atom->is_modifiable()) return false;
  if (!atom->is_lcell_comb()) return atom->has_programmable_inversion(iterm->get_port_type());
  return !(atom->test_bit(CDB_ATOM_BITS_EXTENDED_LUT) && iterm->get_port_type() == DB_DATAH);
}

bool VESK_AMU::invert_iterm(CDB_ATOM_ITERM* iterm) {
  if (!can_invert_iterm(iterm)) return false;
  const CDB_ATOM_NODE* atom = iterm->get_my_node();
  if (!atom->is_lcell_comb()) {
    // A port with programmable inversion, which only the change manager edits.
    VESK_ASSERT(m_vcm != nullptr);
    open_pending_window();
    VCM_CONNECTION connection = m_vcm->disconnect(iterm, m_vcm_disconnect_mode);
    connection.set_inverted(!connection.is_inverted());
    m_vcm->connect(connection);
    return true;
  }
  const int type = iterm->get_port_type();
  const uint64_t mask = vesk_get_lutmask(atom);
  CDB_LUTMASK inverted(6, mask);
  uint64_t result;
  if (atom->test_bit(CDB_ATOM_BITS_EXTENDED_LUT) && (type == DB_DATAC || type == DB_DATAD)) {
    // Only the lower half reads DATAC and DATAD.
    inverted.invert_input(type - DB_DATAA);
    result = (mask & 0xffffffff00000000ull) | (inverted.get_value() & 0xffffffffull);
  } else if (atom->test_bit(CDB_ATOM_BITS_EXTENDED_LUT) && (type == DB_DATAF || type == DB_DATAG)) {
    // The upper half reads DATAF and DATAG on its inputs 2 and 3.
    inverted.invert_input(type - DB_DATAD);
    result = (inverted.get_value() & 0xffffffff00000000ull) | (mask & 0xffffffffull);
  } else {
    inverted.invert_input(type - DB_DATAA);
    result = inverted.get_value();
  }
  set_lutmask(iterm->get_my_node(), result);
  return true;
}

bool VESK_AMU::invert_lut_output(CDB_ATOM_OTERM* oterm) {
  CDB_ATOM_NODE* atom = oterm->get_my_node();
  if (!atom || !atom->is_lcell_comb() || !atom->is_modifiable() || oterm->get_port_type() != DB_COMB_OUT)
    return false;
  set_lutmask(atom, ~vesk_get_lutmask(atom));
  return true;
}
