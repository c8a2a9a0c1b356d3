/*
 * Runs the try machinery of the apply engine: the constructor reads its settings from the
 * configuration, `add_driver` and `generate_solns` turn a driver pair into solutions owned by
 * `m_solns`, and `try_solns`, `try_each` and `try_soln` try them one by one. Each try takes a
 * change-tree marker, implements the solution, commits, judges it by the accept rule (or by
 * legality alone after DFS) and then either commits the solution or returns to the marker.
 * `m_wns_map` is the shared timing state: it is snapshotted at the start of every try and
 * refreshed after an undo, and the post-route WNS window and the "-mi" skip set are built from it.
 */
#include "apply/vesk_apply.h"

#include <algorithm>
#include <cstring>

#include "apply/vesk_apply_dump.h"
#include "apply/vesk_apply_filter.h"
#include "cdb/cdb_atom_netlist.h"
#include "cfg/cfg.h"
#include "dev/dev_family.h"
#include "h/vesk_amu.h"
#include "h/vesk_atom_attr.h"
#include "h/vesk_design.h"
#include "h/vesk_strategy.h"
#include "modify/vesk_ctree.h"
#include "place/lab_manager.h"
#include "sta/sta.h"
#include "tdc/tdc_accessories.h"
#include "tdc/tdc_incr.h"
#include "timing/vesk_anno.h"
#include "timing/vesk_tdb_api.h"
#include "util/vesk_message.h"

// Tries of solutions named "ROLL" are neither printed nor counted.
int vesk_try_cnt = 0;
int vesk_global_racad_mode = 3;
int vesk_max_driver_count = 30;

void vesk_read_apply_options() { vesk_max_driver_count = cfg_get_int_value("vesk_max_driver_count", 30); }

// The base generator ignores its arguments and returns an empty driver; `add_driver` fills in the
// terminals and index, and `clear_drivers` deletes it.
VESK_APPLY_DRIVER* VESK_SOLN_GENERATOR::create_driver(VESK_APPLY* /*engine*/, CDB_ATOM_OTERM* /*oterm*/,
                                                     CDB_ATOM_ITERM* /*iterm*/) {
  return new VESK_APPLY_DRIVER();
}

TDB_NODE* vesk_soln_target_node(const VESK_APPLY_SOLN* soln) {
  return soln->m_iterm ? VESK_DESIGN::Get()->m_tdb_api->get_iterm_node(soln->m_iterm) : nullptr;
}

VESK_APPLY::VESK_APPLY()
    : m_design(VESK_DESIGN::Get()), m_tdb_api(m_design->m_tdb_api.get()), m_mod_util(m_design->m_amu) {
  // The gain window exists only under the post-route strategy; in every other strategy its size is
  // 0, which turns it off.
  const bool post_route = m_design->m_strategy == VESK_POST_ROUTE;
  m_min_window_gain = cfg_get_int_value("vesk_apply_min_wns_window_gain", 100);
  // A negative size is never reached, so it leaves the window without effect.
  m_window_size = post_route ? static_cast<uint64_t>(static_cast<int64_t>(
                                   cfg_get_int_value("vesk_apply_wns_window_size", 1000)))
                             : 0;
  init_model_context();
  m_dfs_fix = cfg_is_on("vesk_apply_dfs_fix", true);
  m_max_bob = cfg_get_int_value("vesk_apply_max_bob", m_design->m_recompile_place_fixup ? 8 : 0);
  m_dup_incremental = cfg_is_on("vesk_dup_incremental", true);
  m_cfi_check = cfg_get_int_value("vesk_apply_cfi_check", 0);
  m_tns_only_neg = cfg_get_int_value("vesk_tns_only_neg", 1);
  m_use_bump_blacklist = cfg_is_on("vesk_use_bump_blacklist", true);
  m_check_slack = cfg_get_int_value("vesk_apply_check_slack", 0);
  m_check_slack_ie = cfg_get_int_value("vesk_apply_check_slack_ie", 0);
  m_check_slack_mod = cfg_get_int_value("vesk_apply_check_slack_mod", 0);
  m_check_slack_start = cfg_get_int_value("vesk_apply_check_slack_start", 0);
  m_max_accept = cfg_get_int_value("vesk_apply_max_accept", 0);
  const int family = m_design->get_family();
  // RACAD is used only before routing, and only on these two families.
  m_use_racad = !post_route && (family == DEV_FAMILY_VARNEL || family == DEV_FAMILY_MORROWDALE) &&
                cfg_is_on("vesk_apply_use_racad", true);
  if (post_route && cfg_is_on("vesk_soln_dump_verilog", false))
    m_soln_dumper = std::make_unique<VESK_SOLN_DUMP>(cfg_is_on("vesk_soln_verilog_depth", true) ? 1 : 0);
}

