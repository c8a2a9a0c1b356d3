/*
 * Reads and writes the LUT masks of combinational cells as 64-bit six-input values, and finds wire
 * LUTs among them. Every mask passes through six_input_value before it is stored or returned, so a
 * narrower mask and its six-input form compare equal as integers. store can also bring the cell's
 * data-input terminals in line with the inputs the widened mask depends on. wire_input serves both
 * wire-LUT queries.
 */
#include "cut/cut_lcell_util.h"

#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_node.h"
#include "dev/dev_family.h"
#include "msg/msg.h"

namespace {

uint64_t six_input_value(const CDB_LUTMASK& mask) {
  uint64_t value = mask.get_value();
  // Each unused input doubles the table by copying it above itself, so the result no longer
  // depends on that input. A two-input mask 0x6 becomes 0x66, then 0x6666, then 0x66666666 and
  // finally 0x6666666666666666.
  for (int n = mask.get_num_inputs(); n < CDB_LUTMASK::max_num_inputs; ++n) value |= value << (1u << n);
  return value;
}

void store(CDB_ATOM_NODE* atom, const CDB_LUTMASK& mask, bool update_inputs) {
  MSG_ASSERT(atom->is_lcell_comb(), "CUT");
  const CDB_LUTMASK six(CDB_LUTMASK::max_num_inputs, six_input_value(mask));
  atom->set_lutmask(six);
  if (!update_inputs) return;
  for (int k = 0; k < CDB_LUTMASK::max_num_inputs; ++k) {
    CDB_ATOM_ITERM* iterm = atom->get_input_term_by_type(DB_DATAA + k);
    // A missing terminal is created for each input the mask reads. An input the mask ignores loses
    // its terminal only when nothing is connected to it, so a connected terminal stays even when
    // unread.
    if (!six.is_independent_of(k)) {
      if (!iterm) atom->create_input_term(DB_DATAA + k);
    } else if (iterm && !iterm->is_connected()) {
      // The ordered slot is cleared before the delete so the atom keeps no pointer to the freed
      // terminal.
      atom->set_ordered_input_term(nullptr, atom->get_ordered_input_position(DB_DATAA + k));
      delete iterm;
    }
  }
}

}  // namespace

uint64_t CUT_LCELL_UTIL::get_lutmask(const CDB_ATOM_NODE* atom) { return six_input_value(atom->get_lutmask()); }

void CUT_LCELL_UTIL::set_lutmask(CDB_ATOM_NODE* atom, const CDB_LUTMASK& mask, bool update_inputs) {
  store(atom, mask, update_inputs);
}

void CUT_LCELL_UTIL::set_sum_lutmask(CDB_ATOM_NODE* atom, const CDB_LUTMASK& mask, bool update_inputs) {
  store(atom, mask, update_inputs);
}

int CUT_LCELL_UTIL::wire_input(const CDB_ATOM_NODE* atom) {
  // Extended LUTs never count as wire LUTs, whatever their mask.
  if (!atom->is_lcell_comb() || atom->test_bit(CDB_ATOM_BITS_EXTENDED_LUT)) return -1;
  const uint64_t value = get_lutmask(atom);
  for (int k = 0; k < CDB_LUTMASK::max_num_inputs; ++k)
    if (value == CDB_LUTMASK::imask(CDB_LUTMASK::max_num_inputs, k).invert().get_value()) {
      // An inverted input makes the cell an inverter.
      const CDB_ATOM_ITERM* iterm = atom->get_input_term_by_type(DB_DATAA + k);
      return iterm && iterm->is_inverted() ? -1 : k;
    }
  return -1;
}

bool CUT_LCELL_UTIL::atom_is_wire_lut(const CDB_ATOM_NODE* atom) { return wire_input(atom) >= 0; }

CDB_ATOM_ITERM* CUT_LCELL_UTIL::get_wire_lut_iterm(const CDB_ATOM_NODE* atom) {
  const int k = wire_input(atom);
  return k < 0 ? nullptr : atom->get_input_term_by_type(DB_DATAA + k);
}

int CUT_LCELL_UTIL::max_lutmask_inputs(int /*family*/) { return CDB_LUTMASK::max_num_inputs; }

int CUT_LCELL_UTIL::max_data_inputs(int family) {
  const DEV_FAMILY_INFO* info = dev_find_family(family);
  // An unknown family gets the full count from DATAA to DATAH.
  return info ? info->lut_data_inputs : DB_DATAH - DB_DATAA + 1;
}
