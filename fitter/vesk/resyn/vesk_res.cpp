/*
 * Gates which LUT drivers the resynthesis may rewrite and runs it for each driver that passes. For
 * a candidate, the engine expands the node, divides it, prices the resulting cover by area and
 * margin, and the apply engine gets one solution when accepts agrees. Options come from
 * configuration, and construction requires a supported device family.
 */
#include "resyn/vesk_res.h"

#include "apply/vesk_apply.h"
#include "cdb/cdb_atom_node.h"
#include "cfg/cfg.h"
#include "design/vesk_node_kind.h"
#include "dev/dev_family.h"
#include "h/vesk_design.h"
#include "place/lab_manager.h"
#include "resyn/vesk_divisor.h"
#include "resyn/vesk_soln.h"
#include "resyn/vesk_vars.h"
#include "timing/vesk_tdb_api.h"
#include "util/vesk_message.h"

namespace {
// These values stand until vesk_read_resyn_options runs: resynthesis is on and one-register
// feedback is skipped.
bool s_skip_resyn = false;
bool s_skip_qfbk = true;
// The atom-modification operation of a LUT rewrite with its ALM.
constexpr int OP_ALM_REWRITE = 42;
}  // namespace

int VESK_RES::s_res_count = 0;

void vesk_read_resyn_options() {
  s_skip_resyn = cfg_is_on("vesk_skip_resyn", false);
  s_skip_qfbk = cfg_is_on("vesk_resyn_skip_qfbk", true);
  vesk_read_resyn_soln_options();
}

// True when an input is driven by an FF that has an input driven by this node, so a loop runs
// through one register. Inputs driven by anything other than an FF are ignored.
bool vesk_has_qfbk(const CDB_ATOM_NODE* node) {
  for (const CDB_ATOM_ITERM* iterm : node->iterms()) {
    const CDB_ATOM_OTERM* source = iterm->get_source();
    const CDB_ATOM_NODE* reg = source ? source->get_my_node() : nullptr;
    if (!reg || !reg->is_ff()) continue;
    for (const CDB_ATOM_ITERM* reg_input : reg->iterms()) {
      const CDB_ATOM_OTERM* back = reg_input->get_source();
      if (back && back->get_my_node() == node) return true;
    }
  }
  return false;
}

// Checks run in order and any failure returns false. The driver must be a modifiable comb LUT with
// a single comb output, not arithmetic, and passing the strict modify check. It must be placed
// unless the strategy is pre-APL BLE, and it must not sit in a clock-driver LAB. Its fanout
// registers must be acceptable, and its packed FF must be modifiable and outside the clock
// network.
bool vesk_resyn_driver_ok(CDB_ATOM_OTERM* oterm, CDB_ATOM_ITERM* sink) {
  if (s_skip_resyn) return false;
  CDB_ATOM_NODE* node = oterm ? oterm->get_my_node() : nullptr;
  VESK_DESIGN* design = VESK_DESIGN::Get();
  if (!node || !node->is_lcell_comb() || !node->is_modifiable() || !design->single_comb_out(node)) return false;
  if (sink) {
    // Only sinks of global type 0 or 3 pass; a null sink is not checked.
    const int global = sink->get_global_type();
    if (global != 0 && global != 3) return false;
  }
  if (vesk_is_arith_lcell(node)) return false;
  VESK_MOD_CHECK check;
  check.op = OP_ALM_REWRITE;
  check.check_slm = check.check_a2c = check.check_vimo = check.check_bypassed = true;
  check.strict_timing_dont_touch = true;
  if (design->cannot_modify_node(node, check)) return false;
  if (design->m_strategy != VESK_PRE_APL_BLE && (node->m_eplace_x < 0 || node->m_eplace_y < 0)) return false;
  if (!design->node_lab_flag(node)) return false;
  if (design->m_lab_mgr) {
    const int lab = design->m_lab_mgr->lab_of_atom(node);
    // A node without a LAB (-1) skips the clock-driver location test.
    if (lab != -1 && design->in_id_set(design->m_clock_driver_locations, lab)) return false;
  }
  if (vesk_fanout_has_vimo_or_marked_reg(node) || vesk_fanout_reg_has_cga_flag(node) ||
      (s_skip_qfbk && vesk_has_qfbk(node)))
    return false;
  CDB_ATOM_ITERM* ff_iterm = nullptr;
  // The packed FF must pass the same modify request as the LUT.
  if (vesk_get_packed_ff(node, &ff_iterm)) {
    CDB_ATOM_NODE* reg = ff_iterm->get_my_node();
    if (design->cannot_modify_node(reg, check) || design->m_tdb_api->is_clock_network_atom(reg)) return false;
  }
  return true;
}

