/*
 * Keeps the process-wide analyser state in one STA_STATE and exposes the sta_* entry points, each
 * forwarding to the STA_ANALYSIS attached to a netlist, which STA_ANALYSIS::of creates on first
 * use. Calls that go through current() assert that a current netlist was set with
 * sta_set_current_netlist. The changed-flop and edited-atom calls instead do nothing or return
 * null without one. The test hooks write the same state, and a registered reset hook returns all
 * of it to defaults.
 */
#include "host_test/host_test.h"
#include "msg/msg.h"
#include "sta/sta.h"
#include "sta/sta_state.h"
#include "sta/sta_test_hooks.h"

namespace {
STA_STATE g_state;
// The reset replaces the whole state: the current netlist, the warned texts, the full-update count
// and every forced setting.
const host_test::RESET_HOOK g_reset_sta_update([] { g_state = STA_STATE{}; });

TDB_NETLIST* current() {
  MSG_ASSERT(g_state.current != nullptr, "STA");
  return g_state.current;
}
}  // namespace

STA_STATE& sta_state() { return g_state; }

void sta_warn_once(const std::string& text) {
  // insert's second is true only for a text not yet stored, so each distinct text warns once until
  // a reset.
  if (g_state.warned.insert(text).second) msg_warning("STA", text.c_str());
}

STA_ANALYSIS& sta_updated_analysis(TDB_NETLIST* netlist) {
  STA_ANALYSIS& analysis = STA_ANALYSIS::of(netlist ? netlist : current());
  analysis.incremental_update();
  return analysis;
}

void sta_set_current_netlist(TDB_NETLIST* netlist) { g_state.current = netlist; }
TDB_NETLIST* sta_get_current_netlist() { return g_state.current; }

void sta_full_update_timing(bool all_corners) {
  STA_ANALYSIS& analysis = STA_ANALYSIS::of(current());
  // True switches all-corners on and leaves it on; false keeps the current setting.
  if (all_corners) analysis.set_all_corners(true);
  analysis.full_update();
  ++g_state.full_updates;
}

void sta_increm_update_timing() {
  // A test may declare the pending changes beyond incremental update.
  if (g_state.ie_on_unsupported && g_state.forced_updatability != SUPPORTED_MODIFICATIONS)
    MSG_INTERNAL_ERROR::report("sta_get_incremental_updatability() == SUPPORTED_MODIFICATIONS", "STA",
                               __FILE__, __LINE__);
  STA_ANALYSIS::of(current()).incremental_update();
}

void sta_open_undo_mark() { STA_ANALYSIS::of(current()).open_mark(); }
void sta_close_undo_mark() { STA_ANALYSIS::of(current()).close_mark(); }

// The mark is taken out and closed by restore_mark in either case. When there was no mark or the
// netlist did not return to it, the pending changes are timed incrementally and false is returned.
bool sta_update_timing_to_mark() {
  if (STA_ANALYSIS::of(current()).restore_mark()) return true;
  sta_increm_update_timing();
  return false;
}

void sta_enable_all_corners(TDB_NETLIST* netlist, bool on) { STA_ANALYSIS::of(netlist).set_all_corners(on); }

void sta_invalidate_node(TDB_NODE* node) {
  // Null or deleted nodes are ignored. Otherwise the node is queued for both the forward and the
  // backward walk of its own netlist's next update.
  if (node && !node->is_deleted()) STA_ANALYSIS::of(node->get_netlist()).invalidate_node(node->get_id());
}

void sta_nodes_update_slack(const std::vector<TDB_NODE*>& nodes) {
  for (TDB_NODE* node : nodes) sta_invalidate_node(node);
  sta_increm_update_timing();
}