// The engine owns both lists, so anything not yet tried or cleared is deleted here.
VESK_APPLY::~VESK_APPLY() {
  clear_solns();
  clear_drivers();
}

// Commit comes first so that the full update sees the pending changes; the update covers all
// corners only for post-route or RACAD timing.
void vesk_full_timing_update(VESK_TDB_API* tdb) {
  tdb->commit_changes();
  if (TDC_ACCESSORIES* accessories = tdc_get_accessories()) accessories->prepare_full_update();
  sta_full_update_timing(tdb->m_is_post_route || tdb->m_is_racad);
}

// Incremental timing is switched off while every edge is re-annotated and fully updated, so the
// annotation does not feed the incremental engine, and it is switched on again afterwards.
void vesk_full_update_with_annotation(VESK_TDB_API* tdb) {
  if (!tdb->m_anno) {
    vesk_full_timing_update(tdb);
    return;
  }
  tdb->commit_changes();
  if (TDC_ACCESSORIES* accessories = tdc_get_accessories()) accessories->prepare_full_update();
  tdb->m_tdc_incr->set_enabled(false);
  tdb->m_anno->annotate_all_edges();
  sta_full_update_timing(tdb->m_is_post_route || tdb->m_is_racad);
  tdb->m_tdc_incr->set_enabled(true);
}

// With no outer marker the tree must be empty; with one, the marker count must simply be
// unchanged. For example, outer 1 and count 2 means a marker was leaked.
void vesk_check_ctree_left_as_found(const VESK_CTREE* ctree, size_t outer_markers) {
  // Records stay only for a marker held before the try (the unit tester's).
  if (ctree->marker_count() != outer_markers || (outer_markers == 0 && !ctree->is_empty()))
    MSG_INTERNAL_ERROR::report("VESK_AMU::Get()->ctree()->is_empty()", "VESK", __FILE__, __LINE__);
}

void VESK_APPLY::refresh_wns_map() { m_tdb_api->get_wns_map(m_wns_map); }

// Nothing is added for a null output, an atom in a netlist that cannot be modified, or a generator
// that declines; the index is the driver's position in `m_drivers`.
void VESK_APPLY::add_driver(CDB_ATOM_OTERM* oterm, CDB_ATOM_ITERM* iterm) {
  const CDB_ATOM_NODE* atom = oterm ? oterm->get_my_node() : nullptr;
  if (!atom || !atom->get_parent_netlist()->is_modifiable()) return;
  VESK_APPLY_DRIVER* driver = m_generator->create_driver(this, oterm, iterm);
  if (!driver) return;
  driver->m_driver_oterm = oterm;
  driver->m_sink_iterm = iterm;
  driver->m_index = static_cast<int>(m_drivers.size());
  m_drivers.push_back(driver);
}

// The LAB is -1 without a LAB manager; each generated solution is stamped with the driver's pair,
// LAB and engine, and `m_solns` takes ownership of it.
void VESK_APPLY::generate_solns(VESK_APPLY_DRIVER* driver) {
  if (!driver) return;
  const FMAIN_LAB_MANAGER* labs = m_design->m_lab_mgr;
  const int lab = labs ? labs->lab_of_atom(driver->m_driver_oterm->get_my_node()) : -1;
  std::vector<VESK_APPLY_SOLN*> generated;
  m_generator->generate(this, driver, generated);
  for (VESK_APPLY_SOLN* soln : generated) {
    soln->m_oterm = driver->m_driver_oterm;
    soln->m_iterm = driver->m_sink_iterm;
    soln->m_lab = lab;
    soln->m_engine = this;
    m_solns.push_back(soln);
  }
}

