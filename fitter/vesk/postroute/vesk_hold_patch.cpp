/*
 * Runs a hold repair after Post Quench placement by inserting pass-through LUTs between source
 * registers and selected LUT loads. run checks the option, the strategy, the family, that no atom
 * floats and that a LAB manager exists. It then applies RACAD, runs up to m_max_stages stages,
 * removes RACAD and writes a report table. Each stage refreshes timing, takes the WNS baseline
 * once per run, collects hold-critical register inputs, sorts them by setup margin and walks each
 * one's fanin to source registers. insert_bypass_lut edits under a change-tree marker, so a LUT
 * that fails packing or lowers the WNS cost is rolled back.
 */
#include "postroute/vesk_hold_patch.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "apply/vesk_apply.h"
#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_netlist.h"
#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_atom_oterm.h"
#include "cdb/cdb_lutmask.h"
#include "cfg/cfg.h"
#include "core/vesk_flow.h"
#include "design/vesk_walks.h"
#include "dev/dev_family.h"
#include "fitapi/fitapi_msgs.h"
#include "fitcc/fitcc_env.h"
#include "diag/vesk_fmax.h"
#include "h/vesk_amu.h"
#include "h/vesk_design.h"
#include "h/vesk_strategy.h"
#include "legal/vesk_blegal.h"
#include "modify/vesk_ctree.h"
#include "msg/msg.h"
#include "place/lab_manager.h"
#include "rdb/rdb_report.h"
#include "skew/vesk_racad.h"
#include "sta/sta.h"
#include "sta/sta_analysis.h"
#include "tdb/tdb_cell.h"
#include "tdb/tdb_edge.h"
#include "tdb/tdb_netlist.h"
#include "tdb/tdb_node.h"
#include "tdb/tdb_types.h"
#include "timing/vesk_tdb_api.h"
#include "timing/vesk_tdb_budget.h"
#include "util/vesk_message.h"
#include "util/vesk_profile.h"

namespace {

// Only these two families get the pass; on any other, run returns without changes.
bool hold_patch_family(int family) { return family == DEV_FAMILY_VARNEL || family == DEV_FAMILY_MORROWDALE; }

// The table the pass leaves in the stage's report.
constexpr const char* HOLD_PATCH_TABLE = "Hold Patch";

// The worst hold slack over the timing endpoints and all loaded corners, as
// the stage's summary gives it; 0x7fffffff when none is timed.
int worst_hold_slack(VESK_TDB_API* tdb) {
  // Timing is committed and incrementally updated first, so the slack includes the latest edits.
  tdb->commit_changes();
  sta_increm_update_timing();
  STA_ANALYSIS& analysis = STA_ANALYSIS::of(tdb->m_tdb_netlist);
  // All corners are switched on just for the scan and then restored, so callers keep their corner
  // setting.
  const bool reported = analysis.all_corners();
  analysis.set_all_corners(true);
  int worst = TDB_NOTHING_MEASURED;
  // Starting from the not-measured value means no endpoints, or none timed, shows as "-" in the
  // table.
  for (TDB_NODE* node : sta_get_timing_endpoints()) worst = std::min(worst, sta_get_node_worst_hold_slack(node, true));
  analysis.set_all_corners(reported);
  return worst;
}

std::string slack_text(int ps) { return ps == TDB_NOTHING_MEASURED ? "-" : std::to_string(ps); }

// What the pass did, in the stage's report: the bypass LUTs it kept and the
// worst hold slack before and after it, so that a pass that added LUTs where
// hold was already met shows.
void report_hold_patch(int bypass_luts, int hold_before, int hold_after) {
  const VESK_DESIGN* design = VESK_DESIGN::Get();
  // Without a fitter environment or a current report folder, no table is written.
  RDB_FOLDER* folder = design->m_fitcc_env ? design->m_fitcc_env->get_cmp()->get_report()->get_current_folder() : nullptr;
  if (!folder) return;
  // A table of the same name from an earlier run is removed first, so the folder keeps one.
  folder->remove_table_by_name(HOLD_PATCH_TABLE);
  RDB_TABLE_OBJECT* table = rdb_create_table(HOLD_PATCH_TABLE);
  table->add_row(rdb_create_row({"Bypass LUTs added", "Worst hold slack before (ps)", "Worst hold slack after (ps)"}));
  const std::string count = std::to_string(bypass_luts), before = slack_text(hold_before), after = slack_text(hold_after);
  table->add_row(rdb_create_row({count.c_str(), before.c_str(), after.c_str()}));
  folder->add_table(table);
}

// The LUT's data input D passes through.
constexpr int BYPASS_INPUT = DB_DATAA + 3;

}  // namespace

