// The retiming step: settings, construction and the run with its stop rules.
#include "retime/vesk_retime.h"

#include <optional>

#include "cdb/cdb_atom_node.h"
#include "cfg/cfg.h"
#include "core/vesk_entry.h"
#include "core/vesk_flow.h"
#include "ffv/ffv.h"
#include "fitapi/fitapi_msgs.h"
#include "gen/gen_profile.h"
#include "h/vesk_atom_attr.h"
#include "h/vesk_design.h"
#include "h/vesk_strategy.h"
#include "retime/vesk_retime_slots.h"
#include "retime/vesk_rtm_device.h"
#include "retime/vesk_rtm_flop_mgr.h"
#include "retime/vesk_rtm_legal.h"
#include "retime/vesk_rtm_verification.h"
#include "retime/vesk_rtm_vr.h"
#include "sta/sta.h"
#include "tdb/tdb_types.h"
#include "tdc/tdc_clock_util.h"
#include "timing/vesk_tdb_api.h"
#include "util/vesk_message.h"
#include "util/vesk_settings.h"

bool vesk_rtm_ignore_initial_state = false;
// Starts true. Any construction where retiming is not both disabled for PR and facing a PR
// partition clears it. Otherwise the first enabled run prints the notice once.
bool vesk_rtm_pr_notice_pending = true;
// Only the first enabled run resets the WNS cache with true; later runs skip it.
bool vesk_rtm_reset_cache_pending = true;

namespace {
// Cap on consecutive non-critical accepts. The low-effort value is used only on a VR device in
// post-APL-BLE with the low-effort setting on. Either value can be replaced by
// vesk_retime_max_non_crit_accepts.
constexpr int DEFAULT_NON_CRIT_ACCEPTS = 250;
constexpr int LOW_EFFORT_NON_CRIT_ACCEPTS = 20;

// A WNS or slack is real unless it is one of the two timing sentinels.
bool is_real(int wns) { return wns != TDB_NOTHING_MEASURED && wns != TDB_NOT_SET; }

// The step's profiling bin and profiling switch, closed on every way out.
class RUN_PROFILE {
 public:
  // The switch is on unless vesk_disable_profile_bins is set.
  explicit RUN_PROFILE(const char* title) : m_title(title) {
    GEN_PROFILE_BINS::open_with_tag("VESK", title, 2147483647, "VESK Retime");
    m_switch.emplace(!cfg_is_on("vesk_disable_profile_bins", vesk_disable_profile_bins_default));
  }
  // Setup is undone in reverse order: the profiling switch goes first, then the bin closes. This
  // also happens on every early return from run_enabled after construction.
  ~RUN_PROFILE() {
    m_switch.reset();
    GEN_PROFILE_BINS::close(m_title);
  }
  RUN_PROFILE(const RUN_PROFILE&) = delete;
  RUN_PROFILE& operator=(const RUN_PROFILE&) = delete;

 private:
  const char* m_title;
  std::optional<GEN_PROFILE_PROFILING_ON_OFF> m_switch;
};
}  // namespace