void VESK_APPLY::clear_drivers() {
  for (VESK_APPLY_DRIVER* driver : m_drivers) delete driver;
  m_drivers.clear();
}

void VESK_APPLY::clear_solns() {
  for (VESK_APPLY_SOLN* soln : m_solns) delete soln;
  m_solns.clear();
}

// Before each try a full window drops its oldest gain, and the loop stops when the full window's
// sum was below the minimum. Example: size 3, minimum 100, gains 40, 0, 30: the sum of 70 is below
// 100, so the loop quits, printing 30.
bool VESK_APPLY::try_solns(bool post_dfs) {
  bool accepted = false;
  for (VESK_APPLY_SOLN* soln : m_solns) {
    if (m_window_size != 0 && m_window.size() >= m_window_size) {
      const int sum_before = m_window_sum;
      m_window_sum -= m_window.front();
      m_window.pop_front();
      if (sum_before < m_min_window_gain) {
        vesk_print_message(2, "QUIT apply loop, because of low WNS gain = %+d @ %d", m_window_sum,
                           vesk_try_cnt);
        break;
      }
    }
    CDB_ATOM_NODE* driver_atom = soln->m_oterm->get_my_node();
    const CDB_ATOM_NETLIST* netlist = driver_atom->get_parent_netlist();
    const unsigned driver_id = driver_atom->get_id();  // a kept change may delete the atom
    // Generators that mark before the try mark every driver they try; the others mark only the
    // drivers whose solution was rejected.
    const bool mark_first = m_generator->marks_before_try();
    if (mark_first) m_marked->set(driver_atom, 1);
    if (m_soln_dumper) dump_soln_verilog(soln);
    accepted = try_soln(soln, true, post_dfs, false);
    if (accepted && m_pass_best_cost) judge_progress(netlist, driver_id);
    if (m_window_size != 0) {
      // Gain is the WNS cost after the try minus the cost snapshotted when it began; a rejected
      // try adds 0 to the window.
      const int gain = accepted ? vesk_get_wns_cost(m_wns_map) - vesk_get_wns_cost(m_saved_wns_map) : 0;
      m_window.push_back(gain);
      m_window_sum += gain;
    }
    if (!mark_first && !accepted) m_marked->set(driver_atom, 1);
    if (m_soln_dumper) m_soln_dumper->finish(accepted);
    if (accepted) break;
  }
  // The solutions left untried after an accept are deleted along with the tried ones.
  clear_solns();
  return accepted;
}

