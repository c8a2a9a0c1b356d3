// Power-up values of moved registers. The registers a move makes power up
// low; a move keeps every signal's power-up value, the registers it replaces
// read at theirs, by inverting masks, pins or, where nothing else can,
// through inverter LUTs. The mask arithmetic reads a set index bit j as
// input j low.
#include "retime/vesk_retime_init_state.h"

#include <algorithm>

#include "cdb/cdb_atom_node.h"
#include "cut/cut_lcell_util.h"
#include "design/vesk_node_kind.h"
#include "dev/dev_family.h"
#include "h/vesk_amu.h"
#include "h/vesk_design.h"
#include "modify/vesk_ctree.h"
#include "modify/vesk_ctree_records.h"
#include "place/lab_manager.h"
#include "retime/vesk_retime.h"
#include "retime/vesk_rtm_device.h"
#include "retime/vesk_rtm_luts.h"
#include "util/vesk_message.h"

namespace {
constexpr int FIXED = VESK_BWD_INPUT::FIXED;
constexpr int MUTABLE = VESK_BWD_INPUT::MUTABLE;
// Local level for a carry or share whose value is unknown; fwd_cc starts both at 3 for this
// reason.
constexpr int UNDETERMINED = 3;

// On these two families a shared-arithmetic cell is not evaluated, and inverter LUTs for
// arithmetic loads are refused after APL BLE.
bool is_vr_family(int family) { return family == DEV_FAMILY_VARNEL || family == DEV_FAMILY_MORROWDALE; }
}  // namespace

// Works out the level a cell's output powers up at from its mask and its inputs' levels; kind
// comes from collect_lut_inputs. For the arithmetic kinds, eval_arith_outputs also advances *carry
// and *share.
VESK_RTM_POWER_UP vesk_rtm_eval_power_up(const VESK_RTM_DEVICE& device, int kind, uint64_t mask,
                                         const VESK_BWD_INPUT* given, int* carry, int* share) {
  // A record holds the value of its driver; an input the cell reads
  // inverted sees the complement.
  VESK_BWD_INPUT records[8];
  for (int i = 0; i < 8; ++i) {
    records[i] = given[i];
    const CDB_ATOM_ITERM* input = given[i].m_terminal;
    // Only a driven record with a known level is complemented; undriven and MUTABLE records are
    // copied unchanged.
    if (given[i].m_driver && input && input->is_inverted() && given[i].state != MUTABLE)
      records[i].state = given[i].state == VESK_BWD_INPUT::VCC ? VESK_BWD_INPUT::GND : VESK_BWD_INPUT::VCC;
  }
  switch (kind) {
    // Plain LUT. Index bit i is set for any input i not at VCC, undriven ones included. Example:
    // inputs 0 and 2 at GND and the rest at VCC give index 0b000101 = 5, so the output is mask bit
    // 5. Every record must already hold a level.
    case 1: {
      unsigned index = 0;
      for (unsigned i = 0; i < 6; ++i) {
        VESK_ASSERT(records[i].state != MUTABLE);
        if (records[i].state != VESK_BWD_INPUT::VCC) index |= 1u << i;
      }
      return ((mask >> index) & 1) ? VESK_RTM_POWER_UP::HIGH : VESK_RTM_POWER_UP::LOW;
    }
    case 2:
      // Extended LUT: a true result from the device means the output powers up low.
      return device.eval_lut_output(mask, records) ? VESK_RTM_POWER_UP::LOW : VESK_RTM_POWER_UP::HIGH;
    case 3:
    case 4: {
      // A carry (or share) of unknown level, or a shared cell the family's
      // rules do not model, cannot be evaluated.
      const bool shared = kind == 4;
      if (*carry == UNDETERMINED || (shared && (*share == UNDETERMINED || is_vr_family(device.family()))))
        return VESK_RTM_POWER_UP::UNKNOWN;
      return device.eval_arith_outputs(mask, records, shared, carry, share) ? VESK_RTM_POWER_UP::LOW
                                                                             : VESK_RTM_POWER_UP::HIGH;
    }
    // Any other kind is taken to power up low and needs no change.
    default:
      return VESK_RTM_POWER_UP::LOW;
  }
}

// True only when vesk_get_power_up returns false and sets high; a true return counts as low.
bool vesk_rtm_powers_up_high(const CDB_ATOM_NODE* reg) {
  bool high = false;
  return !vesk_get_power_up(reg, high) && high;
}