VESK_HOLD_PATCH::VESK_HOLD_PATCH(VESK_FLOW* flow, const TDC_INCR_WNS_DOMAIN&)
    : VESK_ALGORITHM_BASE(flow, TDC_INCR_WNS_DOMAIN{}, "vesk_hold_patch"),
      m_max_stages(cfg_get_int_value("vesk_max_patch_stages", 3)),
      m_run(cfg_is_on("vesk_run_hold_patch", false)),
      m_debug(cfg_is_on("vesk_hold_patch_debug", false)),
      m_lab_db(VESK_DESIGN::Get()->m_lab_mgr),
      m_tdb_api(VESK_DESIGN::Get()->m_tdb_api.get()),
      m_hold_margin(cfg_get_int_value("vesk_hold_patch_margin", 250)),
      m_min_root_margin(cfg_get_int_value("vesk_min_root_margin", 800)),
      m_long_short_gap(cfg_get_int_value("vesk_long_short_gap", 500)),
      m_hold_delta(cfg_get_int_value("vesk_hold_delta", 50)) {}

bool VESK_HOLD_PATCH::run() {
  const VESK_DESIGN* design = VESK_DESIGN::Get();
  // The flow's strategy takes precedence over the design's own setting.
  const int strategy = m_flow ? static_cast<int>(m_flow->strategy()) : design->m_strategy;
  if (!m_run || strategy != VESK_POST_QUENCH || !hold_patch_family(design->get_family())) return true;
  // A bypass LUT joins the LAB of its load and takes its position: a design
  // loaded without placement has neither.
  const std::vector<const CDB_ATOM_NODE*> floating = design->floating_atoms();
  if (!floating.empty()) {
    const std::string reason = design->floating_atoms_text(floating) + "; bypass LUTs join the LABs of their loads";
    FITAPI_MSGS_COMMON::FITAPI_FITTER_VESK_HOLD_PATCH_NOTHING_DONE(reason.c_str());
    return true;
  }
  if (!m_lab_db) {
    vesk_print_message(2, "vesk_hold_patch needs the placer's LAB manager; nothing patched");
    return true;
  }
  VESK_PROFILE_SCOPE bin("Post Quench Hold Patch", "VESK BypassLUT");
  // Measured before RACAD is applied, so the report compares against the timing the pass found.
  const int hold_before = worst_hold_slack(m_tdb_api);
  if (!vesk_racad_applied && vesk_racad_mgr()) vesk_apply_racad(VESK_RACAD_RTM_UTILITY, true);
  if (m_debug) vesk_print_fmax(m_tdb_api, "After Hold Patch RACAD");
  // Count and baseline flag are reset on each run, so a second run takes a fresh baseline.
  m_bypass_lut_count = 0;
  m_baseline_taken = false;
  // A stage that adds no LUT ends the loop; with the default of 3, at most three stages run.
  for (int stage = 0; stage < m_max_stages; ++stage)
    if (!patch_stage()) break;
  vesk_remove_racad();
  vesk_full_update_with_annotation(m_tdb_api);
  vesk_print_message(2, "total_bypass_lut_added: %d", m_bypass_lut_count);
  report_hold_patch(m_bypass_lut_count, hold_before, worst_hold_slack(m_tdb_api));
  return true;
}

bool VESK_HOLD_PATCH::patch_stage() {
  // A full annotated update per stage lets slacks include the previous stage's LUTs.
  vesk_full_update_with_annotation(m_tdb_api);
  // The baseline is the timing the pass starts from: after this call's
  // earlier passes and with RACAD in place.
  if (!m_baseline_taken) {
    m_tdb_api->get_wns_map(m_wns_map);
    m_base_wns_cost = vesk_get_wns_cost(m_wns_map);
    m_baseline_taken = true;
  }
  const VESK_DESIGN* design = VESK_DESIGN::Get();
  // Counts cover one stage; m_counts keeps only the latest stage's.
  m_counts = {};
  std::vector<CANDIDATE> candidates;
  for (CDB_ATOM_NODE* atom : design->m_atom_netlist->nodes(CDB_TRAVERSE::FLATTEN)) {
    // Only registers whose node kind is above COMB_BYPASS and whose Q has a load are examined.
    if (!atom->is_ff() || design->get_node_kind(atom) <= COMB_BYPASS) continue;
    const CDB_ATOM_OTERM* q = atom->get_output_term_by_type(DB_REG_OUT);
    if (!q || !q->get_first_fanout()) continue;
    collect_hold_candidates(atom, candidates);
  }
  // Ascending margin puts the most setup-critical inputs first, and through handled they claim
  // their source registers before later candidates can.
  std::sort(candidates.begin(), candidates.end(),
            [](const CANDIDATE& a, const CANDIDATE& b) { return a.margin < b.margin; });
  const bool added = apply_stage(candidates);
  if (m_debug) print_stage(m_counts);
  return added;
}