bool VESK_APPLY::try_soln(VESK_APPLY_SOLN* soln, bool undo_on_reject, bool post_dfs, bool nested) {
  if (accept_limit_reached()) return false;
  // A key that fell short of "-mi" since the last accept is skipped without taking a marker.
  if (m_short_of_mi.count(key_of(soln))) {
    vesk_print_message(3, "SKIP %s  Atom: %d: its gain fell short of -mi %d when it was tried", soln->name(),
                       soln->m_oterm->get_my_node()->get_id(), m_generator->m_mi);
    return false;
  }
  m_mi_shortfall.reset();
  m_margin_before = -1;
  m_local_cost_before = -1;
  // Snapshot for the window gain and the printed global delta.
  m_saved_wns_map = m_wns_map;
  m_cost_before = vesk_get_wns_cost(m_wns_map);
  if (m_cfi_check != 0) m_tdb_api->get_wns_map(m_undo_reference);
  const bool quiet = std::strcmp(soln->name(), "ROLL") == 0;

  // The local cost and margin are taken only outside post-DFS tries, and only when the solution
  // has a target node.
  m_local_measured = !post_dfs;
  if (!post_dfs) {
    TDB_NODE* node = vesk_soln_target_node(soln);
    m_local_cost_before = node ? m_tdb_api->get_node_wns_cost(node) : 0;
    if (node) {
      m_tdb_api->assert_committed();
      m_margin_before = sta_get_min_margin(m_wns_map, node, true);
    }
  }
  if (!quiet) {
    vesk_print_message(2, "---");
    ++vesk_try_cnt;
    vesk_print_message(2, "TRY %s %d (margin %+d  area %+d) Atom: %d", soln->name(), vesk_try_cnt,
                       soln->margin_gain(), soln->area_cost(), soln->m_oterm->get_my_node()->get_id());
  }

  // A candidate the filter refuses still takes a marker and ends as a
  // rejected try, only without being implemented.
  const bool refused = m_model && !m_model->keep(soln);
  check_slack(false);
  VESK_CTREE* ctree = VESK_AMU::Get()->ctree();
  // Counted before this try's own marker, so the check after the undo can compare against it.
  const size_t outer_markers = ctree->marker_count();
  VESK_CTREE_MARKER* marker = ctree->get_marker();
  bool accepted = false;
  // A refused or unimplementable solution falls through as a rejected try and is still undone at
  // its marker.
  if (!refused && soln->implement()) {
    // A change the routing cannot follow is never kept.
    if (!m_tdb_api->commit_changes()) {
      vesk_print_message(2, "** Routing failed after the change");
    } else if (post_dfs) {
      if (m_dfs_fix) {
        VESK_WNS_MAP current;
        m_tdb_api->get_wns_map(current);
      }
      accepted = legalize_soln(soln);
    } else {
      // Legalisation runs only when the accept test passes.
      accepted = accept_test(soln, true) && legalize_soln(soln);
    }
  }

  if (!quiet && !post_dfs) {
    TDB_NODE* node = vesk_soln_target_node(soln);
    const int local = node ? m_tdb_api->get_node_wns_cost(node) : 0;
    const int global = vesk_get_wns_cost(m_wns_map);
    const std::string rule =
        m_mi_shortfall ? vesk_format("  (-mi %d: margin gain %+d)", m_generator->m_mi, *m_mi_shortfall) : "";
    vesk_print_message(2, "%s %s  Local wns: %d (%+d)  Global wns: %d (%+d)  area: %+d%s",
                       accepted ? "ACCEPT" : "REJECT", soln->name(), local, local - m_local_cost_before,
                       global, global - m_cost_before, soln->area_cost(), rule.c_str());
  }
  // An accept changes the timing, so the shortfall keys recorded so far may succeed now and are
  // forgotten.
  if (accepted)
    m_short_of_mi.clear();
  else if (m_mi_shortfall)
    m_short_of_mi.insert(key_of(soln));
  if (m_model) m_model->record(soln, accepted);

  // With `undo_on_reject` false, the change stays whatever the outcome; it is neither committed as
  // a solution nor counted toward the accept limit.
  if (!undo_on_reject) {
    ctree->free_marker(marker);
  } else {
    if (accepted) {
      soln->commit();
      ++m_accept_cnt;
    } else {
      // Returning to the marker undoes the change; a full update follows only when incremental
      // duplication is off, and the map is then reread either way.
      ctree->goto_marker(marker);
      if (!m_dup_incremental) vesk_full_timing_update(m_tdb_api);
      refresh_wns_map();
      if (m_cfi_check != 0) undo_cost_check(soln);
    }
    ctree->free_marker(marker);
    // A nested try runs inside an outer try's marker, so the outer try does the check.
    if (!nested) vesk_check_ctree_left_as_found(ctree, outer_markers);
  }
  check_slack(true);
  return accepted;
}

VESK_APPLY::SOLN_KEY VESK_APPLY::key_of(const VESK_APPLY_SOLN* soln) {
  return {soln->m_oterm, soln->m_iterm, soln->name(), soln->target_lab(), soln->margin_gain(), soln->area_cost()};
}

