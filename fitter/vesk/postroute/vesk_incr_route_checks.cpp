/*
 * Decides, for one critical driver-to-sink connection, whether the incr_route generator may offer
 * the late-input rewrite or the change-driver solution. vesk_can_resyn_and_reroute filters on LUT
 * kinds, modification limits, netlist boundaries and the partner location.
 * vesk_find_equivalent_drivers walks the loads of one input source of the driver atom and keeps
 * those that vesk_same_inputs matches and whose mask or register settings agree. The helpers in
 * the anonymous namespace compare whole atoms and single inputs, and nothing here edits the
 * netlist.
 */
#include "postroute/vesk_incr_route_checks.h"

#include <set>

#include "amm/amm_atom_mod_ops.h"
#include "apply/vesk_apply_driver.h"
#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_atom_oterm.h"
#include "cdb/cdb_lutmask.h"
#include "design/vesk_node_kind.h"
#include "h/vesk_amu.h"
#include "h/vesk_design.h"
#include "h/vesk_incr_route.h"
#include "sta/sta.h"
#include "timing/vesk_tdb_api.h"
#include "util/vesk_message.h"

namespace {
// Combinational, neither arithmetic nor extended.
bool is_plain_lut(const CDB_ATOM_NODE* atom) {
  return atom->is_lcell_comb() && !vesk_is_arith_lcell(atom) && !vesk_is_extended_lut(atom);
}

bool is_plain_constant(const CDB_ATOM_ITERM* iterm) { return iterm->is_vcc_or_gnd() && !iterm->is_inverted(); }

// Two inputs match when their connection, inversion and global flags agree and they share one
// flattened source. When a has no source, b must lack one too, and both must be plain constants or
// both not.
bool same_input(const CDB_ATOM_ITERM* a, const CDB_ATOM_ITERM* b) {
  if (a->is_connected() != b->is_connected() || a->is_inverted() != b->is_inverted() ||
      a->is_global() != b->is_global())
    return false;
  const CDB_ATOM_OTERM* source = a->get_source(CDB_TRAVERSE::FLATTEN);
  if (source) return b->get_source(CDB_TRAVERSE::FLATTEN) == source;
  return !b->get_source(CDB_TRAVERSE::FLATTEN) && is_plain_constant(a) == is_plain_constant(b);
}
}  // namespace

bool vesk_crosses_netlist(const CDB_ATOM_NODE* driver, const CDB_ATOM_ITERM* sink) {
  const CDB_ATOM_OTERM* source = sink->get_source(CDB_TRAVERSE::FLATTEN);
  // A sink without a source has no connection to keep in one netlist.
  if (!source) return true;
  const CDB_ATOM_NETLIST* netlist = driver->get_parent_netlist();
  return netlist != sink->get_my_node()->get_parent_netlist() || netlist != source->get_my_node()->get_parent_netlist();
}

bool vesk_can_resyn_and_reroute(const VESK_APPLY_DRIVER* driver, bool& dup_only) {
  dup_only = false;
  CDB_ATOM_NODE* d = driver->m_driver_oterm->get_my_node();
  if (!is_plain_lut(d)) return false;
  const int fanouts = driver->m_driver_oterm->count_flatten_fanouts();
  // A sink that is not a plain LUT leaves only the duplicate path. That path is refused outright
  // when the driver has a single fanout.
  if (!is_plain_lut(driver->m_sink_iterm->get_my_node())) {
    if (fanouts == 1) return false;
    dup_only = true;
  }
  // The driver must accept AMM_OP_DUPLICATE under the Vimo, bypass and strict timing don't-touch
  // checks as well, since the rewrite may copy it.
  VESK_MOD_CHECK check;
  check.op = AMM_OP_DUPLICATE;
  check.check_slm = true;
  check.check_vimo = true;
  check.check_bypassed = true;
  check.strict_timing_dont_touch = true;
  if (VESK_DESIGN::Get()->cannot_modify_node(d, check)) return false;
  if (vesk_crosses_netlist(d, driver->m_sink_iterm)) return false;
  // With two or more fanouts the driver is copied into its partner location, which must be free. A
  // driver with one fanout skips this test.
  if (fanouts >= 2 && !vesk_lut_partner_location_free(d)) return false;
  if (dup_only) {
    // In dup-only mode at most 5 of the driver's inputs may have a flattened source, so a sixth
    // sourced input rejects it.
    int sourced = 0;
    for (const CDB_ATOM_ITERM* iterm : d->iterms()) sourced += iterm->get_source(CDB_TRAVERSE::FLATTEN) ? 1 : 0;
    if (sourced > 5) return false;
  }
  return true;
}