void VESK_HOLD_PATCH::print_stage(const STAGE_COUNTS& counts) const {
  vesk_print_message(2, "%s",
                     vesk_format("hold patch stage: %d register inputs within the hold margin, %d of them above the "
                                 "root margin; %d source registers, %d above the hold margin, %d short of the gap; "
                                 "%d LUT loads beyond the delta; %d bypass LUTs undone",
                                 counts.hold_critical, counts.above_root, counts.sources, counts.source_hold,
                                 counts.short_gap, counts.beyond_delta, counts.undone)
                         .c_str());
}

void VESK_HOLD_PATCH::collect_hold_candidates(CDB_ATOM_NODE* reg, std::vector<CANDIDATE>& out) {
  const TDB_NETLIST* tdb = m_tdb_api->m_tdb_netlist;
  const TDB_NETLIST_CELL* cell = tdb->get_cell_from_atom_id(static_cast<int>(reg->get_id()));
  if (!cell) MSG_INTERNAL_ERROR::report("tdb_cell != nullptr", "VESK", __FILE__, __LINE__);
  // Only inputs that belong to the register itself and lie outside the clock network are examined.
  for (int id : cell->input_ids()) {
    TDB_NODE* node = tdb->get_node(id);
    if (!node || !node->get_iterm() || node->get_iterm()->get_my_node() != reg) continue;
    if (sta_is_node_in_clock_network(node)) continue;
    const int hold = sta_get_node_worst_hold_slack(node, false);
    // With the default margin 250, an input at hold slack 300 is skipped, while one at 200 counts
    // as hold-critical.
    if (hold > m_hold_margin) continue;
    ++m_counts.hold_critical;
    const int margin = sta_get_min_margin(m_wns_map, node, false);
    // With the default root margin 800, a setup margin of 700 becomes a candidate, while 900 is
    // only counted.
    if (margin <= m_min_root_margin)
      out.push_back({node, margin, hold});
    else
      ++m_counts.above_root;
  }
}

bool VESK_HOLD_PATCH::apply_stage(const std::vector<CANDIDATE>& candidates) {
  const int count = m_bypass_lut_count;
  const VESK_DESIGN* design = VESK_DESIGN::Get();
  const TDB_NETLIST* tdb = m_tdb_api->m_tdb_netlist;
  // Each source register is handled once per stage, for the first candidate that reaches it.
  ZTL_HASH_SET_LITE<CDB_ATOM_NODE*> handled;
  for (const CANDIDATE& candidate : candidates) {
    std::vector<CDB_ATOM_NODE*> regs;
    ZTL_HASH_SET_LITE<const TDB_NODE*> visited;
    ZTL_HASH_LITE<CDB_ATOM_NODE*, int> cone;
    // The cone behind the input: its own register is no source.
    visited.insert(candidate.node);
    // Each fanin source starts a walk that gathers registers and fills cone, which later limits
    // which LUT loads are patched.
    for (TDB_EDGE* edge : candidate.node->fanin_edges())
      if (TDB_NODE* source = edge->get_src_node()) vesk_collect_fanin_registers(*design, source, regs, visited, cone);
    for (CDB_ATOM_NODE* reg : regs) {
      if (!handled.insert(reg).second) continue;
      ++m_counts.sources;
      CDB_ATOM_OTERM* q = reg->get_output_term_by_type(DB_REG_OUT);
      TDB_NODE* q_node = q ? tdb->get_tdb_node_from_oterm(q) : nullptr;
      if (!q_node) MSG_INTERNAL_ERROR::report("q_node != nullptr", "VESK", __FILE__, __LINE__);
      // A source whose own Q hold slack exceeds the margin needs no added delay.
      if (sta_get_node_worst_hold_slack(q_node, false) > m_hold_margin) {
        ++m_counts.source_hold;
        continue;
      }
      const int hq = sta_get_min_margin(m_wns_map, q_node, false);
      // Margins may be "no node" (0x7fffffff) beside negative ones.
      if (vesk_saturate_int(int64_t{hq} - candidate.margin) < m_long_short_gap) {
        ++m_counts.short_gap;
        continue;
      }
      std::vector<CDB_ATOM_ITERM*> loads;
      // Loads are copied first because each insertion moves a load off the Q fanout being walked.
      for (CDB_ATOM_ITERM* load : q->fanout(CDB_TRAVERSE::LOCAL)) loads.push_back(load);
      for (CDB_ATOM_ITERM* load : loads) {
        CDB_ATOM_NODE* atom = load->get_my_node();
        // Only LUT loads inside the candidate's cone get a bypass LUT.
        if (!atom->is_lcell_comb() || !cone.contains(atom)) continue;
        TDB_NODE* node = m_tdb_api->get_iterm_node(load);
        const int mf = node ? sta_get_min_margin(m_wns_map, node, false) : TDB_NOTHING_MEASURED;
        // For example, a source margin of 1200 and a load margin of 1180 differ by 20, within the
        // default delta of 50, so a LUT is tried; a load margin of 1100 differs by 100 and is only
        // counted.
        if (vesk_saturate_int(int64_t{hq} - mf) > m_hold_delta)
          ++m_counts.beyond_delta;
        else if (insert_bypass_lut(q, load))
          ++m_bypass_lut_count;
        else
          ++m_counts.undone;
      }
    }
  }
  // True only if this stage added a LUT, which keeps run's loop going.
  return m_bypass_lut_count > count;
}

