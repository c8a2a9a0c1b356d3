/*
 * Removes a bypassed register by handing its loads to its data source. create_driver filters
 * registers: removable, with a plain or local data input, and modifiable for retiming. generate
 * then gives one solution per driver, carrying the engine's WNS map. implement takes a checkpoint
 * and the stable form of the moved loads, makes the change, runs VCM, and judges setup by WNS cost
 * and hold by the changed flops. On a first failure it reroutes the moved connections once and
 * judges again; otherwise it returns to the checkpoint.
 */
#include "postroute/vesk_bypass_remove.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "amm/amm_atom_mod_ops.h"
#include "apply/vesk_apply.h"
#include "apply/vesk_apply_post_route.h"
#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_atom_oterm.h"
#include "cfg/cfg.h"
#include "design/vesk_node_kind.h"
#include "dev/dev_family.h"
#include "h/vesk_amu.h"
#include "h/vesk_design.h"
#include "modify/vesk_vcm_status.h"
#include "msg/msg.h"
#include "redb/cdb_re_routing.h"
#include "sta/sta.h"
#include "timing/vesk_tdb_api.h"
#include "util/vesk_message.h"
#include "vcm/vcm_util.h"

namespace {

// The limit handed to reroute_iterms in the single rescue reroute.
constexpr int REROUTE_LIMIT = 60;

// True only for a data input with no global type or a local one; any other global kind makes
// create_driver refuse the register.
bool plain_or_local(const CDB_ATOM_ITERM* data) {
  const int kind = data->get_global_type();
  return kind == CDB_ATOM_ITERM_GLOBAL_NONE || kind == CDB_ATOM_ITERM_GLOBAL_LOCAL;
}

// Without a changed-flop map nothing is checked, so 0 is returned and the caller, which rejects
// only below 0, treats hold as met.
int hold_of(VESK_TDB_API* tdb, const VESK_FLOP_MAP* flops) {
  return flops ? tdb->get_worst_hold_slack_of_flops(*flops, true, 0) : 0;
}

}  // namespace

// Besides being bypassed, the register may have a driven input only on its data and clock ports; a
// source on any other port refuses it.
bool vesk_is_removable_bypassed_ff(const CDB_ATOM_NODE* atom) {
  if (!vesk_is_bypassed_ff(atom)) return false;
  for (const CDB_ATOM_ITERM* iterm : atom->iterms()) {
    const int type = iterm->get_port_type();
    if (type != DB_DATA_IN && type != DB_CLOCK && iterm->get_source()) return false;
  }
  return true;
}

VESK_APPLY_DRIVER* VESK_BYPASS_REMOVE::create_driver(VESK_APPLY* engine, CDB_ATOM_OTERM* oterm, CDB_ATOM_ITERM* iterm) {
  CDB_ATOM_NODE* reg = oterm->get_my_node();
  // A register whose critical connection loops back into itself is not handled.
  if (iterm && iterm->get_my_node() == reg) return nullptr;
  if (!vesk_is_removable_bypassed_ff(reg)) return nullptr;
  const CDB_ATOM_ITERM* data = reg->get_input_term_by_type(DB_DATA_IN);
  if (!data || !plain_or_local(data)) return nullptr;
  VESK_MOD_CHECK request;
  request.op = AMM_OP_RETIME;
  request.check_slm = true;
  request.strict_timing_dont_touch = true;
  // Retiming rules, SLM and strict timing don't-touch are all checked before a driver is created.
  if (VESK_DESIGN::Get()->cannot_modify_node(reg, request)) return nullptr;
  return VESK_SOLN_GENERATOR::create_driver(engine, oterm, iterm);
}

void VESK_BYPASS_REMOVE::generate(VESK_APPLY* engine, VESK_APPLY_DRIVER*, std::vector<VESK_APPLY_SOLN*>& out) {
  out.push_back(new VESK_BYPASS_REMOVE_SOLN(m_msg_level, &engine->m_wns_map));
}

// m_improved_here needs the option on and DEV_FAMILY_VARNEL; implement later uses it to decide
// whether the disconnect flag is cleared for unrouted data.
VESK_BYPASS_REMOVE_SOLN::VESK_BYPASS_REMOVE_SOLN(int msg_level, VESK_WNS_MAP* wns_map)
    : m_msg_level(msg_level),
      m_wns_map(wns_map),
      m_improved(cfg_is_on("vesk_improved_bypass_removal", true)),
      m_improved_here(m_improved && VESK_DESIGN::Get()->get_family() == DEV_FAMILY_VARNEL) {}

void VESK_BYPASS_REMOVE_SOLN::report(const char* what, unsigned id) const {
  if (vesk_debug_msg_enabled(m_msg_level)) vesk_print_message(m_msg_level, what, static_cast<int>(id));
}

