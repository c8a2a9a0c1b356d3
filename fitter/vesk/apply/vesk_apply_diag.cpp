// Developer aids of the engine: the check that incremental timing matches a
// full update, one generator on one atom for the unit tester, and the test
// of accept and undo where connections cross hierarchy boundaries.
#include <cstring>

#include "apply/vesk_apply.h"
#include "cdb/cdb_atom_netlist.h"
#include "design/vesk_node_kind.h"
#include "diag/vesk_fmax.h"
#include "h/vesk_amu.h"
#include "h/vesk_atom_attr.h"
#include "h/vesk_design.h"
#include "modify/vesk_ctree.h"
#include "sta/sta.h"
#include "timing/vesk_tdb_api.h"
#include "util/vesk_message.h"
#include "util/vesk_profile.h"

namespace {

// Scans without WNS gain, counted in total, that end the boundary test.
constexpr int MAX_ZHD_NO_GAIN = 500;

// True when at least one input's source, seen through the flattened netlist, differs from its
// source at the atom's own level, so the connection enters the atom across a hierarchy boundary.
bool crosses_in(const CDB_ATOM_NODE* atom) {
  for (const CDB_ATOM_ITERM* iterm : atom->iterms())
    if (iterm->get_source(CDB_TRAVERSE::FLATTEN) != iterm->get_source(CDB_TRAVERSE::LOCAL)) return true;
  return false;
}

// True as soon as one load of the output sits on a node that `cdb_is_hierarchical` reports, so the
// connection leaves across a hierarchy boundary.
bool crosses_out(const CDB_ATOM_OTERM* oterm) {
  for (const CDB_ATOM_ITERM* load : oterm->fanout())
    if (cdb_is_hierarchical(load->get_my_node())) return true;
  return false;
}

}  // namespace

// `m_check_slack` 0 turns the check off, 1 checks only after a try, and any other value checks on
// both calls. With `m_check_slack_mod` 10, only tries 0, 10, 20 and so on are checked.
void VESK_APPLY::check_slack(bool after_try) {
  if (m_check_slack == 0 || (m_check_slack == 1 && !after_try)) return;
  if (m_check_slack_start >= 1 && vesk_try_cnt < m_check_slack_start) return;
  if (m_check_slack_mod >= 1 && vesk_try_cnt % m_check_slack_mod != 0) return;
  if (sta_incr_check_slack()) {
    vesk_print_message(2, "Check-slack ok (try_cnt: %d)", vesk_try_cnt);
    return;
  }
  // A failed check forces a full update and checks again, only to report whether the discontinuity
  // outlives it.
  vesk_print_message(2, "** Slack discontinuity detected (try_cnt: %d) **", vesk_try_cnt);
  vesk_full_timing_update(m_tdb_api);
  vesk_print_message(2, sta_incr_check_slack() ? "** Discontinuity disappeared after full-update **"
                                               : "** Discontinuity still detected after full-update **");
  // With `m_check_slack_ie` set, a discontinuity is an internal error even when the full update
  // removed it.
  if (m_check_slack_ie) MSG_INTERNAL_ERROR::report("!m_check_slack_ie", "VESK", __FILE__, __LINE__);
}

// Runs one generator on one atom from a freshly annotated full update. It takes the atom's
// worst-margin output and that output's critical fanout input, builds one driver from them and
// tries only the first solution.
void VESK_APPLY::unit_apply(VESK_SOLN_GENERATOR* generator, CDB_ATOM_NODE* atom, bool no_accept_rule) {
  vesk_full_update_with_annotation(m_tdb_api);
  refresh_wns_map();
  vesk_print_fmax(m_tdb_api, "Before VESK_APPLY::unit_apply");
  TDB_NODE* node = nullptr;
  CDB_ATOM_OTERM* oterm = m_tdb_api->get_worst_margin_oterm(atom, node, m_wns_map);
  if (!oterm) {
    vesk_print_message(2, "No oterm");
    return;
  }
  TDB_NODE* sink = nullptr;
  CDB_ATOM_ITERM* iterm = m_tdb_api->get_critical_fanout_node(node, sink, m_wns_map);
  if (!iterm) {
    vesk_print_message(2, "No iterm");
    return;
  }
  m_generator = generator;
  add_driver(oterm, iterm);
  // The generator may refuse the pair, which leaves no driver; then nothing is tried.
  if (!m_drivers.empty()) {
    generate_solns(m_drivers.front());
    // The drivers go before the try, while the generated solutions stay in `m_solns` until
    // `clear_solns`.
    clear_drivers();
    if (m_solns.empty()) {
      vesk_print_message(2, "No solutions found");
    } else {
      try_soln(m_solns.front(), true, no_accept_rule, false);
      clear_solns();
    }
  }
  m_generator = nullptr;
}

