// The early duplication pass: settings, the run, the iterations and the
// revert of LUT copies that worsen timing.
#include "qdup/vesk_qdup.h"

#include <memory>

#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_atom_oterm.h"
#include "cfg/cfg.h"
#include "core/vesk_flow.h"
#include "dev/dev_device.h"
#include "dev/dmgr_utility.h"
#include "dev/dygr_die_info.h"
#include "diag/vesk_fmax.h"
#include "ffv/ffv.h"
#include "h/vesk_amu.h"
#include "h/vesk_design.h"
#include "modify/vesk_ctree.h"
#include "rdb/rdb_report.h"
#include "timing/vesk_tdb_api.h"
#include "util/vesk_message.h"
#include "util/vesk_profile.h"
#include "util/vesk_settings.h"

namespace {

// Spells a switch as "on" or "off" for the opening messages.
const char* on_off(bool on) { return on ? "on" : "off"; }

}  // namespace

// Each setting is read once here, with the default shown beside its name, so a later change to a
// setting does not reach an existing pass. m_only_comb and m_only_ff are only starting values,
// because both duplication entry points may overwrite them. m_tdb_api is null when no design
// exists yet.
VESK_QDUP::VESK_QDUP(VESK_FLOW* flow, const TDC_INCR_WNS_DOMAIN& domain)
    : VESK_ALGORITHM_BASE(flow, domain, "Flow QDUP"),
      m_io_column_fanout_threshold(cfg_get_int_value("vesk_qdup_io_column_fanout_threshold", 16)),
      m_trigger_dist(cfg_get_int_value("vesk_qdup_trigger_dist", 0)),
      m_cluster_dist(cfg_get_int_value("vesk_qdup_cluster_dist", 0)),
      m_slide_dist(cfg_get_int_value("vesk_qdup_slide_dist", 0)),
      m_iterations(cfg_get_int_value("vesk_qdup_iter", 1)),
      m_max_auto_duplicates(vesk_non_negative_setting("vesk_qdup_max_auto_duplicates", 16)),
      m_min_slide_bbox(cfg_is_on("vesk_qdup_min_slide_bbox", false)),
      m_check_io_columns(cfg_is_on("vesk_qdup_check_io_columns", false)),
      m_only_comb(cfg_is_on("vesk_qdup_only_comb", false)),
      m_only_ff(cfg_is_on("vesk_qdup_only_ff", false)),
      m_early_hff_dup(cfg_is_on("vesk_early_hff_dup", false)),
      m_skip_margin(cfg_get_int_value("vesk_qdup_skip_margin", 10000)),
      m_cdup_skip_margin(cfg_get_int_value("vesk_cdup_skip_margin", 1000)),
      m_tdb_api(VESK_DESIGN::Get() ? VESK_DESIGN::Get()->m_tdb_api.get() : nullptr),
      m_verbose(cfg_is_on("vesk_qdup_verbosity", false)),
      m_cluster_method(cfg_get_int_value("vesk_qdup_cluster_method", 3)),
      m_report_fmax_per_phase(cfg_is_on("report_fmax_per_phase", false)),
      m_duplicate_async(cfg_is_on("vesk_qdup_duplicate_async", true)),
      m_duplicate_region(cfg_is_on("vesk_qdup_duplicate_region", false)),
      m_duplicate_region_with_fanout_check(
          cfg_is_on("vesk_qdup_duplicate_region_with_fanout_check", true)),
      m_duplicate_global(cfg_is_on("vesk_qdup_duplicate_global", true)),
      m_duplicate_clocks(cfg_is_on("vesk_qdup_duplicate_clocks", false)),
      m_filter_async(cfg_is_on("vesk_qdup_filter_async", true)),
      m_separate_async(cfg_is_on("vesk_qdup_separate_async", false)),
      m_ignore_setup_margin(cfg_is_on("vesk_qdup_ignore_setup_margin", false)),
      m_auto_derive_duplicates(cfg_is_on("vesk_qdup_auto_derive_duplicates_from_fanout", true)),
      m_two_pass(cfg_is_on("vesk_qdup_two_pass", false)),
      m_enable_lut_dup(cfg_is_on("vesk_enable_lut_dup", false)) {
  // Each named kind of synchronous load port lists the numeric port types that count as that kind.
  // A type may appear under more than one name, as 109 and 110 do under both address kinds.
  m_sync_port_types = {
      {"data", {83, 95, 20, 408, 409, 3043}},
      {"enable", {8, 41, 42}},
      {"write_address", {37, 92, 104, 109, 110}},
      {"read_address", {38, 93, 105, 109, 110}},
      {"write_enable", {34, 90, 102}},
      {"read_enable", {46, 91, 103}},
      {"sclear", {30}},
      {"address_stall", {106, 94, 3655, 3654}},
  };
  // m_floorplan stays null when there is no current device or the device has no die information.
  if (const DEV_DEVICE* device = DMGR_UTILITY::get_current_device())
    if (const DYGR_DIE_INFO* die = device->get_die_info()) m_floorplan = die->get_floorplan_info();
}

