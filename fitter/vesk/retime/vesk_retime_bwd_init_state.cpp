// Power-up values of a backward move: which of the cell's new input
// registers (all powering up low) must hold the inverted value, chosen so
// that the cell's output powers up as the removed register did with the
// fewest inverter LUTs. Inversions are absorbed into the cell's mask, into
// the driving LUT's mask (its other loads compensated) or left to an
// inverter LUT.
#include <set>

#include "cdb/cdb_atom_node.h"
#include "cut/cut_lcell_util.h"
#include "dev/dev_family.h"
#include "ffv/ffv.h"
#include "h/vesk_amu.h"
#include "h/vesk_design.h"
#include "retime/vesk_retime_init_state.h"
#include "retime/vesk_rtm_device.h"
#include "retime/vesk_rtm_luts.h"
#include "util/vesk_message.h"

namespace {
constexpr int FIXED = VESK_BWD_INPUT::FIXED;
constexpr int MUTABLE = VESK_BWD_INPUT::MUTABLE;
constexpr int INPUTS = 8;

struct ID_LESS {
  bool operator()(const CDB_ATOM_NODE* a, const CDB_ATOM_NODE* b) const { return a->get_id() < b->get_id(); }
};
// LUTs whose masks the move changed and that have one input: buffers among
// them go at the end.
using SINGLE_INPUT_LUTS = std::set<CDB_ATOM_NODE*, ID_LESS>;

void note_single_input(SINGLE_INPUT_LUTS& luts, CDB_ATOM_NODE* lut) {
  if (vesk_get_single_lut_input(lut, nullptr)) luts.insert(lut);
}

// Sets `other_loads` and `cannot_absorb` of a driven input: whether its
// driver LUT can take an inversion, its other loads compensating. Adds the
// driver's loads on the cell to `shared`.
void classify(VESK_BWD_INPUT& record, const CDB_ATOM_NODE* cell, int& shared) {
  CDB_ATOM_NODE* driver = record.m_driver->get_my_node();
  if (!vesk_rtm_is_modifiable_lut(driver)) {
    record.m_cannot_absorb = true;
    return;
  }
  for (const CDB_ATOM_ITERM* load : record.m_driver->fanout()) {
    CDB_ATOM_NODE* atom = load->get_my_node();
    if (atom == cell) {
      ++shared;
    } else if (vesk_rtm_is_modifiable_lut(atom) || vesk_rtm_can_invert_pin(load)) {
      record.m_other_loads = true;
    } else {
      record.m_cannot_absorb = true;
      record.m_other_loads = false;
      break;
    }
  }
  if (shared < 2) shared = 0;
}

// Two positions of one driver, one of them inverted.
bool splits_a_driver(const VESK_BWD_INPUT* records) {
  for (int a = 0; a < INPUTS; ++a)
    for (int b = a + 1; b < INPUTS; ++b)
      if (records[a].m_driver && records[a].m_driver == records[b].m_driver &&
          (records[a].state == VESK_BWD_INPUT::VCC || records[b].state == VESK_BWD_INPUT::VCC))
        return true;
  return false;
}

// Every load of the driver that cannot be inverted in place drives something.
bool loads_drive_something(const CDB_ATOM_OTERM* driver) {
  for (const CDB_ATOM_ITERM* load : driver->fanout()) {
    if (vesk_rtm_can_invert_pin(load)) continue;
    bool drives = false;
    for (const CDB_ATOM_OTERM* out : load->get_my_node()->oterms()) drives = drives || out->has_fanout(CDB_TRAVERSE::FLATTEN);
    if (!drives) return false;
  }
  return true;
}
}  // namespace