// A carry or share output with no loads passes nothing on, so its level is reset to UNDETERMINED.
// Null pointers are skipped.
void vesk_rtm_forget_unused_carry(const CDB_ATOM_NODE* cell, int* carry, int* share) {
  const CDB_ATOM_OTERM* carry_out = cell->get_output_term_by_type(DB_CARRY_OUT);
  const CDB_ATOM_OTERM* share_out = cell->get_output_term_by_type(DB_SHARE_OUT);
  if (carry && (!carry_out || !carry_out->has_fanout())) *carry = UNDETERMINED;
  if (share && (!share_out || !share_out->has_fanout())) *share = UNDETERMINED;
}

// With tracking on, the prior inversion state is recorded before the flip.
void vesk_rtm_invert_pin(CDB_ATOM_ITERM* iterm) {
  VESK_AMU* amu = VESK_AMU::Get();
  if (amu->is_tracking_enabled()) amu->ctree()->add_change(new VESK_CTREE_INVERT_ITERM_RECORD(iterm->is_inverted(), iterm));
  iterm->invert();
}

bool vesk_rtm_can_invert_pin(const CDB_ATOM_ITERM* iterm) {
  return iterm->get_my_node()->has_programmable_inversion(iterm->get_port_type());
}

// Folds an inversion on sink into its load's mask, and leaves the mask as it was when the device
// refuses. A restructured load goes into m_changed_luts, whose LABs settle_new_register legalises,
// and has its extended-LUT inputs swapped; state is used only in that case.
bool vesk_rtm_absorb_into_load(const VESK_RTM_DEVICE& device, const CDB_ATOM_ITERM* sink, VESK_RTM_MOVE* state,
                               bool* restructured) {
  CDB_ATOM_NODE* load = sink->get_my_node();
  unsigned long long mask = CUT_LCELL_UTIL::get_lutmask(load);
  bool restructure = false;
  // The host refuses inputs its mask does not cover (a carry-in, an input
  // beyond the LUT's width): the move cannot keep the value that way.
  if (!device.absorb_iterm_inversion(sink, &restructure, &mask)) return false;
  VESK_AMU::Get()->set_lutmask(load, mask);
  if (restructure) {
    state->m_changed_luts.push_back(load);
    device.swap_extended_lut_inputs(load, nullptr);
  }
  if (restructured) *restructured = restructure;
  return true;
}

// Fills the eight data records by port offset from DATAA: a driven input is MUTABLE and an
// undriven one FIXED. For carry and share, a tied input gives VCC or GND, an open one
// UNDETERMINED, and a connected one keeps the caller's value, which is how a chain passes levels
// on. kind is 4 for shared arithmetic, 3 for arithmetic, 2 for extended and 1 for plain.
void VESK_RETIME::collect_lut_inputs(CDB_ATOM_NODE* cell, VESK_BWD_INPUT* records, int* carry, int* share,
                                     int* kind) const {
  constexpr size_t INPUTS = 8;
  for (size_t i = 0; i < INPUTS; ++i) records[i] = VESK_BWD_INPUT{};
  bool arith = false;
  for (CDB_ATOM_ITERM* input : cell->iterms()) {
    const bool carry_in = input->is_used_as(DB_CARRY_IN) || input->get_port_type() == DB_CARRY_IN;
    const bool share_in = input->is_used_as(DB_SHARE_IN) || input->get_port_type() == DB_SHARE_IN;
    if (carry_in || share_in) {
      int* ptr = carry_in ? carry : share;
      if (input->is_connected() || input->is_vcc_or_gnd()) {
        // A cell with a used carry or share input needs the matching pointer.
        VESK_ASSERT(ptr != nullptr);
        arith = true;
        if (input->is_vcc_or_gnd()) *ptr = input->is_logical_vcc() ? VESK_BWD_INPUT::VCC : VESK_BWD_INPUT::GND;
      } else if (ptr) {
        *ptr = UNDETERMINED;
      }
      continue;
    }
    const size_t i = static_cast<size_t>(input->get_port_type() - DB_DATAA);
    VESK_ASSERT(i < INPUTS);
    records[i].m_terminal = input;
    records[i].m_driver = input->get_source();
    records[i].state = records[i].m_driver ? MUTABLE : FIXED;
  }
  if (arith)
    *kind = cell->test_bit(CDB_ATOM_BITS_SHARED_ARITH) ? 4 : 3;
  else
    *kind = cell->test_bit(CDB_ATOM_BITS_EXTENDED_LUT) ? 2 : 1;
}

// True when the input's driver also feeds a combinational LUT other than this input's own cell; an
// undriven input gives false.
bool VESK_RETIME::feeds_other_luts(const CDB_ATOM_ITERM* iterm) {
  const CDB_ATOM_OTERM* driver = iterm->get_source();
  if (!driver) return false;
  for (const CDB_ATOM_ITERM* load : driver->fanout())
    if (load->get_my_node() != iterm->get_my_node() && load->get_my_node()->is_lcell_comb()) return true;
  return false;
}