// Most fields come straight from the config. Convex-hull placement is kept only for post-APL-BLE,
// and inverter LUTs only for pre- or post-APL-BLE. Design-level hybrid retiming forces
// m_demux_all. Message level 2 means debug logging, otherwise 3. The non-critical cap is replaced
// by the constructor.
VESK_RETIME_SETTINGS::VESK_RETIME_SETTINGS(int strategy)
    : m_crit_range(cfg_get_int_value("vesk_rtm_crit_range", 0)),
      m_flop_range(vesk_non_negative_setting("vesk_retime_flop_range", 5)),
      m_convex_hull_place_flops(cfg_is_on("vesk_retime_convex_hull_place_flops", false) &&
                                strategy == VESK_POST_APL_BLE),
      m_run_pre_apl_retime(cfg_is_on("vesk_run_pre_apl_retime", false)),
      m_run_early_retime(cfg_is_on("vesk_run_early_retime", false)),
      m_freeze_lut_count(cfg_is_on("vesk_rtm_freeze_lut_count", false)),
      m_disable_carry_chain(cfg_is_on("vesk_rtm_disable_carry_chain", false)),
      m_bypass_recover(cfg_is_on("vesk_rtm_bypass_recover", true)),
      m_demux_recover(cfg_is_on("vesk_rtm_demux_recover", false)),
      m_fix_skip_ff(cfg_is_on("vesk_rtm_fix_skip_ff", true)),
      m_defer_legal(cfg_is_on("vesk_rtm_defer_legal", true)),
      m_defer_bwd_legal(cfg_is_on("vesk_rtm_defer_bwd_legal", true)),
      m_bwd_legalize_fix(cfg_is_on("vesk_rtm_bwd_legalize_fix, true", false)),
      m_check_lut_inputs(cfg_is_on("vesk_rtm_check_lut_inputs", false)),
      m_check_slack_discontinuity(cfg_is_on("vesk_check_slack_discontinuity", false)),
      m_early_reset_anno(cfg_is_on("vesk_rtm_early_reset_anno", false)),
      m_dup_bwd_flops(cfg_is_on("vesk_rtm_dup_bwd_flops", false)),
      m_run_late_retime(cfg_is_on("vesk_run_late_retime", false)),
      m_low_effort_post_apl_ble_retime(cfg_is_on("vesk_low_effort_post_apl_ble_retime", false)),
      m_demux_all(cfg_is_on("vesk_rtm_demux_all", false) || VESK_DESIGN::Get()->m_ccycle_hybrid_retiming),
      m_along_wire(cfg_is_on("vesk_retime_along_wire", false)),
      m_check_location_constraints(cfg_is_on("vesk_retime_check_location_constraints", true)),
      m_create_inv_luts(cfg_is_on("vesk_rtm_create_inv_luts", true) &&
                        (strategy == VESK_PRE_APL_BLE || strategy == VESK_POST_APL_BLE)),
      m_msg_level(cfg_is_on("vesk_rtm_debug_msg", false) ? 2 : 3),
      m_max_queue_size(vesk_non_negative_setting("vesk_retime_max_queue_size", 2147483647)),
      m_legal_max_moves(cfg_get_int_value("vesk_rtm_legal_max_moves", 100)),
      m_wire_retime_distant(vesk_rtm_read_wire_distance()),
      m_flop_dup_max_fanout(cfg_get_int_value("vesk_flop_dup_max_fanout", 1000)),
      m_parallel_threshold_fanout(cfg_get_int_value("vesk_parallel_threshold_fanout", 10)),
      m_min_fanout_flopterm_caching(cfg_get_int_value("vesk_min_fanout_flopterm_caching", 5000)),
      m_wire_retime_margin_diff(cfg_get_int_value("vesk_wire_retime_margin_diff", 100)),
      m_deep_critical_thre(cfg_get_int_value("vesk_rtm_deep_critical_thre", 40)),
      m_max_non_crit_accepts(DEFAULT_NON_CRIT_ACCEPTS) {}

// The settings use the same strategy rule as strategy(): the flow's if there is one, else the
// design's.
VESK_RETIME::VESK_RETIME(VESK_FLOW* flow, const TDC_INCR_WNS_DOMAIN& domain)
    : VESK_ALGORITHM_BASE(flow, domain, "vesk_retime"),
      m_tdb_api(VESK_DESIGN::Get()->m_tdb_api.get()),
      m_settings(flow ? flow->strategy() : VESK_DESIGN::Get()->m_strategy) {
  const VESK_DESIGN* design = VESK_DESIGN::Get();
  vesk_compute_lut_delay_floor(m_tdb_api);
  if (!(design->m_disable_retime_in_pr && design->m_has_pr_partition)) vesk_rtm_pr_notice_pending = false;
  // A null device leaves the step disabled in enabled().
  m_device = vesk_make_rtm_device();
  // Low effort needs all three conditions: a VR device, the setting, and the post-APL-BLE
  // strategy.
  const bool low_effort = dynamic_cast<VESK_RTM_DEVICE_VR*>(m_device.get()) &&
                          m_settings.m_low_effort_post_apl_ble_retime && strategy() == VESK_POST_APL_BLE;
  m_flop_mgr = std::make_unique<VESK_RTM_FLOP_MGR>(domain, m_settings.m_msg_level, vesk_rtm_lut_delay_floor, false);
  m_settings.m_max_non_crit_accepts = vesk_non_negative_setting(
      "vesk_retime_max_non_crit_accepts", low_effort ? LOW_EFFORT_NON_CRIT_ACCEPTS : DEFAULT_NON_CRIT_ACCEPTS);
  m_hint_mgr = FITTER::FFV::RTM_FV_HINT_MANAGER::get_instance();
}

