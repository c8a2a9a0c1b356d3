/*
 * Evaluates and rewrites SOLBRIGHT and BRENLOW20KT cells for retiming. LUT and arithmetic outputs
 * are computed from a 64-bit mask and the VESK_BWD_INPUT array, and an extended LUT's C and G
 * inputs trade signals. Inversion absorption goes to the shared cdb routine, and the constructor
 * only asserts the family.
 */
#include "retime/vesk_rtm_sb.h"

#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_lut_inversion.h"
#include "dev/dev_family.h"
#include "h/vesk_amu.h"
#include "util/vesk_message.h"

namespace {
constexpr int GND = VESK_BWD_INPUT::GND;
constexpr int VCC = VESK_BWD_INPUT::VCC;

CDB_ATOM_ITERM* connected_input(const CDB_ATOM_NODE* comb, int type) {
  CDB_ATOM_ITERM* iterm = comb->get_input_term_by_type(type);
  return iterm && iterm->is_connected() ? iterm : nullptr;
}
}  // namespace

VESK_RTM_DEVICE_SB::VESK_RTM_DEVICE_SB() {
  VESK_ASSERT(family() == DEV_FAMILY_SOLBRIGHT || family() == DEV_FAMILY_BRENLOW20KT);
}

bool VESK_RTM_DEVICE_SB::absorb_iterm_inversion(const CDB_ATOM_ITERM* iterm, bool* restructure,
                                                unsigned long long* mask) const {
  return cdb_atom_absorb_iterm_inv(iterm, restructure, mask);
}

bool VESK_RTM_DEVICE_SB::eval_lut_output(unsigned long long mask, const VESK_BWD_INPUT* inputs) const {
  // Both indices weight inputs 0, 1 and 3 alike and differ only at weight 4: idx_b reads input 6
  // where idx_a reads input 2. With n giving 1, 0, 1, 0 for inputs 0 to 3, idx_a is 1 + 4 = 5.
  const int idx_a = n(inputs, 0) + 2 * n(inputs, 1) + 4 * n(inputs, 2) + 8 * n(inputs, 3);
  const int idx_b = n(inputs, 0) + 2 * n(inputs, 1) + 4 * n(inputs, 6) + 8 * n(inputs, 3);
  const int quarter = 2 * n(inputs, 5) + n(inputs, 4);
  const unsigned long long field = mask >> (16 * quarter);
  return bit(field, n(inputs, 4) == 1 ? idx_b : idx_a) == 0;
}

bool VESK_RTM_DEVICE_SB::eval_arith_outputs(unsigned long long mask, const VESK_BWD_INPUT* inputs, bool shared,
                                            int* carry, int* share) const {
  VESK_ASSERT(*carry == VCC || *carry == GND);
  VESK_ASSERT(!shared || *share == VCC || *share == GND);
  n(inputs, 4);  // read, though it selects nothing here
  const int idx1 = n(inputs, 0) + 2 * n(inputs, 1) + 4 * n(inputs, 2) + 8 * n(inputs, 3);
  const int idx2 = n(inputs, 0) + 2 * n(inputs, 1) + 4 * n(inputs, 2) + 8 * n(inputs, 5);
  const int f0 = bit(mask, idx1);
  const unsigned long long f2 = mask >> 32;
  // Without a share chain, the incoming share is the complement of the upper function at idx2. The
  // three bits then add like a full adder: carry VCC, share_in 1 and f0 0 give t = 2, so the new
  // carry is 1 and the sum bit 0, and the call returns true.
  const int share_in = shared ? (*share == VCC ? 1 : 0) : 1 - bit(f2, idx2);
  const int c = *carry == VCC ? 1 : 0;
  const int t = c + share_in + f0;
  *carry = (t >> 1) & 1;
  if (share) *share = bit(f2, idx1);
  return (t & 1) == 0;
}

void VESK_RTM_DEVICE_SB::swap_extended_lut_inputs(CDB_ATOM_NODE* comb,
                                                  std::unordered_set<CDB_ATOM_ITERM*>* tracked) const {
  VESK_ASSERT(comb->is_lcell_comb() && comb->test_bit(CDB_ATOM_BITS_EXTENDED_LUT));
  CDB_ATOM_ITERM* data_c = connected_input(comb, DB_DATAC);
  CDB_ATOM_ITERM* data_g = connected_input(comb, DB_DATAG);
  VESK_ASSERT(data_c != nullptr && data_g != nullptr);
  VESK_CONNECTION from_c, from_g;
  // Both signals are taken before either is given, so each input's original connection is in hand
  // before the other's lands on it.
  const CDB_ATOM_OTERM* driver_of_c = take_signal(data_c, from_c);
  const CDB_ATOM_OTERM* driver_of_g = take_signal(data_g, from_g);
  VESK_ASSERT(driver_of_c != nullptr && driver_of_g != nullptr);
  give_signal(from_g, data_c);
  give_signal(from_c, data_g);
  follow_signal(tracked, data_c, data_g);
  VESK_AMU::Get()->swap_iterms_a2c(data_c, data_g);
}