bool VESK_RETIME::resolve_forward_initial_state(CDB_ATOM_NODE* cell, std::vector<CDB_ATOM_ITERM*>& sinks,
                                                int* carry_state, int* share_state, bool* sinks_changed,
                                                bool* d_needs_inverter, VESK_RTM_MOVE* state) {
  *sinks_changed = false;
  *d_needs_inverter = false;
  if (vesk_rtm_ignore_initial_state) return true;
  VESK_BWD_INPUT records[8];
  int carry = carry_state ? *carry_state : UNDETERMINED;
  int share = share_state ? *share_state : UNDETERMINED;
  int kind = 0;
  collect_lut_inputs(cell, records, carry_state ? &carry : nullptr, share_state ? &share : nullptr, &kind);
  const bool arith = kind == 3 || kind == 4;
  // Each registered input at its register's power-up value.
  for (VESK_BWD_INPUT& record : records) {
    if (record.state == FIXED) continue;
    const CDB_ATOM_NODE* reg = record.m_driver->get_my_node();
    // A register that powers up high gives VCC. Any other driver gives GND, whether it is a
    // register powering up low or not a register at all.
    record.state = reg->is_ff() && vesk_rtm_powers_up_high(reg) ? VESK_BWD_INPUT::VCC : VESK_BWD_INPUT::GND;
  }
  const uint64_t mask = CUT_LCELL_UTIL::get_lutmask(cell);
  const VESK_RTM_POWER_UP output = vesk_rtm_eval_power_up(*m_device, kind, mask, records, &carry, &share);
  if (output == VESK_RTM_POWER_UP::UNKNOWN) return false;
  // Runs after evaluation, so an output nothing reads is written back as UNDETERMINED.
  if (arith) vesk_rtm_forget_unused_carry(cell, &carry, &share);
  auto write_back = [&] {
    if (carry_state) *carry_state = carry;
    if (share_state) *share_state = share;
  };
  // Low already matches the new register, which powers up low, so nothing changes.
  if (output == VESK_RTM_POWER_UP::LOW) {
    write_back();
    return true;
  }
  // The output powers up high: invert the cell and let every load take the
  // inversion back.
  const bool inverter_luts = m_settings.m_create_inv_luts;
  // Without inverter LUTs an arithmetic cell cannot be fixed, because its mask is never inverted.
  if (!inverter_luts && arith) return false;
  const VESK_DESIGN* design = VESK_DESIGN::Get();
  std::vector<CDB_ATOM_ITERM*> mask_sinks, port_sinks, inverter_sinks;
  // Every sink is classed before anything changes, so a sink no route can serve fails the move
  // with the netlist untouched. Modifiable LUTs absorb the inversion into their mask, pins with
  // programmable inversion flip, and the rest get inverter LUTs.
  for (CDB_ATOM_ITERM* sink : sinks) {
    CDB_ATOM_NODE* load = sink->get_my_node();
    if (load->is_lcell_comb() && vesk_rtm_may_modify(load)) {
      mask_sinks.push_back(sink);
    } else if (vesk_rtm_can_invert_pin(sink)) {
      port_sinks.push_back(sink);
    } else {
      if (!inverter_luts) return false;
      if (design->m_strategy == VESK_POST_APL_BLE && is_vr_family(design->get_family()) && vesk_is_arith_lcell(load))
        return false;
      inverter_sinks.push_back(sink);
    }
  }
  for (CDB_ATOM_ITERM* sink : mask_sinks) {
    bool restructured = false;
    if (!vesk_rtm_absorb_into_load(*m_device, sink, state, &restructured)) return false;
    if (!restructured) continue;
    // A restructured load must leave its LAB legal.
    const int lab = design->m_lab_mgr ? design->m_lab_mgr->lab_of_atom(sink->get_my_node()) : -1;
    if (lab != -1 && !VESK_DESIGN::Get()->check_lab_legality(lab, 0)) return false;
  }
  for (CDB_ATOM_ITERM* sink : port_sinks) vesk_rtm_invert_pin(sink);
  create_inverter_luts(inverter_sinks);
  // An arithmetic cell keeps its mask and its new register's D gets an inverter. Any other cell's
  // mask is complemented, so it powers up low and each load undoes the inversion.
  if (arith)
    *d_needs_inverter = true;
  else
    VESK_AMU::Get()->set_lutmask(cell, ~mask);
  write_back();
  *sinks_changed = !inverter_sinks.empty();
  return true;
}