// Port types collected from a are checked against b in both directions. Only the first input of
// each type (index 0) is compared, and b may have no type outside a's set.
bool vesk_same_inputs(const CDB_ATOM_NODE* a, const CDB_ATOM_NODE* b) {
  if (!((a->is_ff() && b->is_ff()) || (a->is_lcell_comb() && b->is_lcell_comb()))) return false;
  std::set<int> types;
  for (const CDB_ATOM_ITERM* iterm : a->iterms()) {
    const int type = iterm->get_port_type();
    types.insert(type);
    const CDB_ATOM_ITERM* first_a = a->get_input_term_by_type(type, 0);
    const CDB_ATOM_ITERM* first_b = b->get_input_term_by_type(type, 0);
    if (first_a && !first_b) return false;
    if (!first_a && first_b) return false;
    if (first_a && !same_input(first_a, first_b)) return false;
  }
  for (const CDB_ATOM_ITERM* iterm : b->iterms())
    if (!types.count(iterm->get_port_type())) return false;
  return true;
}

bool vesk_find_equivalent_drivers(const VESK_APPLY_DRIVER* driver, std::vector<VESK_CHANGE_DRIVER_CANDIDATE>& out) {
  CDB_ATOM_NODE* d = driver->m_driver_oterm->get_my_node();
  if (!d->is_lcell_comb() && !d->is_ff()) return false;
  const VESK_TDB_API* tdb = VESK_DESIGN::Get()->m_tdb_api.get();
  // The input source shared by the fewest loads bounds the search; a source
  // of one load (the driver) has no other atom to offer.
  CDB_ATOM_OTERM* pivot = nullptr;
  int fewest = 0;
  for (const CDB_ATOM_ITERM* iterm : d->iterms()) {
    TDB_NODE* node = tdb->get_iterm_node(iterm);
    // Clock-network inputs are skipped, so a shared clock never becomes the pivot.
    if (node && sta_is_node_in_clock_network(node)) continue;
    CDB_ATOM_OTERM* source = iterm->get_source();
    if (!source) continue;
    const int count = source->get_number_of_local_fanouts(false);
    // Any non-clock source with fewer than two local fanouts rejects the whole search, even if
    // another input could serve as pivot.
    if (count < 2) return false;
    // Ties keep the earlier source; for example, counts 4, 3, 3 pick the second input.
    if (!pivot || count < fewest) {
      pivot = source;
      fewest = count;
    }
  }
  if (!pivot) return false;
  // For a LUT, the mask and its inversion over max_num_inputs are both compared. Registers leave
  // both at zero and never reach the mask test.
  uint64_t mask = 0, inverse = 0;
  if (d->is_lcell_comb()) {
    mask = vesk_get_lutmask(d);
    inverse = CDB_LUTMASK(CDB_LUTMASK::max_num_inputs, mask).invert().get_value();
  }
  // Remembered so that the result reports only candidates added by this call, not entries already
  // in out.
  const size_t found_before = out.size();
  // Walks the pivot's flattened fanouts, so every candidate shares at least that source with the
  // driver.
  for (const CDB_ATOM_ITERM* load = pivot->get_first_fanout(); load;
       load = load->get_next_fanout(CDB_TRAVERSE::FLATTEN)) {
    CDB_ATOM_NODE* c = load->get_my_node();
    if (c == d || !vesk_same_inputs(d, c)) continue;
    if (d->is_ff()) {
      // A register matches only with the same bypass state and power-up, and it is always an equal
      // candidate.
      if (vesk_is_bypassed_ff(d) == vesk_is_bypassed_ff(c) && vesk_same_power_up(d, c)) out.push_back({c, true});
      continue;
    }
    if (!d->is_lcell_comb()) MSG_INTERNAL_ERROR::report("src_atom->is_lcell_comb()", "VESK", __FILE__, __LINE__);
    const uint64_t other = vesk_get_lutmask(c);
    // An inverse match is kept only when the sink's inversion may be changed; otherwise that atom
    // is dropped.
    if (other == mask)
      out.push_back({c, true});
    else if (other == inverse && VESK_AMU::Get()->can_invert_iterm(driver->m_sink_iterm))
      out.push_back({c, false});
  }
  return out.size() > found_before;
}
