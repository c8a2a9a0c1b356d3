/*
 * Evaluates a LUT by turning its input levels into a mask index and reading that bit; the atom
 * form takes the mask and extended flag from the atom, and the signal form first derives each
 * pin's level from its driver.
 */
#include "vesk_lut_eval.h"

#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_types.h"
#include "cut/cut_lcell_util.h"

bool vesk_lut_mask_output(uint64_t mask, bool extended, const VESK_LUT_LEVELS& levels) {
  // A low input sets its index bit: with only A and C low a normal LUT reads mask bit 0b101 = 5.
  auto low = [&](int input, int bit) { return levels[input] ? 0u : 1u << bit; };
  if (!extended) {
    unsigned index = 0;
    for (int k = 0; k < 6; ++k) index |= low(k, k);
    return (mask >> index) & 1u;
  }
  const unsigned lower = low(0, 0) | low(1, 1) | low(2, 2) | low(3, 3) | low(4, 4);
  // The upper half takes F and G on index bits 2 and 3; H high reads the lower 32 bits, H low the
  // upper ones at offset 32.
  const unsigned upper = low(0, 0) | low(1, 1) | low(5, 2) | low(6, 3) | low(4, 4);
  return levels[7] ? (mask >> lower) & 1u : (mask >> (32 + upper)) & 1u;
}

bool vesk_lut_output(const CDB_ATOM_NODE* lut, const VESK_LUT_LEVELS& levels) {
  return vesk_lut_mask_output(CUT_LCELL_UTIL::get_lutmask(lut), lut->test_bit(CDB_ATOM_BITS_EXTENDED_LUT), levels);
}

bool vesk_lut_output_of_signals(const CDB_ATOM_NODE* lut, const std::function<bool(const CDB_ATOM_OTERM*)>& signal) {
  VESK_LUT_LEVELS levels{};
  for (int k = 0; k < 8; ++k) {
    const CDB_ATOM_ITERM* iterm = lut->get_input_term_by_type(DB_DATAA + k);
    // Pins A to H are scanned in order; a pin with no source reads high here.
    if (!iterm) levels[k] = true;
    else if (iterm->is_vcc_or_gnd()) levels[k] = iterm->is_logical_vcc();
    else if (const CDB_ATOM_OTERM* source = iterm->get_source(CDB_TRAVERSE::FLATTEN))
      levels[k] = signal(source) != iterm->is_inverted();
    else levels[k] = true;
  }
  return vesk_lut_output(lut, levels);
}