// Netlist watching stops first, then the flop manager is released before the device.
VESK_RETIME::~VESK_RETIME() {
  watch_netlist(false);
  m_flop_mgr.reset();
  m_device.reset();
}

int VESK_RETIME::strategy() const { return m_flow ? m_flow->strategy() : VESK_DESIGN::Get()->m_strategy; }

// Zero when nothing was tried. For example, 3 kept of 12 tried gives 0.25.
float VESK_RETIME::success_rate() const {
  return m_num_tried == 0 ? 0.0f : static_cast<float>(m_num_succeeded) / static_cast<float>(m_num_tried);
}

// The WNS cache is reset with false only when this step is the flow's last retime step.
bool VESK_RETIME::postlude() {
  if (m_flow && m_flow->last_retime_index() == m_flow->current_index()) VESK_RTM_FLOP_MGR::reset_wns_cache(false);
  return VESK_ALGORITHM_BASE::postlude();
}

// `title` is set only for the three retiming strategies. Any other strategy returns false and
// leaves it untouched.
bool VESK_RETIME::enabled(const char** title) const {
  // A family without cell rules is not retimed.
  if (!m_device) return false;
  switch (strategy()) {
    case VESK_POST_APL_BLE:
      *title = "Post APL-BLE Retime";
      return m_settings.m_run_early_retime && VESK_DESIGN::Get()->m_options.do_post_apl_ble_opts;
    case VESK_POST_QUENCH:
      *title = "Post Quench Retime";
      return m_settings.m_run_late_retime;
    case VESK_PRE_APL_BLE:
      *title = "Pre APL-BLE Retime";
      return m_settings.m_run_pre_apl_retime;
    default:
      return false;
  }
}

// Looks back from the step before the current one, clamped to the flow size, for the nearest
// retime step. A step on another domain never blocks. One on the same domain blocks unless its
// success rate is strictly above the flow minimum. For example, with a minimum of 0.1, a previous
// rate of 0.1 skips this run. With no earlier retime step, the run goes ahead.
bool VESK_RETIME::previous_step_succeeded_enough() const {
  if (!m_flow) return true;
  for (int i = std::min(m_flow->current_index(), m_flow->size()) - 1; i >= 0; --i) {
    if (m_flow->kind_at(i) != VESK_ALGORITHM_KIND::RETIME) continue;
    const VESK_ALGORITHM_BASE& previous = m_flow->algorithm(i);
    return !(previous.domain() == m_domain) || previous.success_rate() > m_flow->min_success_rate();
  }
  return true;
}

// Returns true whether the step ran, was disabled or was skipped.
bool VESK_RETIME::run() {
  const char* title = nullptr;
  if (!enabled(&title)) {
    vesk_print_rtm_message(1, "VESK Retime disabled.");
    return true;
  }
  if (!previous_step_succeeded_enough()) return true;
  run_enabled(title);
  return true;
}