bool VESK_RETIME::resolve_backward_initial_state(CDB_ATOM_NODE* cell, int* carry, int* share,
                                                 VESK_RTM_ITERM_SET* inverted, VESK_RTM_MOVE* state,
                                                 bool output_high) {
  if (vesk_rtm_ignore_initial_state) return true;
  VESK_BWD_INPUT records[INPUTS];
  int kind = 0;
  collect_lut_inputs(cell, records, carry, share, &kind);
  const bool arith = kind == 3 || kind == 4;

  int count = 1;
  int shared = 0;
  for (VESK_BWD_INPUT& record : records) {
    if (record.state != MUTABLE) continue;
    classify(record, cell, shared);
    if (record.m_cannot_absorb && (!inverted || (arith && feeds_other_luts(record.m_terminal)))) {
      record.state = FIXED;
      record.m_cannot_absorb = false;
    } else {
      count *= 2;
    }
  }

  // The assignment with the fewest inversions left to inverter LUTs.
  const uint64_t mask = CUT_LCELL_UTIL::get_lutmask(cell);
  const VESK_RTM_POWER_UP wanted = output_high ? VESK_RTM_POWER_UP::HIGH : VESK_RTM_POWER_UP::LOW;
  VESK_BWD_INPUT best[INPUTS];
  std::copy(records, records + INPUTS, best);
  int best_cost = -1, best_carry = 3, best_share = 3;
  for (int j = 0; j < count; ++j) {
    int k = 0, cost = 0;
    for (VESK_BWD_INPUT& record : records) {
      if (!record.m_driver || record.state == FIXED) continue;
      record.state = (j >> k++) & 1;
      if (record.state == VESK_BWD_INPUT::VCC && record.m_cannot_absorb) ++cost;
    }
    if (best_cost != -1 && cost >= best_cost) continue;
    int c = carry ? *carry : 3, s = share ? *share : 3;
    if (vesk_rtm_eval_power_up(*m_device, kind, mask, records, &c, &s) != wanted) continue;
    if (shared > 1 && splits_a_driver(records)) continue;
    std::copy(records, records + INPUTS, best);
    best_cost = cost;
    best_carry = c;
    best_share = s;
    if (cost == 0) break;
  }
  if (best_cost == -1) return false;
  if (carry) *carry = best_carry;
  if (share) *share = best_share;

  if (m_device->family() == DEV_FAMILY_SOLBRIGHT) {
    for (const VESK_BWD_INPUT& record : best) {
      if (record.state != VESK_BWD_INPUT::VCC || record.m_cannot_absorb || !record.m_other_loads) continue;
      if (loads_drive_something(record.m_driver)) continue;
      vesk_print_rtm_message(m_settings.m_msg_level, "BwdFailed[%8d]: comb_out drives a lut with 0 fanout.",
                             static_cast<int>(cell->get_id()));
      return false;
    }
  }

  // Apply it.
  VESK_AMU* amu = VESK_AMU::Get();
  SINGLE_INPUT_LUTS single_input;
  unsigned long long new_mask = mask;
  int restructures = 0;
  for (const VESK_BWD_INPUT& record : best) {
    if (record.state != VESK_BWD_INPUT::VCC) continue;
    bool restructure = false;
    if (!m_device->absorb_iterm_inversion(record.m_terminal, &restructure, &new_mask)) return false;
    if (restructure) ++restructures;
    if (record.m_cannot_absorb) {
      inverted->insert(record.m_terminal);
    } else {
      CDB_ATOM_NODE* driver = record.m_driver->get_my_node();
      amu->set_lutmask(driver, ~CUT_LCELL_UTIL::get_lutmask(driver));
      if (m_hint_mgr && m_hint_mgr->is_on())
        m_hint_mgr->make_pending_hint_inversion(driver->get_instance_name()->get_hpath_to_root());
      note_single_input(single_input, driver);
    }
    if (!record.m_other_loads) continue;
    const std::vector<CDB_ATOM_ITERM*> loads(record.m_driver->begin_iterm_fanout(), record.m_driver->end_iterm_fanout());
    for (CDB_ATOM_ITERM* load : loads) {
      if (vesk_rtm_can_invert_pin(load)) {
        vesk_rtm_invert_pin(load);
      } else if (load->get_my_node() != cell) {
        if (!vesk_rtm_absorb_into_load(*m_device, load, state, nullptr)) return false;
        note_single_input(single_input, load->get_my_node());
      }
    }
  }
  if (restructures % 2 == 1) {
    m_device->swap_extended_lut_inputs(cell, inverted);
    state->m_changed_luts.push_back(cell);
  }
  if (new_mask != mask) amu->set_lutmask(cell, new_mask);
  if (arith) vesk_rtm_forget_unused_carry(cell, carry, share);
  VESK_ASSERT(single_input.find(cell) == single_input.end());
  vesk_rtm_remove_buffers(std::vector<CDB_ATOM_NODE*>(single_input.begin(), single_input.end()));
  return true;
}