VESK_QDUP::~VESK_QDUP() = default;

bool VESK_QDUP::run() {
  // With vesk_early_hff_dup off, the pass does nothing and still reports success.
  if (!m_early_hff_dup) return true;
  VESK_PROFILE_SCOPE bin("VESK QDUP", "VESK");
  const int threshold = vesk_non_negative_setting("vesk_flop_dup_max_fanout", 1000);
  const bool check_maxfan = cfg_is_on("vesk_qdup_maxfan", false);
  const bool check_user_dup = cfg_is_on("vesk_qdup_user_dup", true);
  // Because this is static, the setting is read on the first run in the process only, and later
  // runs reuse that value.
  static const bool verification = cfg_is_on("vesk_qdup_verification", false);
  std::unique_ptr<FITTER::FFV::FITTER_SUBSTAGE_VERIFIER> verifier;
  if (verification) {
    // Without a flow the strategy is 0. Strategy 32 makes the verifier get 5 where every other
    // strategy gets 2.
    const int strategy = m_flow ? m_flow->strategy() : 0;
    verifier = std::make_unique<FITTER::FFV::FITTER_SUBSTAGE_VERIFIER>(
        "duplicate", vesk_stage_title(strategy), strategy == 32 ? 5 : 2);
  }
  if (m_report_fmax_per_phase) vesk_print_fmax(m_tdb_api, "Before high fanout flop dup");
  // Exactly one mode runs: LUT and register duplication with timing revert, two register passes,
  // or a single register pass.
  if (m_enable_lut_dup) {
    duplicate_with_revert(threshold, check_maxfan, check_user_dup);
  } else if (m_two_pass) {
    // The first pass takes only drivers above twice the threshold and applies the maxfan and
    // user-duplicate checks. The second takes drivers above the threshold itself without those
    // checks, so a threshold of 1000 gives passes at 2000 and then 1000.
    duplicate_candidates(2 * threshold, check_maxfan, check_user_dup);
    duplicate_candidates(threshold, false, false);
  } else {
    duplicate_candidates(threshold, check_maxfan, check_user_dup);
  }
  // The report runs after every mode, also when nothing was copied.
  m_candidate_manager.report();
  if (m_report_fmax_per_phase) vesk_print_fmax(m_tdb_api, "After high fanout flop dup");
  return true;
}

void VESK_QDUP::print_opening_messages(int threshold, bool check_maxfan, bool check_user_dup) const {
  vesk_print_message(2, "QDUP tdist=%d cdist=%d iter=%d", m_trigger_dist, m_cluster_dist, m_iterations);
  // sbbox is always printed as 0.
  vesk_print_message(2, "QDUP sdist=%d sbbox=%d, min_sbbox=%s%s", m_slide_dist, 0, on_off(m_min_slide_bbox),
                     m_only_comb ? ", only = comb" : m_only_ff ? ", only = ff" : "");
  vesk_print_message(2,
                     "QDUP fanout_threshold=%u, check_maxfan=%s, check_user_dup=%s, "
                     "check_io_columns=%s, io_column_fanout_threshold=%u",
                     static_cast<unsigned>(threshold), on_off(check_maxfan), on_off(check_user_dup),
                     on_off(m_check_io_columns), static_cast<unsigned>(m_io_column_fanout_threshold));
}

// Needs a non-null m_tdb_api. Pending changes are committed first so that the WNS map reflects the
// copies and moves made so far.
void VESK_QDUP::refresh_wns_map() {
  m_tdb_api->commit_changes();
  m_tdb_api->get_wns_map(m_wns_map);
}