void VESK_RETIME::run_enabled(const char* title) {
  // After the quench the moves place their registers in the LABs of the
  // atoms they cross; a design loaded without placement has none to use.
  const std::vector<const CDB_ATOM_NODE*> floating = floating_atoms();
  if (!floating.empty()) {
    const std::string reason = VESK_DESIGN::Get()->floating_atoms_text(floating) +
                               "; the moves after the quench place their registers in LABs";
    FITAPI_MSGS_COMMON::FITAPI_FITTER_VESK_RTM_NOTHING_DONE(title, reason.c_str());
    return;
  }
  // Profiling starts only after the placement check, so a run refused for floating atoms opens no
  // bin.
  RUN_PROFILE profile(title);
  // Pending changes are committed and timing refreshed before any WNS or slack is read below.
  m_tdb_api->commit_changes();
  sta_increm_update_timing();
  watch_netlist(true);
  if (vesk_rtm_reset_cache_pending) VESK_RTM_FLOP_MGR::reset_wns_cache(true);
  m_flop_mgr->track_changed_flops(false);
  begin_move_records();
  if (vesk_rtm_pr_notice_pending) {
    FITAPI_MSGS_COMMON::FITAPI_FITTER_VESK_RTM_DISABLED_FOR_PR();
    vesk_rtm_pr_notice_pending = false;
  }
  reset_counters();
  m_num_inversion_skips = 0;
  vesk_rtm_reset_cache_pending = false;
  m_wns_map.clear();
  // A domain that check_fmax reports as deeply critical gets no flop collection in this run.
  if (!check_fmax())
    m_flop_mgr->collect_flops(m_settings.m_flop_range, m_settings.m_max_queue_size,
                              m_settings.m_max_non_crit_accepts);
  // Counted before any move, this is the flop count reported in the summary.
  const int collected = static_cast<int>(m_flop_mgr->flops().size());
  // With an empty queue, the summary reports zero moves tried and zero kept.
  if (m_flop_mgr->queue_size() == 0) {
    vesk_print_rtm_message(1, "No flops in design!");
    end_run();
    FITAPI_MSGS_COMMON::FITAPI_FITTER_VESK_RTM_SUMMARY(title, collected, 0, 0);
    return;
  }
  // The verifier, when verification is enabled, lives until this function returns, so it spans the
  // moves and the summary.
  std::unique_ptr<FITTER::FFV::FITTER_SUBSTAGE_VERIFIER> verifier;
  if (vesk_rtm_verification_enabled(true)) verifier = vesk_make_substage_verifier("retime", m_flow ? m_flow->name() : "", 2);
  iterate();
  check_floating_atoms();
  // Along-wire moves are told to use their post-APL-BLE mode only in that strategy.
  retime_along_wire(strategy() == VESK_POST_APL_BLE);
  print_statistics();
  end_run();
  FITAPI_MSGS_COMMON::FITAPI_FITTER_VESK_RTM_SUMMARY(title, collected, static_cast<int>(m_num_tried),
                                                    static_cast<int>(m_num_succeeded));
}

// All domains, or a domain missing from the map, always counts as hot. Otherwise a sentinel WNS,
// or a WNS below the margin, is hot. For example, with margin 0, a WNS of -50 is hot and 30 is
// not.
bool VESK_RETIME::domain_is_hot(const VESK_WNS_MAP& map, int skip_domain_margin) const {
  if (m_domain.is_all_domains()) return true;
  auto entry = map.find(m_domain);
  if (entry == map.end()) return true;
  const int wns = entry->second[1];
  return !is_real(wns) || wns < skip_domain_margin;
}