bool VESK_BYPASS_REMOVE_SOLN::implement() {
  VESK_DESIGN* design = VESK_DESIGN::Get();
  VESK_AMU* amu = VESK_AMU::Get();
  VESK_TDB_API* tdb = design->m_tdb_api.get();
  CDB_ATOM_NODE* reg = m_oterm->get_my_node();
  const unsigned id = reg->get_id();
  CDB_ATOM_ITERM* data = reg->get_input_term_by_type(DB_DATA_IN);
  // Local traversal gives the data source at this hierarchy level; with no source there is nothing
  // to hand the loads to.
  CDB_ATOM_OTERM* source = data ? data->get_source(CDB_TRAVERSE::LOCAL) : nullptr;
  if (!source) return false;
  // The register passes its data input's inversion on: its loads cannot
  // take the plain source.
  if (data->is_inverted()) {
    report("BypassRefused[%8d]: data input inverted", id);
    return false;
  }
  CDB_ATOM_OTERM* q = reg->get_output_term_by_type(DB_REG_OUT);

  std::vector<CDB_ATOM_ITERM*> moved;
  if (q)
    for (CDB_ATOM_ITERM* load : q->fanout(CDB_TRAVERSE::LOCAL)) moved.push_back(load);
  // A sink index of -1 is taken as the data connection having no route.
  const bool unrouted = design->get_routing()->get_sink_index(data) == -1;
  // With routed data and the improved mode, the critical load and those sharing its LAB line
  // replace the full fanout list, so the register may survive to drive the rest.
  if (!unrouted && m_improved) {
    moved = design->get_shared_lab_line_iterms(m_iterm);
    moved.push_back(m_iterm);
  }
  // A hierarchical source is not connected to loads on vimo registers, and this refusal comes
  // before anything is changed.
  if (cdb_is_hierarchical(source->get_my_node()) &&
      std::any_of(moved.begin(), moved.end(),
                  [design](const CDB_ATOM_ITERM* t) { return design->is_vimo_reg(t->get_my_node()); }))
    return false;

  VESK_FLOP_TRACKING_SCOPE tracking(tdb);
  tdb->reset_changed_flops();
  // Pending VCM changes at this point are reported as an internal error, not cleared.
  if (tdb->has_vcm_pending_changes())
    MSG_INTERNAL_ERROR::report("!m_tdb_api->has_vcm_pending_changes()", "VESK", __FILE__, __LINE__);
  // Checkpoint, slack and stable pins are all taken before any edit: the checkpoint is for
  // rollback, the slack is the reroute target, and the stable pins let the moved loads be looked
  // up again afterwards.
  const uint64_t checkpoint = amu->get_vcm_checkpoint();
  const int slack = tdb->get_iterm_worst_slack(m_iterm);
  const std::vector<CDB_ATOM_LOGICAL_PORT> stable = VCM_UTIL::get_all_stable_iterms(moved);
  // The disconnect flag is cleared only in the improved family mode with unrouted data.
  VESK_DISCONNECT_FLAG_SCOPE disconnect(!(m_improved_here && unrouted));

  if (!moved.empty()) amu->change_iterms_source(moved, source);
  // The register is deleted only once its Q output has no local fanout left.
  if (q && !q->has_fanout(CDB_TRAVERSE::LOCAL)) amu->delete_atom(reg);
  const VCM_RESULT result = amu->implement_vcm_changes(nullptr);
  bool ok = false;
  if (result.status != VCM_STATUS_SUCCESS) {
    if (vesk_debug_msg_enabled(m_msg_level))
      vesk_print_message(m_msg_level, "BypassFailed[%8d]: VCM Failed (%s)", static_cast<int>(id),
                         vesk_vcm_status_text(result.status));
  } else {
    const int base_cost = vesk_get_wns_cost(*m_wns_map);
    VESK_WNS_MAP map;
    tdb->commit_changes();
    tdb->get_wns_map(map);
    // A cost below the engine's map fails setup, so an equal cost passes; hold then fails on any
    // negative slack among the changed flops.
    if (vesk_get_wns_cost(map) < base_cost)
      report("BypassAttempt[%8d]: Setup degraded", id);
    else if (hold_of(tdb, sta_incr_get_changed_flops()) < 0)
      report("BypassAttempt[%8d]: Hold degraded", id);
    else
      ok = true;
    if (!ok) {
      // One rescue: the moved connections rerouted under fresh budgets.
      std::vector<CDB_ATOM_ITERM*> again = VCM_UTIL::get_iterms_from_stable_iterms(stable);
      // Stable pins that no longer resolve come back null and are dropped before the reroute.
      again.erase(std::remove(again.begin(), again.end(), nullptr), again.end());
      if (amu->reroute_iterms(slack, again, REROUTE_LIMIT)) {
        tdb->commit_changes();
        tdb->get_wns_map(map);
        // Setup is tested against the same baseline as before; the hold test that follows uses the
        // timing API's own changed-flop set instead of the incremental STA one.
        if (vesk_get_wns_cost(map) < base_cost)
          report("BypassFailed[%8d]: Setup degraded", id);
        else if (hold_of(tdb, tdb->get_changed_flops(false)) < 0)
          report("BypassFailed[%8d]: Hold degraded", id);
        else
          ok = true;
      }
    }
  }
  // A VCM failure, failed checks or a failed reroute all end at the checkpoint.
  if (ok)
    report("BypassSuccess[%8d]", id);
  else
    amu->return_to_vcm_checkpoint(checkpoint);
  // Resetting again keeps this solution's changed flops from counting against the next one.
  tdb->reset_changed_flops();
  return ok;
}
