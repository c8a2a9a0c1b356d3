/*
 * Decides whether a register may be moved along its routed net by the reschedule passes. It
 * combines the design's modification rules, whether the register sits on an in-routing or
 * LAB-level slot, its bypass state and its set of connected inputs. vesk_reschedule_may_modify is
 * the common gate; the output and input tests add their own checks on top, and clock_and_data sets
 * which connected inputs are accepted.
 */
#include "irtm/vesk_reschedulable.h"

#include <cstdint>

#include "amm/amm_atom_mod_ops.h"
#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_atom_oterm.h"
#include "design/vesk_node_kind.h"
#include "dev/dev_family.h"
#include "dev/dmgr_utility.h"
#include "dev/vimo_util.h"
#include "h/vesk_amu.h"
#include "h/vesk_design.h"
#include "redb/cdb_re_routing.h"

namespace {
// Clock and data connected, and no other connected input (a clock enable and
// a synchronous clear tolerated when asked).
bool clock_and_data(const CDB_ATOM_NODE* reg, bool enable_and_clear) {
  bool clock = false, data = false;
  for (const CDB_ATOM_ITERM* iterm : reg->iterms()) {
    // Unconnected inputs never refuse; one connected input of any other kind returns false at
    // once.
    if (!iterm->is_connected()) continue;
    const int type = iterm->get_port_type();
    if (type == DB_CLOCK)
      clock = true;
    else if (type == DB_DATA_IN)
      data = true;
    else if (!enable_and_clear || (type != DB_ENA && type != DB_SCLR))
      return false;
  }
  // Both must be present. For example, a register with clock, data and enable passes only when
  // enable_and_clear is true.
  return clock && data;
}
}  // namespace

bool vesk_reschedule_may_modify(CDB_ATOM_NODE* atom, bool only_rule_37) {
  if (!atom->is_modifiable()) return false;
  // Every bit except 37 is set; used as the ignored-flags mask, the check stops only on rule 37.
  // It is static so the pointer stays valid after the call.
  static const uint64_t all_but_37 = ~(uint64_t{1} << 37);
  VESK_MOD_CHECK check;
  check.op = AMM_OP_LUT_REWRITE;
  if (only_rule_37) check.ignored_drc_flags = &all_but_37;
  return !VESK_DESIGN::Get()->cannot_modify_node(atom, check);
}

bool vesk_is_reschedulable_ff_output(const CDB_ATOM_OTERM* oterm, bool reject_vimo) {
  CDB_ATOM_NODE* reg = oterm->get_my_node();
  const VESK_DESIGN* design = VESK_DESIGN::Get();
  if (!reg->is_ff() || !vesk_reschedule_may_modify(reg, false)) return false;
  const bool vimo = design->is_vimo_reg(reg);
  // A register on a LAB-level slot is refused here whatever reject_vimo says.
  if (vimo && (reject_vimo || VIMO::UTIL(DMGR_UTILITY::get_current_device())
                                  .is_lab_vimo(reg->get_location_index(), design->m_place_info)))
    return false;
  if (oterm->get_port_type() != DB_REG_OUT) return false;
  // The bypass check applies to ALM registers only; in-routing registers skip it.
  if (!vimo && vesk_is_bypassed_ff(reg)) return false;
  return clock_and_data(reg, true);
}

bool vesk_is_reschedulable_ff_input(const CDB_ATOM_ITERM* iterm) {
  const VESK_DESIGN* design = VESK_DESIGN::Get();
  const CDB_RE_ROUTING* routing = VESK_AMU::Get()->m_routing;
  // Only inputs the routing database lists as sinks qualify; with no routing, none do.
  if (!routing || routing->get_sink_index(iterm) == -1) return false;
  CDB_ATOM_NODE* reg = iterm->get_my_node();
  if (!reg->is_ff() || !vesk_reschedule_may_modify(reg, false)) return false;
  if (iterm->get_port_type() != DB_DATA_IN) return false;
  const bool vimo = design->is_vimo_reg(reg);
  if (!vimo && vesk_is_bypassed_ff(reg)) return false;
  if (!vesk_is_simple_ff(reg)) return false;
  const CDB_ATOM_OTERM* q = reg->get_output_term_by_type(DB_REG_OUT);
  if (!q || !q->has_fanout()) return false;
  // The LUT-RAM refusal applies only to this device family, whereas is_retimable_ff refuses it on
  // every family.
  if (design->get_family() == DEV_FAMILY_VARNEL && q->has_fanout_exactly(1)) {
    const CDB_ATOM_ITERM* load = q->get_first_fanout();
    if (load->get_port_type() == DB_RAM_DATA_IN && load->get_my_node()->is_lutram()) return false;
  }
  return true;
}

bool vesk_is_simple_ff(const CDB_ATOM_NODE* reg) { return clock_and_data(reg, false); }

bool vesk_same_port_source(const CDB_ATOM_NODE* a, const CDB_ATOM_NODE* b, int port_type) {
  const CDB_ATOM_ITERM* first = a->get_input_term_by_type(port_type);
  const CDB_ATOM_ITERM* second = b->get_input_term_by_type(port_type);
  const CDB_ATOM_OTERM* first_source = first ? first->get_source() : nullptr;
  const CDB_ATOM_OTERM* second_source = second ? second->get_source() : nullptr;
  if (first_source != second_source) return false;
  // Two unconnected inputs, or two atoms both lacking the port, count as having the same source.
  if (!first_source) return true;
  return first->is_global() == second->is_global() && first->is_inverted() == second->is_inverted();
}