// Each pass reads a fresh WNS map. A changed map replaces the cached one and forces a full refresh
// of the candidate records. kept_at_full_refresh records the kept-move count at that refresh, and
// the stop rules below compare against it.
void VESK_RETIME::iterate() {
  const int skip_domain_margin = cfg_get_int_value("vesk_retime_skip_domain_margin", 0);
  const int skip_flop_margin = cfg_get_int_value("vesk_retime_skip_flop_margin", 0);
  m_iteration = 0;
  std::vector<VESK_RTM_CANDIDATE> candidates;
  bool first = true;
  bool refresh_all = false;
  unsigned kept_at_full_refresh = 0;  // m_num_succeeded when every record was last refreshed
  for (;;) {
    ++m_iteration;
    VESK_WNS_MAP wns;
    m_tdb_api->get_wns_map(wns);
    const bool hot = domain_is_hot(wns, skip_domain_margin);
    const bool changed = !vesk_compare_wns_maps(m_wns_map, wns, nullptr);
    if (changed) m_wns_map = wns;
    if (changed || refresh_all) kept_at_full_refresh = m_num_succeeded;
    collect_candidates(candidates, changed || refresh_all, first);
    first = false;
    refresh_all = false;
    // On a cool domain the pass stops the whole step if the first candidate's flop has a real
    // worst slack, over input and output, of at least the flop margin. For example, with margin 0,
    // a slack of 15 stops.
    if (!hot && !candidates.empty()) {
      const CDB_ATOM_NODE* atom = candidates.front().m_flop->m_atom;
      const int slack = std::min(m_tdb_api->get_atom_output_worst_slack(atom), m_tdb_api->get_atom_input_worst_slack(atom));
      if (is_real(slack) && slack >= skip_flop_margin) {
        vesk_print_rtm_message(1, "Skipping retiming on domain {%d, %d} domain-wns = %d flop-wns = %d -- %s", m_domain[2],
                               m_domain[3], wns.find(m_domain)->second[1], m_tdb_api->get_atom_worst_slack(atom),
                               VESK_DESIGN::Get()->get_node_hpath(atom).c_str());
        return;
      }
    }
    // The result is not used; progress is judged through the candidate list, the queue position
    // and the counters.
    try_candidates(candidates);
    if (candidates.empty() || m_queue_pos >= static_cast<int>(m_flop_mgr->queue().candidate_count())) {
      // The reports name the registers around edited structure, not every
      // register whose margin a kept move changed: the end is decided only
      // on costs refreshed after the last kept move.
      if (m_num_succeeded != kept_at_full_refresh) {
        refresh_all = true;
        continue;
      }
      vesk_print_rtm_message(1, "Stopping since no further improvement can be done.");
      return;
    }
    // The run stops once consecutive non-critical accepts reach the cap: 250 by default, 20 at low
    // effort.
    if (m_num_non_crit_accepts >= static_cast<unsigned>(m_settings.m_max_non_crit_accepts)) {
      vesk_print_rtm_message(1, "Stopping on reaching threshold for continuous non-critical acceptances.");
      return;
    }
  }
}

// Tries candidates in order and stops at the first kept move. Before each try, it stores the
// candidate's info, with the failed flag cleared, under the LUT's node for its direction, and
// empties the LABs to legalize. A LUT output used as a sum out takes the carry-chain move. Returns
// false when no move is kept, including for an empty list.
bool VESK_RETIME::try_candidates(const std::vector<VESK_RTM_CANDIDATE>& candidates) {
  for (const VESK_RTM_CANDIDATE& candidate : candidates) {
    const bool forward = candidate.m_info.m_forward;
    RTM_LUT_INFO info = candidate.m_info;
    info.m_failed_move = false;
    failure_info(forward)->set(candidate.m_lut_out->get_my_node(), info);
    m_labs_to_legalize.clear();
    const bool carry = candidate.m_lut_out->is_used_as(DB_SUM_OUT);
    const char* name = forward ? (carry ? "FwdCC" : "FwdComb") : (carry ? "BwdCC" : "BwdComb");
    log_move_try(candidate.m_flop, name);
    bool kept;
    if (forward)
      kept = carry ? fwd_cc(candidate.m_lut_out, candidate.m_flop) : fwd_comb(candidate.m_lut_out, candidate.m_flop);
    else
      kept = carry ? bwd_cc(candidate.m_lut_out, candidate.m_flop) : bwd_comb(candidate.m_lut_out, candidate.m_flop);
    if (kept) return true;
  }
  return false;
}