bool VESK_RES::supported_family() {
  switch (VESK_DESIGN::Get()->get_family()) {
    case DEV_FAMILY_GENERIC_8:
    case DEV_FAMILY_BRENLOW20KT:
    case DEV_FAMILY_MORROWDALE:
    case DEV_FAMILY_VARNEL:
    case DEV_FAMILY_SOLBRIGHT:
    case DEV_FAMILY_GENERIC_61:
      return true;
    default:
      return false;
  }
}

// Only the device families listed in supported_family are accepted. The verbosity is copied into
// the engine.
VESK_RES::VESK_RES(int max_area_cost, bool area_mode) : m_resyn(max_area_cost, area_mode) {
  VESK_ASSERT(supported_family());
  m_verbose = cfg_get_int_value("vesk_resyn_verbose", 0);
  m_resyn.m_verbose = m_verbose;
}

// Empty hook called after each priced candidate with its margin and verdict.
void VESK_RES::priced(const VESK_RESYN&, int, bool) {}

void VESK_RES::generate(VESK_APPLY* engine, VESK_APPLY_DRIVER* driver, std::vector<VESK_APPLY_SOLN*>& out) {
  CDB_ATOM_OTERM* oterm = driver->m_driver_oterm;
  if (!vesk_resyn_driver_ok(oterm, driver->m_sink_iterm)) return;
  CDB_ATOM_NODE* node = oterm->get_my_node();
  // Counts, across all instances, the drivers that passed the gate.
  ++s_res_count;
  if (m_verbose)
    vesk_print_message(2, "RES %d: atom_id: %d  %s", s_res_count, node->get_id(),
                       VESK_DESIGN::Get()->get_node_hpath(node).c_str());
  m_resyn.prepare_lut_delays();
  if (m_resyn.is_candidate(node)) {
    VESK_SOLN* soln = nullptr;
    // begin and end bracket each candidate, and end runs whether or not a solution was made.
    m_resyn.begin(node, &engine->m_wns_map);
    if (m_resyn.expand(node) && m_resyn.divide()) {
      const BDD_ZBDD cover = m_resyn.divisor()->cover();
      const int area = m_resyn.area_cost();
      const int margin = m_resyn.new_lut_margin(cover);
      // A solution is built only when accepts approves the area cost and margin against the
      // reference margin.
      const bool accept = accepts(m_resyn.m_area_mode, margin, area, m_resyn.m_ref_margin);
      if (accept) soln = m_resyn.vars()->make_soln(cover, m_resyn.m_expand_nodes, area, margin);
      if (m_verbose)
        vesk_print_message(2, "%s  margin: %+d  new_luts: %d  area_cost: %+d", accept ? "GOOD RESYN" : "BAD RESYN",
                           margin - m_resyn.m_ref_margin, m_resyn.m_new_luts, area);
      priced(m_resyn, margin, accept);
    }
    m_resyn.end();
    if (soln) {
      if (m_verbose) vesk_print_message(2, "GOT RESYN atom_id: %d  margin: %d", node->get_id(), soln->margin_gain());
      out.push_back(soln);
      return;
    }
  }
  // Printed when the candidate test fails or no solution was accepted, but not when the driver
  // gate rejects the node.
  if (m_verbose) vesk_print_message(2, "NO RESYN atom_id: %d", node->get_id());
}