// Each scan walks the flattened atoms from the start, stops at the first atom whose try is kept,
// then scans again. Atoms stay marked for the whole test, so each atom is tried at most once. The
// test ends when a scan keeps nothing, or after 500 kept scans without WNS gain in total.
void VESK_APPLY::apply_zhd_test(VESK_SOLN_GENERATOR* generator, bool all) {
  VESK_PROFILE_SCOPE bin("VESK_APPLY::apply_zhd_test", "VESK");
  vesk_print_message(2, "Enter apply_zhd_test (all = %d)", all ? 1 : 0);
  m_generator = generator;
  VESK_MARKED_ATTR visited("marked", m_mod_util);
  int no_gain = 0;
  for (;;) {
    const int cost_before = vesk_get_wns_cost(m_wns_map);
    bool accepted = false;
    for (CDB_ATOM_NODE* atom : m_design->m_atom_netlist->nodes(CDB_TRAVERSE::FLATTEN)) {
      int seen = 0;
      if (visited.get(atom, seen) && seen) continue;
      visited.set(atom, 1);
      if ((accepted = apply_zhd_test_atom(atom, all))) break;
    }
    if (!accepted) break;
    if (vesk_get_wns_cost(m_wns_map) <= cost_before && ++no_gain >= MAX_ZHD_NO_GAIN) break;
  }
  m_generator = nullptr;
}

// Only LUTs and registers pass the filters, and they need a single-fanout output, a worst-margin
// output and a critical fanout input. Unless `all` is set, at least one of the atom's connections
// must also cross a hierarchy boundary.
bool VESK_APPLY::apply_zhd_test_atom(CDB_ATOM_NODE* atom, bool all) {
  refresh_wns_map();
  if (!atom->is_lcell_comb() && !atom->is_ff()) return false;
  if (!vesk_single_fanout_oterm(atom)) return false;
  TDB_NODE* node = nullptr;
  CDB_ATOM_OTERM* oterm = m_tdb_api->get_worst_margin_oterm(atom, node, m_wns_map);
  if (!oterm) return false;
  TDB_NODE* sink = nullptr;
  CDB_ATOM_ITERM* iterm = m_tdb_api->get_critical_fanout_node(node, sink, m_wns_map);
  if (!iterm) return false;
  const bool in_boundary = crosses_in(atom);
  const bool out_boundary = crosses_out(oterm);
  if (!all && !in_boundary && !out_boundary) return false;
  vesk_print_message(2, "APPLY ZHD Atom: %d (%s) (in_boundary = %d, out_boundary = %d)", atom->get_id(),
                     atom->is_ff() ? "ff" : "lut", in_boundary ? 1 : 0, out_boundary ? 1 : 0);
  add_driver(oterm, iterm);
  if (m_drivers.empty()) {
    vesk_print_message(2, "APPLY ZHD: Visit driver returns empty");
    return false;
  }
  generate_solns(m_drivers.front());
  clear_drivers();
  if (m_solns.empty()) {
    vesk_print_message(2, "APPLY ZHD: Generate solutions returns empty");
    return false;
  }

  // A refused try measures nothing: a verdict would compare with the previous one.
  if (accept_limit_reached()) {
    vesk_print_message(2, "APPLY ZHD: accept limit %d reached, no verdict", m_max_accept);
    clear_solns();
    return false;
  }
  VESK_CTREE* ctree = VESK_AMU::Get()->ctree();
  // The marker count on entry is checked at the end, so the try must leave the change tree as it
  // found it.
  const size_t outer_markers = ctree->marker_count();
  VESK_CTREE_MARKER* marker = ctree->get_marker();
  VESK_APPLY_SOLN* soln = m_solns.front();
  // Measuring form: judged, neither committed nor undone.
  const bool accepted = try_soln(soln, false, false, true);
  const int cost_before = m_cost_before;
  // A rejected try is rolled back to the marker before timing is read, so the UNDO verdict checks
  // that the rollback restored the timing.
  if (!accepted) ctree->goto_marker(marker);
  refresh_wns_map();
  const int cost_after = vesk_get_wns_cost(m_wns_map);
  TDB_NODE* target = vesk_soln_target_node(soln);
  m_tdb_api->assert_committed();
  // The margin is read against the saved per-domain WNS, as `accept_test` reads it. With no
  // target, the margin before is reused and compares equal.
  const int margin_after = target ? sta_get_min_margin(m_saved_wns_map, target, true) : m_margin_before;
  const char* verdict = nullptr;
  if (accepted) {
    const int local_after = target ? m_tdb_api->get_node_wns_cost(target) : 0;
    const bool local_rose = local_after > m_local_cost_before;
    const bool margin_ok = margin_after > m_margin_before ||
                           (margin_after >= m_margin_before && m_generator->accepts_local_tie());
    // For example, a cost of -120 before and -120 after with the margin 5 -> 5 passes only if the
    // generator accepts local ties. A rollback passes only when cost and margin are exactly as
    // before.
    verdict = cost_after >= cost_before && (local_rose || margin_ok) ? "PASS" : "FAIL";
  } else {
    verdict = cost_after == cost_before && margin_after == m_margin_before ? "PASS" : "FAIL";
  }
  vesk_print_message(2, "ZHD %s %s (%d %d)  wns %d -> %d   local margin %d -> %d", accepted ? "CHECK" : "UNDO",
                     verdict, in_boundary ? 1 : 0, out_boundary ? 1 : 0, cost_before, cost_after, m_margin_before,
                     margin_after);
  // The measuring form left the change uncommitted; it is committed only now, after the verdict
  // was read.
  if (accepted) soln->commit();
  ctree->free_marker(marker);
  vesk_check_ctree_left_as_found(ctree, outer_markers);
  clear_solns();
  return accepted;
}