// Checks the kept incremental results against a full update on a separate analysis with the same
// corner setting. Per clock, both must agree on whether anything was measured, then on WNS and
// TNS. Then every existing node's results must match. Any difference, or the forced-failure hook,
// gives false.
bool sta_incr_check_slack() {
  if (g_state.force_check_failure) return false;
  TDB_NETLIST* netlist = current();
  STA_ANALYSIS& kept = sta_updated_analysis(netlist);
  // Because kept was brought up to date first, the change record that fresh.full_update clears is
  // already empty.
  STA_ANALYSIS fresh(netlist);
  fresh.set_quiet(true);
  fresh.set_all_corners(kept.all_corners());
  fresh.full_update();
  for (int k = 0; k < kept.num_clocks(); ++k) {
    int kept_wns = 0, fresh_wns = 0;
    long long kept_tns = 0, fresh_tns = 0;
    const bool kept_measured = kept.clock_setup_summary(k, kept_wns, kept_tns);
    if (kept_measured != fresh.clock_setup_summary(k, fresh_wns, fresh_tns)) return false;
    if (kept_measured && (kept_wns != fresh_wns || kept_tns != fresh_tns)) return false;
  }
  for (int id = 0; id < netlist->get_node_count(); ++id)
    if (netlist->get_node(id) && !kept.same_node_results(fresh, id)) return false;
  return true;
}

// The second argument is ignored.
void sta_incr_track_changed_flops(bool on, bool) { STA_ANALYSIS::of(current()).track_changed_flops(on); }

std::map<int, CDB_ATOM_NODE*>* sta_incr_get_changed_flops() {
  if (!g_state.current) return nullptr;
  STA_ANALYSIS& analysis = STA_ANALYSIS::of(g_state.current);
  // The pointer is to the analysis's own map and is null when there is no netlist or tracking is
  // off.
  return analysis.tracking_changed_flops() ? &analysis.changed_flops() : nullptr;
}

void sta_incr_reset_changed_flops() {
  if (g_state.current) STA_ANALYSIS::of(g_state.current).changed_flops().clear();
}

void sta_incr_restore_changed_flops(const std::map<int, CDB_ATOM_NODE*>& flops) {
  // Replaces the whole map, dropping entries noted since.
  STA_ANALYSIS::of(current()).changed_flops() = flops;
}

void sta_incr_note_edited_atom(int atom_id, CDB_ATOM_NODE* atom) {
  if (g_state.current) STA_ANALYSIS::of(g_state.current).note_changed_atom(atom_id, atom);
}

STA_INCREMENTAL_UPDATABILITY sta_get_incremental_updatability() {
  // Answers only the forced value, which is SUPPORTED_MODIFICATIONS unless a test set another.
  return static_cast<STA_INCREMENTAL_UPDATABILITY>(g_state.forced_updatability);
}
void sta_reset_incremental_updatability() { g_state.forced_updatability = SUPPORTED_MODIFICATIONS; }

void sta_dont_ie_if_changes_unsupported_by_increm_update(bool on) { g_state.ie_on_unsupported = on; }
bool sta_ie_on_unsupported_changes() { return g_state.ie_on_unsupported; }

void sta_disable_edge_delay_callback_i_know_what_im_doing() {
  current()->set_edge_delay_callback_enabled(false);
}
void sta_reenable_edge_delay_callback() { current()->set_edge_delay_callback_enabled(true); }

// The stand-in analyser has no numbered options; every one reads 0.
int sta_option(int) { return 0; }

namespace host_test {
void sta_force_check_slack_failure(bool on) { g_state.force_check_failure = on; }
void sta_force_incremental_updatability(int value) { g_state.forced_updatability = value; }
void sta_add_all_domains_entry(bool on) { g_state.all_domains_entry = on; }
int sta_full_update_count() { return g_state.full_updates; }
void sta_set_node_max_skew(const TDB_NODE* node, bool on) {
  if (on) g_state.max_skew_nodes.insert(node);
  else g_state.max_skew_nodes.erase(node);
}
void sta_set_node_not_incremental(const TDB_NODE* node, bool on) {
  if (on) g_state.not_incremental_nodes.insert(node);
  else g_state.not_incremental_nodes.erase(node);
}
}  // namespace host_test
