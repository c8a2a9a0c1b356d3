/*
 * Evaluates and rewrites VARNEL and MORROWDALE cells for retiming. A 64-bit mask holds two 32-bit
 * LUT halves that share inputs A, B and E and differ in C/D against F/G. Arithmetic cells have no
 * share chain. An extended LUT's swap trades C with F and D with G.
 */
#include "retime/vesk_rtm_vr.h"

#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_lut_inversion.h"
#include "cfg/cfg.h"
#include "dev/dev_family.h"
#include "h/vesk_amu.h"
#include "util/vesk_message.h"

namespace {
constexpr int GND = VESK_BWD_INPUT::GND;
constexpr int VCC = VESK_BWD_INPUT::VCC;
}  // namespace

VESK_RTM_DEVICE_VR::VESK_RTM_DEVICE_VR()
    : m_arith_physical_lutmask(cfg_is_on("varnel_arith_physical_lutmask", true)) {
  VESK_ASSERT(family() == DEV_FAMILY_VARNEL || family() == DEV_FAMILY_MORROWDALE);
}

bool VESK_RTM_DEVICE_VR::absorb_iterm_inversion(const CDB_ATOM_ITERM* iterm, bool* restructure,
                                                unsigned long long* mask) const {
  return cdb_atom_absorb_iterm_inv_vr(iterm, restructure, mask);
}

bool VESK_RTM_DEVICE_VR::eval_lut_output(unsigned long long mask, const VESK_BWD_INPUT* inputs) const {
  // Input 4 carries weight 16 in both indices. For example, n giving 1, 1, 0, 0, 1 for inputs 0 to
  // 4 makes low 1 + 2 + 16 = 19.
  const int low = n(inputs, 0) + 2 * n(inputs, 1) + 4 * n(inputs, 2) + 8 * n(inputs, 3) + 16 * n(inputs, 4);
  const int high = n(inputs, 0) + 2 * n(inputs, 1) + 4 * n(inputs, 5) + 8 * n(inputs, 6) + 16 * n(inputs, 4);
  // Input H selects the half: VCC the low 32 bits, otherwise the high ones.
  const int selected = n(inputs, 7) == 0 ? bit(mask, low) : bit(mask >> 32, high);
  return selected == 0;
}

bool VESK_RTM_DEVICE_VR::eval_arith_outputs(unsigned long long mask, const VESK_BWD_INPUT* inputs, bool shared,
                                            int* carry, int*) const {
  VESK_ASSERT(*carry == VCC || *carry == GND);
  VESK_ASSERT(!shared);
  const int idx = n(inputs, 0) + 2 * n(inputs, 1) + 4 * n(inputs, 2) + 8 * n(inputs, 3);
  const int f0 = bit(mask, idx);
  const int f1 = bit(mask >> 16, idx);
  const int c = *carry == VCC ? 1 : 0;
  int sum;
  // In physical-mask mode, f0 picks between passing the incoming carry and taking f1, and the sum
  // is carry XOR f0. With f0 0, f1 1 and carry GND, this mode gives carry 1 and sum 0, while the
  // adder below gives t = 1, carry 0 and sum 1.
  if (m_arith_physical_lutmask) {
    *carry = f0 ? c : f1;
    sum = c ^ f0;
  } else {
    const int t = c + f1 + f0;
    *carry = (t >> 1) & 1;
    sum = t & 1;
  }
  return sum == 0;
}

void VESK_RTM_DEVICE_VR::swap_extended_lut_inputs(CDB_ATOM_NODE* comb,
                                                  std::unordered_set<CDB_ATOM_ITERM*>* tracked) const {
  VESK_ASSERT(comb->is_lcell_comb() && comb->test_bit(CDB_ATOM_BITS_EXTENDED_LUT));
  CDB_ATOM_ITERM* data_c = comb->get_input_term_by_type(DB_DATAC);
  CDB_ATOM_ITERM* data_d = comb->get_input_term_by_type(DB_DATAD);
  CDB_ATOM_ITERM* data_f = comb->get_input_term_by_type(DB_DATAF);
  CDB_ATOM_ITERM* data_g = comb->get_input_term_by_type(DB_DATAG);
  VESK_ASSERT(data_c != nullptr && data_f != nullptr && data_d != nullptr && data_g != nullptr);
  const bool data_c_is_connected = data_c->is_connected();
  const bool data_d_is_connected = data_d->is_connected();
  const bool data_f_is_connected = data_f->is_connected();
  const bool data_g_is_connected = data_g->is_connected();
  // Each pair that trades needs a signal on at least one side.
  VESK_ASSERT((data_c_is_connected || data_f_is_connected) && (data_d_is_connected || data_g_is_connected));
  VESK_CONNECTION from_c, from_d, from_f, from_g;
  if (data_c_is_connected) {
    const CDB_ATOM_OTERM* driver_of_c = take_signal(data_c, from_c);
    VESK_ASSERT(driver_of_c != nullptr);
  }
  if (data_d_is_connected) {
    const CDB_ATOM_OTERM* driver_of_d = take_signal(data_d, from_d);
    VESK_ASSERT(driver_of_d != nullptr);
  }
  if (data_f_is_connected) {
    const CDB_ATOM_OTERM* driver_of_f = take_signal(data_f, from_f);
    VESK_ASSERT(driver_of_f != nullptr);
  }
  if (data_g_is_connected) {
    const CDB_ATOM_OTERM* driver_of_g = take_signal(data_g, from_g);
    VESK_ASSERT(driver_of_g != nullptr);
  }
  // The signals of C and F trade places, and those of D and G: where the two
  // halves of the LUT read different inputs.
  auto trade = [&](CDB_ATOM_ITERM* a, bool a_connected, const VESK_CONNECTION& from_a, CDB_ATOM_ITERM* b,
                   bool b_connected, const VESK_CONNECTION& from_b) {
    // Only connected sides give their signal. A lone signal on C moves to F and leaves C with
    // none. Tracking follows only when both sides carried a signal.
    if (a_connected && b_connected) follow_signal(tracked, a, b);
    if (a_connected) give_signal(from_a, b);
    if (b_connected) give_signal(from_b, a);
  };
  trade(data_c, data_c_is_connected, from_c, data_f, data_f_is_connected, from_f);
  trade(data_d, data_d_is_connected, from_d, data_g, data_g_is_connected, from_g);
  VESK_AMU::Get()->swap_iterms_a2c(data_c, data_f);
  VESK_AMU::Get()->swap_iterms_a2c(data_d, data_g);
}
