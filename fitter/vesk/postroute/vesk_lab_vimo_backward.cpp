/*
 * Builds the reroute budget for the LAB ViMo backward reschedule and applies it.
 * vesk_lab_vimo_budget derives the budget from the connection's present delays. implement first
 * checks that every register sharing the sink's LAB input port can merge. Within one change it
 * then unplaces the sink register, queues its loads for reroute, moves each shared register's
 * loads onto the sink's output and deletes that register. Finally it implements and checks,
 * updating the clock-cycle count only when the change is kept.
 */
#include "postroute/vesk_lab_vimo_backward.h"

#include <algorithm>
#include <climits>

#include "apply/vesk_apply.h"
#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_atom_oterm.h"
#include "dev/dev_element.h"
#include "h/vesk_amu.h"
#include "h/vesk_design.h"
#include "irtm/vesk_reschedulable.h"
#include "irtm/vesk_vimo_scheduling.h"
#include "sta/sta.h"
#include "tdb/tdb_netlist.h"
#include "timing/vesk_tdb_api.h"
#include "timing/vesk_tdb_budget.h"
#include "util/vesk_message.h"
#include "vcm/vcm.h"
#include "vcm/vcm_types.h"

// For example, a last segment with lower 500 and upper 900 and hold 400 becomes lower 200 and
// upper 800, and a segment built from 0 and 250 is appended. With hold 200, max(150, 50) gives
// 150.
std::vector<ORVIK::DELAY_BUDGET> vesk_lab_vimo_budget(const std::vector<ORVIK::DELAY_BUDGET>& current, int hold) {
  std::vector<ORVIK::DELAY_BUDGET> budget = current;
  if (budget.empty()) return budget;
  budget.back().lower = vesk_saturate_int(int64_t{budget.back().lower} - 300);
  budget.back().upper = vesk_saturate_int(int64_t{budget.back().upper} - 100);
  budget.push_back(ORVIK::DELAY_BUDGET{0, std::max(150, vesk_saturate_int(int64_t{hold} - 150))});
  return budget;
}

bool VESK_REROUTE_AND_RESCHEDULE_LAB_VIMO_BACKWARD_SOLN::implement() {
  VESK_DESIGN* design = VESK_DESIGN::Get();
  VESK_AMU* amu = VESK_AMU::Get();
  VESK_TDB_API* tdb = design->m_tdb_api.get();
  CDB_ATOM_NODE* sink = m_iterm->get_my_node();
  CDB_ATOM_OTERM* q = sink->get_output_term_by_type(DB_REG_OUT);
  // Without a register output there are no loads to reroute, so the solution refuses before any
  // edit.
  if (!q) return false;
  // Empty on this host: a LAB-level slot register takes its data from a LAB
  // line, not from a LAB input port, so no other register shares its port.
  const std::vector<CDB_ATOM_ITERM*> shared = design->get_shared_tlp_iterms(m_iterm);
  // Every shared register is checked before begin_change, so a refusal edits nothing.
  for (CDB_ATOM_ITERM* other : shared) {
    const CDB_ATOM_NODE* reg = other->get_my_node();
    if (!design->is_vimo_reg(reg) || !vesk_is_reschedulable_ff_input(other) ||
        !vesk_same_port_source(sink, reg, DB_CLOCK) || !vesk_same_power_up(sink, reg) ||
        other->is_inverted() != m_iterm->is_inverted() || !reg->get_output_term_by_type(DB_REG_OUT)) {
      vesk_print_message(m_msg_level, "%s : %s on the LAB input port cannot merge", name(),
                         reg->get_string_hpath().c_str());
      return false;
    }
  }
  const bool ccycle = design->m_ccycle_report;
  const int domain = ccycle ? tdb->get_flop_domain_index(sink) : -1;
  int count = ccycle ? design->get_keyed_atom_value(sink, domain) : 0;
  VCM* vcm = amu->m_vcm.get();
  VCM_BUDGET_TABLE current;
  std::vector<ORVIK::DELAY_BUDGET> budget;
  // Without present delays the budget stays empty, and give_budget then adds nothing.
  if (vcm->get_current_delays_for_connection(m_iterm, current)) {
    const auto own = current.find(m_iterm);
    TDB_NODE* node = tdb->m_tdb_netlist->get_tdb_node_from_oterm(q);
    // Hold slack is read at the register output's node. With no node it is INT_MAX, so the
    // appended segment gets INT_MAX − 150.
    const int hold = node ? sta_get_node_worst_hold_slack(node, false) : INT_MAX;
    if (own != current.end()) budget = vesk_lab_vimo_budget(own->second, hold);
  }
  VCM_IMPLEMENT_ARGS request;
  const auto give_budget = [&](CDB_ATOM_ITERM* load) {
    // A load already in the table keeps its first budget.
    if (!budget.empty() && request.budgets.find(load) == request.budgets.end()) request.budgets[load] = budget;
  };
  begin_change(nullptr, true);
  // Clearing the location lets the change manager place the register anew.
  amu->set_gid(sink, DEV_ILLEGAL_GLOBAL_ID, true);
  std::vector<CDB_ATOM_ITERM*> loads;
  // The loads are collected first, then rerouted one per pending window.
  for (CDB_ATOM_ITERM* load : q->fanout(CDB_TRAVERSE::LOCAL)) loads.push_back(load);
  for (CDB_ATOM_ITERM* load : loads) {
    amu->open_pending_window();
    vcm->reroute(load, false);
    give_budget(load);
  }
  for (CDB_ATOM_ITERM* other : shared) {
    CDB_ATOM_NODE* reg = other->get_my_node();
    if (ccycle) count = std::max(count, design->get_keyed_atom_value(reg, domain));
    std::vector<CDB_ATOM_ITERM*> moved;
    // The merged register's loads are collected before its input is disconnected. They are then
    // moved onto q and budgeted like the sink's own loads.
    for (CDB_ATOM_ITERM* load : reg->get_output_term_by_type(DB_REG_OUT)->fanout(CDB_TRAVERSE::LOCAL))
      moved.push_back(load);
    amu->diconnect_iterm_vcm(other);
    for (CDB_ATOM_ITERM* load : moved) {
      vesk_move_load(load, q);
      give_budget(load);
    }
    // The register is deleted only after its input was disconnected and all its loads moved onto
    // q.
    amu->delete_atom(reg);
  }
  const bool kept = implement_and_check(nullptr, &request, nullptr, nullptr);
  if (kept && ccycle) design->update_ccycle_count(sink, domain, count, false);
  return kept;
}