// Runs up to m_iterations rounds, each on a fresh WNS map and a fresh candidate list; with
// m_iterations at 0 or below, no round runs and 0 is returned. duplicate_candidate raises
// m_iteration_duplicates for each copy, and the counts of all rounds are summed into the result.
template <class HANDLE>
int VESK_QDUP::iterate(int threshold, bool check_maxfan, bool check_user_dup, HANDLE handle) {
  print_opening_messages(threshold, check_maxfan, check_user_dup);
  int total = 0;
  for (int i = 1; i <= m_iterations; ++i) {
    refresh_wns_map();
    std::list<VESK_QDUP_CANDIDATE> candidates;
    // A failed search ends the run, and rounds already finished keep their counts.
    if (!find_candidates(candidates, threshold, check_maxfan, check_user_dup)) break;
    m_iteration_duplicates = 0;
    vesk_print_message(2, "QDUP i=%d  Found %u candidates", i, static_cast<unsigned>(candidates.size()));
    bool progress = false;
    // progress is shared by all candidates of the round: handle may set it and, in revert mode,
    // clear it again.
    for (VESK_QDUP_CANDIDATE& candidate : candidates) handle(candidate, progress);
    vesk_print_message(2, "QDUP i=%d  Added %u duplicates", i, static_cast<unsigned>(m_iteration_duplicates));
    total += m_iteration_duplicates;
    // A round in which no candidate made progress ends the loop, even if rounds remain.
    if (!progress) break;
  }
  vesk_print_message(2, "QDUP Added %d duplicates", total);
  return total;
}

bool VESK_QDUP::duplicate_candidates(int threshold, bool check_maxfan, bool check_user_dup) {
  // Threshold 0 selects pure distance mode. That mode needs a trigger distance of at least 1 and
  // does not run when both only-comb and only-ff are set.
  if (threshold == 0 && (m_trigger_dist < 1 || (m_only_comb && m_only_ff))) return false;
  // Any nonzero threshold limits the pass to registers, and the change stays on the members for
  // later calls.
  if (threshold != 0) {
    m_only_comb = false;
    m_only_ff = true;
  }
  // True only when at least one copy was added over all rounds.
  return iterate(threshold, check_maxfan, check_user_dup,
                 [&](VESK_QDUP_CANDIDATE& candidate, bool& progress) {
                   if (duplicate_candidate(candidate, threshold)) progress = true;
                 }) > 0;
}

bool VESK_QDUP::duplicate_with_revert(int threshold, bool check_maxfan, bool check_user_dup) {
  // Both only-flags are cleared, so LUTs and registers are both candidates.
  if (threshold == 0 && m_trigger_dist < 1) return false;
  // The revert switch defaults to on. When it is off, no marker is taken and no cost is compared.
  const bool revert = cfg_is_on("vesk_revert_lut_dup", true);
  m_only_comb = false;
  m_only_ff = false;
  VESK_CTREE* ctree = VESK_AMU::Get()->ctree();
  // Each cost reading commits pending changes and rebuilds the WNS map. A LUT candidate that gets
  // copies pays for it twice, and once more after a revert.
  auto cost_now = [&] {
    refresh_wns_map();
    return vesk_get_wns_cost(m_wns_map);
  };
  return iterate(threshold, check_maxfan, check_user_dup,
                 [&](VESK_QDUP_CANDIDATE& candidate, bool& progress) {
                   VESK_CTREE_MARKER* marker = nullptr;
                   int before = 0;
                   // The marker and the cost are taken before every candidate, but the cost after
                   // duplication is compared only for LUTs. The marker is freed at the end of each
                   // candidate.
                   if (revert) {
                     marker = ctree->get_marker();
                     before = cost_now();
                   }
                   CDB_ATOM_NODE* atom = candidate.oterm->get_my_node();
                   // Read before duplication; an output without an atom counts as not a LUT.
                   const bool is_lut = atom && atom->is_lcell_comb();
                   if (duplicate_candidate(candidate, threshold)) {
                     progress = true;
                     if (is_lut && revert) {
                       const int after = cost_now();
                       vesk_print_message(2, "QDUP after wns: %d", after);
                       vesk_print_message(2, "QDUP before wns %d after wns %d diff %d", before, after,
                                          after - before);
                       // Only a drop in the cost value reverts. A cost of 120 before and 95 after
                       // gives a diff of -25, so the LUT's copies are undone; an equal or higher
                       // value keeps them.
                       if (after - before < 0) {
                         ctree->goto_marker(marker);
                         // This clears the round's shared progress flag, also for earlier
                         // candidates, so the loop stops after this round unless a later candidate
                         // sets it again. m_iteration_duplicates is not lowered, so the printed
                         // counts still include the undone copies.
                         progress = false;
                         const int undone = cost_now();
                         vesk_print_message(2, "QDUP after revert wns: %d", undone);
                         vesk_print_message(2, "QDUP before wns %d after wns %d diff %d", before,
                                            undone, undone - before);
                         // The timing-degradation reason makes the manager drop its record of the
                         // copies. The candidate must be registered, or the assertion fires.
                         const bool rejected = m_candidate_manager.set_candidate_rejected(
                             candidate.oterm, RDB_DUP_REJECTED_TIMING_DEGRADATION);
                         VESK_ASSERT(rejected);
                       }
                     }
                   }
                   if (marker) ctree->free_marker(marker);
                 }) > 0;
}