// Example: gains 5 and 5 with areas 2 and 1 put the area-1 solution first; full ties keep the
// generator's order because the sort is stable.
void VESK_APPLY::sort_pooled() {
  std::stable_sort(m_solns.begin(), m_solns.end(), [](const VESK_APPLY_SOLN* a, const VESK_APPLY_SOLN* b) {
    if (a->margin_gain() != b->margin_gain()) return a->margin_gain() > b->margin_gain();
    if (a->area_cost() != b->area_cost()) return a->area_cost() < b->area_cost();
    return a->m_oterm->get_my_node()->get_id() < b->m_oterm->get_my_node()->get_id();
  });
}

bool VESK_APPLY::try_each(bool post_dfs, bool nested) {
  bool accepted = false;
  for (VESK_APPLY_SOLN* soln : m_solns)
    if ((accepted = try_soln(soln, true, post_dfs, nested))) break;
  clear_solns();
  return accepted;
}

// Only the first driver gets solutions, and none when `add_driver` declined; the tries always run
// as nested.
bool VESK_APPLY::try_target(VESK_SOLN_GENERATOR* generator, CDB_ATOM_OTERM* oterm, CDB_ATOM_ITERM* iterm,
                            bool post_dfs) {
  m_generator = generator;
  refresh_wns_map();
  add_driver(oterm, iterm);
  if (!m_drivers.empty()) {
    generate_solns(m_drivers.front());
    clear_drivers();
  }
  sort_pooled();
  const bool accepted = try_each(post_dfs, true);
  m_generator = nullptr;
  return accepted;
}

// Returns false without trying anything when the output has no critical fanout input; the marked
// attribute lives only for this call, so `m_marked` is cleared before it goes.
bool VESK_APPLY::try_oterm(VESK_SOLN_GENERATOR* generator, CDB_ATOM_OTERM* oterm, bool nested) {
  refresh_wns_map();
  TDB_NODE* node = nullptr;
  CDB_ATOM_ITERM* iterm = m_tdb_api->get_critical_fanout_iterm(oterm, node, m_wns_map);
  if (!iterm) return false;
  VESK_MARKED_ATTR marked("marked", m_mod_util);
  m_marked = &marked;
  m_generator = generator;
  bool accepted = false;
  add_driver(oterm, iterm);
  if (!m_drivers.empty()) {
    generate_solns(m_drivers.front());
    clear_drivers();
    accepted = try_each(false, nested);
  }
  m_marked = nullptr;
  m_generator = nullptr;
  return accepted;
}

// The driver is looked up by id because the kept change may have deleted it; the caller must have
// set `m_pass_best_cost`.
void VESK_APPLY::judge_progress(const CDB_ATOM_NETLIST* netlist, unsigned driver_id) {
  const int cost = vesk_get_wns_cost(m_wns_map);
  if (cost > *m_pass_best_cost) {
    m_pass_best_cost = cost;
  } else if (CDB_ATOM_NODE* driver = netlist->get_atom_by_id(driver_id)) {
    m_marked->set(driver, 1);
  }
}

void VESK_APPLY::end_pass() {
  m_bump_blacklist.reset();
  m_marked = nullptr;
  m_pass_best_cost.reset();
  m_generator = nullptr;
}

// The blacklist is created on first use and is dropped by `end_pass`.
void VESK_APPLY::add_to_bump_blacklist(CDB_ATOM_NODE* atom) {
  if (!m_use_bump_blacklist) return;
  if (!m_bump_blacklist) m_bump_blacklist = std::make_unique<VESK_MARKED_ATTR>("bump_blacklist", m_mod_util);
  m_bump_blacklist->set(atom, 1);
}

// An atom counts as marked only when the attribute holds a nonzero value for it; `m_marked` must
// be set, as it is inside a pass or `try_oterm`.
bool VESK_APPLY::is_marked(const CDB_ATOM_NODE* atom) const {
  VESK_ASSERT(m_marked);
  int value = 0;
  return m_marked->get(atom, value) && value != 0;
}
