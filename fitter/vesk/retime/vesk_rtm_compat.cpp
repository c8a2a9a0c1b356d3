// Whether two registers can become one after a move, and whether a LUT and a
// register may share a place.
#include "cdb/cdb_atom_node.h"
#include "cga/cga.h"
#include "h/vesk_design.h"
#include "retime/vesk_rtm_flop.h"
#include "retime/vesk_rtm_pins.h"
#include "retime/vesk_rtm_state.h"
#include "tdb/tdb_netlist.h"
#include "tdc/tdc_accessories.h"
#include "timing/vesk_tdb_api.h"
#include "util/vesk_message.h"

namespace {
// The clocking check compares the two registers' timing nodes.
bool same_register_clocking(const CDB_ATOM_OTERM* a, const CDB_ATOM_OTERM* b) {
  const TDB_NETLIST* tdb = VESK_DESIGN::Get()->m_tdb_api->m_tdb_netlist;
  return tdc_get_accessories()->are_registers_compatible(tdb->get_tdb_node_from_oterm(a),
                                                         tdb->get_tdb_node_from_oterm(b));
}
}  // namespace

// False when the clocking or the location box differs, and *mask is not written then. Otherwise,
// each differing pin sets bit (1 << pin). Example: pins 0 and 2 differing give 5.
bool VESK_RTM_FLOP::pin_mismatch(const VESK_RTM_FLOP& other, bool ignore_data, bool check_location,
                                 int* mask) const {
  // Both registers must be valid and unmodified.
  VESK_ASSERT(m_is_valid && other.m_is_valid);
  VESK_ASSERT(!m_is_modified && !other.m_is_modified);
  if (!same_register_clocking(m_output, other.m_output)) return false;
  if (check_location && !same_location_constraint(other.m_atom, false)) return false;
  *mask = 0;
  for (int pin = 0; pin < VESK_RTM_PIN::MAX_INPUT_PINS; ++pin)
    if (!vesk_rtm_pins_equal(m_pins[pin], other.m_pins[pin])) *mask |= 1 << pin;
  if (ignore_data) *mask &= ~(1 << VESK_RTM_PIN::DATA);
  return true;
}

bool VESK_RTM_FLOP::is_compatible(const VESK_RTM_FLOP& other, bool ignore_data, bool skip_power_up,
                                  bool* fixable, int* mismatch, bool check_location) const {
  if (fixable) *fixable = false;
  if (mismatch) *mismatch = 0;
  int mask = 0;
  if (!pin_mismatch(other, ignore_data, check_location, &mask)) return false;
  // Compatible only when no pin differs and the two registers agree on power-up don't-care, unless
  // skip_power_up is set.
  if (mask == 0 && (skip_power_up || vesk_rtm_power_up_dont_care(m_atom) == vesk_rtm_power_up_dont_care(other.m_atom)))
    return true;
  // A demux can stand in for differing controls, never for the clock or the
  // asynchronous clear, and not for a power-up difference alone.
  if (fixable && mask != 0 && (mask & VESK_RTM_NEVER_FIXABLE) == 0) {
    *fixable = true;
    if (mismatch) *mismatch = mask;
  }
  return false;
}

bool VESK_RTM_FLOP::is_compatible_atom(CDB_ATOM_NODE* ff, bool ignore_data, bool skip_power_up,
                                       bool check_location) const {
  VESK_ASSERT(m_is_valid && ff->is_ff());
  // A don't-touch register never merges. A register whose pins can't be collected fails too.
  if (vesk_rtm_is_dont_touch_flop(ff, false, nullptr)) return false;
  if (check_location && !same_location_constraint(ff, false)) return false;
  CDB_ATOM_ITERM* pins[VESK_RTM_PIN::MAX_INPUT_PINS];
  if (!vesk_rtm_collect_pins(ff, pins, m_is_skew_opt)) return false;
  for (int pin = 0; pin < VESK_RTM_PIN::MAX_INPUT_PINS; ++pin) {
    if (ignore_data && pin == VESK_RTM_PIN::DATA) continue;
    // An unconnected pin of this register is compared as null against the other register's pin.
    const CDB_ATOM_ITERM* mine = vesk_rtm_pin_connected(m_pins[pin]) ? m_pins[pin] : nullptr;
    if (!vesk_rtm_pins_equal(mine, pins[pin])) return false;
  }
  return skip_power_up || vesk_rtm_power_up_dont_care(m_atom) == vesk_rtm_power_up_dont_care(ff);
}

bool VESK_RTM_FLOP::same_location_constraint(CDB_ATOM_NODE* other, bool other_is_lut) const {
  if (other_is_lut) VESK_ASSERT(other->is_lcell_comb());
  const VESK_DESIGN* design = VESK_DESIGN::Get();
  int x1 = -1, y1 = -1, x2 = -1, y2 = -1;
  int ox1 = -1, oy1 = -1, ox2 = -1, oy2 = -1;
  const bool constrained = design->get_location_constraint_box(m_atom, x1, y1, x2, y2);
  const bool other_constrained = design->get_location_constraint_box(other, ox1, oy1, ox2, oy2);
  // Two unconstrained atoms always fit. Otherwise both must have the same constraint box, except
  // in the LUT case below.
  if (!constrained && !other_constrained) return true;
  if (other_is_lut && !other_constrained) {
    // A LUT without a location yet (an inverter LUT a move made before
    // placement) counts as inside, as a new register does.
    int x = 0, y = 0;
    if (!other->get_eplace_location(x, y)) return true;
    // A placed LUT must lie inside this register's box. This register is constrained here, because
    // the earlier return covers the case where neither atom is.
    return x >= x1 && x <= x2 && y >= y1 && y <= y2;
  }
  return constrained && other_constrained && x1 == ox1 && y1 == oy1 && x2 == ox2 && y2 == oy2;
}