// Prints only when the retime log level is at least 1. Both percentages are 0 when nothing was
// tried.
void VESK_RETIME::print_statistics() const {
  if (vesk_get_rtm_log_channel().level < 1) return;
  const double fmax_share = m_num_tried == 0 ? 0.0 : 100.0 * m_num_fmax_moves / m_num_tried;
  vesk_print_rtm_message(1, "========================================");
  vesk_print_rtm_message(1, "VESK Retiming Statistics:");
  vesk_print_rtm_message(1, "----------------------------------------");
  vesk_print_rtm_message(1, "Num Moves Tried: %u", m_num_tried);
  vesk_print_rtm_message(1, "Num Moves Succeeded: %u [%.2f%%]", m_num_succeeded, 100.0 * success_rate());
  vesk_print_rtm_message(1, "Fmax improving moves: %u [%.2f%%]", m_num_fmax_moves, fmax_share);
  vesk_print_rtm_message(1, "Num Flops Added: %d", m_num_flops_added);
  vesk_print_rtm_message(1, "Num LUTs Added: %d", m_num_luts_added);
  vesk_print_rtm_message(1, "Num Candidates Skipped (inverted data input): %d", m_num_inversion_skips);
  if (m_settings.m_along_wire) {
    vesk_print_rtm_message(1, "Num Forward Moves Alonged Wire: %d", m_num_fwd_wire_moves);
    vesk_print_rtm_message(1, "Num Backward Moves Alonged Wire: %d", m_num_bwd_wire_moves);
  }
  vesk_print_rtm_message(1, "----------------------------------------");
}

// True means the domain is deeply critical: period minus WNS exceeds 1000 times the threshold. For
// example, a threshold of 40 gives a limit of 40000. A period of 10000 with a WNS of -35000 gives
// 45000, so the result is true. That WNS is also below -20000, so the warning prints an Fmax of
// 1e6/45000, about 22.2. All domains, a missing entry, a negative clock or an unknown clock return
// false.
bool VESK_RETIME::check_fmax() {
  VESK_WNS_MAP map;
  m_tdb_api->get_wns_map(map);
  auto entry = map.find(m_domain);
  if (m_domain.is_all_domains() || entry == map.end()) return false;
  const int clock = m_domain[2];
  TDC_CLOCK_RECORD record;
  if (clock < 0 || !tdc_get_clock_util()->get_clock(clock, record)) return false;
  const long long period = record.period;
  const long long wns = entry->second[1];
  const long long limit = 1000LL * m_settings.m_deep_critical_thre;
  if (period - wns <= limit) return false;
  // The nonzero checks keep both divisions in the message defined.
  if (wns < -500LL * m_settings.m_deep_critical_thre && period - wns != 0 && period != 0)
    vesk_print_rtm_message(0, "WARNING: Clock: '%s', FMax: %f MHz, is unlikely to meet the %f MHz constraint.",
                           record.name.c_str(), 1e6 / static_cast<double>(period - wns), 1e6 / static_cast<double>(period));
  return true;
}

// Logs only at message level 2, that is, with vesk_rtm_debug_msg on. An unplaced atom shows [-1,
// -1]. A domain missing from the cached map shows TDB_NOT_SET.
void VESK_RETIME::log_move_try(const VESK_RTM_FLOP* flop, const char* move) const {
  if (m_settings.m_msg_level != 2) return;
  const CDB_ATOM_NODE* atom = flop->m_atom;
  auto entry = m_wns_map.find(m_domain);
  const int dom_wns = entry == m_wns_map.end() ? TDB_NOT_SET : entry->second[1];
  int x = -1, y = -1;
  if (!atom->get_eplace_location(x, y)) x = y = -1;
  vesk_print_rtm_message(2, "{%d, %d} %s[%d]: input = %d q = %d dom_wns = %d WNS_COST = %d -- [%d, %d] (%d)  %s",
                         m_domain[2], m_domain[3], move, m_iteration, m_tdb_api->get_atom_input_worst_slack(atom),
                         m_tdb_api->get_atom_output_worst_slack(atom), dom_wns, vesk_get_wns_cost(m_wns_map), x, y,
                         atom->get_id(), VESK_DESIGN::Get()->get_node_hpath(atom).c_str());
}