CDB_ATOM_ITERM* VESK_HOLD_PATCH::insert_bypass_lut(CDB_ATOM_OTERM* source, CDB_ATOM_ITERM* load) {
  VESK_AMU* amu = VESK_AMU::Get();
  VESK_CTREE* ctree = amu->ctree();
  // The marker, taken before any edit, is the rollback point for every change this insertion
  // makes.
  VESK_CTREE_MARKER* marker = ctree->get_marker();
  CDB_LUTMASK mask;
  // Equation D makes the LUT output follow its D input, the port BYPASS_INPUT names.
  mask.set_equation("D");
  VESK_CONNECTION connection;
  connection.oterm = source;
  // When the load is timed, its first fanin edge supplies the source node for the new connection.
  if (TDB_NODE* node = m_tdb_api->get_iterm_node(load))
    if (node->fanin_edges_empty() == false)
      if (const TDB_EDGE* edge = *node->begin_fanin()) connection.src_node = edge->get_src_node();
  CDB_ATOM_NODE* lut = amu->create_lut(source->get_my_node(), "BYPASSLUT", mask, true);
  if (!lut) MSG_INTERNAL_ERROR::report("bypass_lut != nullptr", "VESK", __FILE__, __LINE__);
  connection.dst_atom = lut;
  connection.dst_port_type = static_cast<DB_INPUT_PORT_TYPE>(BYPASS_INPUT);
  amu->connect_iterm(connection, true);
  // The load now reads the LUT output instead of the source, putting the LUT in series.
  amu->change_iterms_source({load}, lut->get_output_term_by_type(DB_COMB_OUT));
  CDB_ATOM_NODE* load_atom = load->get_my_node();
  int x = 0, y = 0;
  // The load must have a placement; a load without one is an internal error.
  if (!load_atom->get_eplace_location(x, y)) MSG_INTERNAL_ERROR::report("found", "VESK", __FILE__, __LINE__);
  const int lab = m_lab_db->lab_of_atom(load_atom);
  // The LUT takes the load's coordinates and LAB, then the LAB is repacked; a failed repack
  // rejects it.
  amu->set_location(lut, -1, static_cast<float>(x), static_cast<float>(y), true);
  amu->add_to_lab(lut, lab, -1, -1);
  bool kept = VESK_BUMP_LEGALIZER(nullptr).repack_atom(lab, lut, true);
  if (kept) {
    VESK_WNS_MAP map;
    m_tdb_api->get_wns_map(map);
    // An equal cost passes; any WNS cost below the pass's baseline rejects the LUT.
    kept = vesk_get_wns_cost(map) >= m_base_wns_cost;
  }
  CDB_ATOM_ITERM* result = kept ? lut->get_input_term_by_type(BYPASS_INPUT) : nullptr;
  // A rejected insertion returns to the marker, and the marker is freed either way.
  if (!kept) ctree->goto_marker(marker);
  ctree->free_marker(marker);
  return result;
}
