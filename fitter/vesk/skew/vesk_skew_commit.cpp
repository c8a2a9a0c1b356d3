// The end of a run of skew steps: the postlude of its last step writes the
// chosen values into the netlist (greedy and global) or hands the clock-edge
// skews to the caller (skew-based RACAD), puts a commit that made the design
// worse back, and empties the process-wide tables.
#include <algorithm>
#include <cstdlib>

#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_netlist.h"
#include "cdb/cdb_atom_node.h"
#include "cga/cga.h"
#include "core/vesk_flow.h"
#include "fitapi/fitapi_msgs.h"
#include "h/vesk_amu.h"
#include "lchip/lchip_vimo_manager.h"
#include "retime/vesk_rtm_flop_mgr.h"
#include "skew/vesk_skew_core.h"
#include "skew/vesk_skew_state.h"
#include "sta/sta.h"
#include "tdb/tdb_netlist.h"
#include "tdc/tdc_accessories.h"
#include "tdc/tdc_incr.h"
#include "timing/vesk_tdb_api.h"
#include "util/vesk_message.h"
#include "util/vesk_profile.h"
#include "vcm/vcm.h"

// These process-wide tables are shared by every skew step of a run and emptied by
// clear_static_caches when the run ends.
ZTL_HASH_LITE<CDB_ATOM_ITERM*, VESK_CELL_MODE> VESK_SKEW_CORE::m_flop_cell_type;
ZTL_HASH_LITE<CDB_ATOM_ITERM*, int> VESK_SKEW_CORE::m_clock_skew_values;
ZTL_HASH_LITE<CDB_ATOM_ITERM*, std::vector<std::vector<VESK_EDGE_DELAY>>> VESK_SKEW_CORE::m_flop_clk_delay_cache;
// Each of the four settings starts at the sentinel until measure_clock_delays writes its largest
// increase.
std::array<int, 4> VESK_SKEW_CORE::s_max_setting_increase = {-2147483647, -2147483647, -2147483647, -2147483647};
ZTL_HASH_LITE<int, std::vector<CDB_ATOM_ITERM*>> VESK_SKEW_CORE::m_half_sect_id_clks_map;
ZTL_HASH_LITE<int, std::vector<VESK_ROW_CLOCK_RECORD>> VESK_SKEW_CORE::m_region_row_clocks;
ZTL_HASH_LITE<TDB_EDGE*, std::vector<VESK_EDGE_DELAY>> VESK_SKEW_CORE::m_org_4delay_map;
ZTL_HASH_LITE<long long, std::array<std::vector<CDB_ATOM_ITERM*>, 2>> VESK_SKEW_CORE::m_clk_root_sink_cache;
ZTL_HASH_LITE<long long, VESK_SKEW_VECTOR> VESK_SKEW_CORE::m_clock_skew_type;
ZTL_HASH_LITE<CDB_ATOM_ITERM*, VESK_SKEW_PIN_START> VESK_SKEW_CORE::m_run_start_pins;
// The WNS cost at the run's start. postlude compares the committed cost against it.
int VESK_SKEW_CORE::s_run_start_cost = 0;
bool VESK_SKEW_CORE::s_run_prepared = false;
VESK_SKEW_STAGE_TOTALS VESK_SKEW_CORE::s_stage_totals;
const char* VESK_SKEW_CORE::s_stage_off_reason = nullptr;
ZTL_HASH_LITE<TDB_EDGE*, int> VESK_SKEW_CORE::m_tdb_edge_skew_map;

namespace {

// When s_debug_timing_gap_limit equals this value, commit_leaves_run is true and commit_skews
// writes nothing.
constexpr int NO_GAP_CHECK = -999;

// Greedy, global and RACAD steps count as skew steps for run and stage boundaries.
bool is_skew_kind(VESK_ALGORITHM_KIND kind) {
  return kind == VESK_ALGORITHM_KIND::GREEDY_SKEW || kind == VESK_ALGORITHM_KIND::GLOBAL_SKEW ||
         kind == VESK_ALGORITHM_KIND::SKEW_BASED_RACAD;
}

// Commits the pending changes and re-times the whole design with incremental
// timing off, as bulk rewrites of clock edges do.
void full_retime(VESK_TDB_API& tdb) {
  // Incremental timing stays off while pending changes commit and the full update runs, and is
  // switched back on only afterwards.
  tdb.set_incremental_timing(false);
  tdb.commit_changes();
  tdc_get_accessories()->prepare_full_update();
  sta_full_update_timing(tdb.full_update_option());
  tdb.set_incremental_timing(true);
}

}  // namespace

// The flow's last step always ends a run. An earlier step ends it only when the next step is not a
// skew step, and step 0 never does. For [greedy, global, timing], index 0 gives false and index 1
// gives true.
bool VESK_SKEW_CORE::ends_run() const {
  const int i = m_flow->current_index();
  const int last = m_flow->size() - 1;
  if (i < last) return i != 0 && !is_skew_kind(m_flow->kind_at(i + 1));
  return true;
}

// True when no later step in the flow is a skew step.
bool VESK_SKEW_CORE::ends_stage() const {
  for (int k = m_flow->current_index() + 1; k < m_flow->size(); ++k)
    if (is_skew_kind(m_flow->kind_at(k))) return false;
  return true;
}

bool VESK_SKEW_CORE::postlude() {
  // The key switches the greedy steps off; a global or RACAD run, which
  // does not read it, still ends in its commit.
  if (!m_run_post_route_skewopt && !s_run_prepared) {
    if (!s_stage_off_reason) s_stage_off_reason = "vesk_run_post_route_skewopt is off";
    say_stage_summary();
    return VESK_ALGORITHM_BASE::postlude();
  }
  {
    const VESK_PROFILE_SCOPE profile("Post Route Skew Optimization Postlude", "VESK SkewOpt");
    const int last = m_flow->size() - 1;
    // Steps in the middle of a run skip the commit and the clearing, and only drop change-manager
    // checkpoints.
    if (ends_run()) {
      // A run none of whose steps worked has nothing to commit.
      if (s_run_prepared) {
        // The skew log is forced on for the commit and restored afterwards.
        const bool log_active = s_skew_log_active;
        s_skew_log_active = true;
        build_value_index_maps(!s_ideal_clk_skew_flow);
        optimize_ram_dsp();
        if (kind() == VESK_ALGORITHM_KIND::SKEW_BASED_RACAD) {
          commit_racad_skews();
        } else if (commit_skews()) {
          VESK_WNS_MAP wns;
          m_tdb_api->get_wns_map(wns);
          // If the WNS cost after the commit is below the run's start cost, the commit is undone.
          if (const int cost = vesk_get_wns_cost(wns); cost < s_run_start_cost) revert_commit(cost);
        }
        // The location check and the in-routing register report run only at the flow's last step.
        if (m_flow->current_index() == last) {
          check_lab_locations();
          if (kind() != VESK_ALGORITHM_KIND::GREEDY_SKEW)
            for (CDB_ATOM_NODE* node : m_atom_netlist->nodes(CDB_TRAVERSE::FLATTEN))
              if (VESK_DESIGN::Get()->is_vimo_reg(node))
                vesk_print_message(2, "Skew: in-routing register %s after an ideal skew run",
                                   node->get_name().c_str());
        }
        m_tdb_api->commit_changes();
        sta_increm_update_timing();
        s_skew_log_active = log_active;
        s_stage_totals.ran = true;
        s_stage_totals.changed_pins += count_changed_pins();
      }
      // Run state is reset at every run end, whether or not the run prepared anything.
      s_ideal_clk_skew_flow = false;
      clear_static_caches();
      s_first_skew_step = true;
      s_run_prepared = false;
      VESK_RTM_FLOP_MGR::reset_wns_cache(false);
    }
    // Non-RACAD steps must leave no pending change-manager work, and their checkpoints are
    // dropped.
    if (kind() != VESK_ALGORITHM_KIND::SKEW_BASED_RACAD) {
      VESK_ASSERT(!m_tdb_api->has_vcm_pending_changes());
      VESK_AMU* amu = VESK_AMU::Get();
      if (amu && amu->m_vcm) amu->clear_vcm_checkpoints();
    }
  }
  say_stage_summary();
  return VESK_ALGORITHM_BASE::postlude();
}

// Every step adds its tried and kept counts. The message and the reset happen only at the last
// skew step of the stage.
void VESK_SKEW_CORE::say_stage_summary() {
  s_stage_totals.tried += m_num_tried;
  s_stage_totals.kept += m_num_succeeded;
  if (!ends_stage()) return;
  // A nested run of the RACAD manager is part of the pass that asked for it.
  if (s_racad_mode == 0) {
    const bool racad = kind() == VESK_ALGORITHM_KIND::SKEW_BASED_RACAD;
    const char* title = racad ? "Skew-based RACAD (clock-edge skews for the caller; the design is not changed)"
                        : ideal() ? "Global skew"
                                  : "Greedy skew";
    if (!s_stage_totals.ran)
      FITAPI_MSGS_COMMON::FITAPI_FITTER_VESK_SKEW_NOTHING_DONE(
          title, s_stage_off_reason ? s_stage_off_reason : "no skew step passed its gate");
    else
      FITAPI_MSGS_COMMON::FITAPI_FITTER_VESK_SKEW_SUMMARY(title, static_cast<int>(s_stage_totals.tried),
                                                          static_cast<int>(s_stage_totals.kept),
                                                          s_stage_totals.changed_pins);
  }
  s_stage_totals = {};
  s_stage_off_reason = nullptr;
}

// A pin counts once if either its flop setting differs from the one saved at run start, or its
// routed row clock does. The setting check applies only to pins that are not row-clocked.
int VESK_SKEW_CORE::count_changed_pins() const {
  const LCHIP_VIMO_MANAGER* vimo = vimo_manager();
  int changed = 0;
  for (const auto& [pin, start] : m_run_start_pins) {
    CDB_ATOM_NODE* atom = pin->get_my_node();
    auto mode_iter = m_flop_cell_type.find(pin);
    const bool row_clocked = !atom->is_ff() || (mode_iter != m_flop_cell_type.end() && mode_iter->second == DIM_FF);
    const bool setting = !row_clocked && cga_get_clock_delay_index(atom) != start.setting_index;
    const bool rowclock = vimo && vimo->get_routed_rowclock(pin).first != start.rowclock;
    if (setting || rowclock) ++changed;
  }
  return changed;
}

// Also true when the gap check is disabled by NO_GAP_CHECK or the RACAD hold mode is on.
bool VESK_SKEW_CORE::commit_leaves_run() const {
  // Under the RACAD manager the run's delays are the RACAD itself: the
  // manager's removal puts every edge back.
  return s_racad_mode != 0 || s_debug_timing_gap_limit == NO_GAP_CHECK || m_racad_hold_mode;
}

bool VESK_SKEW_CORE::commits_settings() const { return !commit_leaves_run() && !m_incr_flow; }

// Returns true only when it wrote values into the netlist. The flow is: an optional ideal fmax
// report, then undoing the ideal shifts, then setting flop enums and collecting row-clocked pins,
// then rerouting and moving those pins, then a full retime and the gap check.
bool VESK_SKEW_CORE::commit_skews() {
  if (commit_leaves_run()) return false;
  if (m_incr_flow) {
    // Every kept greedy value is a netlist change already; a global run's
    // ideal delays are timing the netlist does not hold.
    if (s_ideal_clk_skew_flow) {
      if (const int kept = count_kept_values(); kept > 0)
        FITAPI_MSGS_COMMON::FITAPI_FITTER_VESK_SKEW_NOT_COMMITTED(
            kept, "a global skew run commits only without the change manager (vesk_use_vcm=off)");
      restore_ideal_delays(true);
    }
    return false;
  }
  m_tdb_api->set_skew_commit_mode(true);
  // Without a gap check, ideal stays at 0x7fffffff and is not compared.
  int ideal = 0x7fffffff;
  if (s_debug_timing_gap_limit >= 0) {
    full_retime(*m_tdb_api);
    ideal = report_fmax(true);
  }
  // An ideal run moved clock edges (the pre-shift every one of them): they
  // all go back, and the settings written below carry the kept skews.
  if (s_ideal_clk_skew_flow) restore_ideal_delays(false);
  const LCHIP_VIMO_MANAGER* vimo = vimo_manager();
  ZTL_HASH_LITE<unsigned, std::vector<VESK_EDGE_DELAY>> zero_delay_cache;
  std::vector<std::pair<CDB_ATOM_ITERM*, int>> row_clocked;
  for (CDB_ATOM_NODE* atom : m_atom_netlist->nodes(CDB_TRAVERSE::FLATTEN)) {
    std::vector<CDB_ATOM_ITERM*> pins;
    skew_clock_pins(atom, pins);
    for (CDB_ATOM_ITERM* p : pins) {
      auto value_iter = m_clock_skew_values.find(p);
      auto mode_iter = m_flop_cell_type.find(p);
      auto start_iter = m_run_start_pins.find(p);
      // A pin that took no part, or whose value the run left, keeps what it has.
      if (value_iter == m_clock_skew_values.end() || mode_iter == m_flop_cell_type.end() ||
          start_iter == m_run_start_pins.end() || value_iter->second == start_iter->second.value)
        continue;
      const int v = value_iter->second;
      const VESK_CELL_MODE mode = mode_iter->second;
      const bool by_row_clock = mode == DIM_FF || !atom->is_ff();
      // A row-clocked pin reads its routed row-clock delay, which is -1 without a chip manager. A
      // flop reads its clock delay index.
      const int held = by_row_clock ? (vimo ? vimo->get_routed_rowclock_delay(p) : -1) : cga_get_clock_delay_index(atom);
      uint8_t k = 0;
      // An ideal run maps the value to the nearest setting. A greedy run maps it to an index and
      // drops it when that pin's clock has no such setting.
      if (s_ideal_clk_skew_flow) {
        k = nearest_setting(mode, !atom->is_ff(), v);
      } else {
        const bool four = m_has_4skew && vesk_is_four_value_mode(mode);
        k = get_skew_value_index(v, has_register_value(atom, mode), four);
        int physical = 0;
        if (!setting_value(mode, !atom->is_ff(), k, physical)) {
          vesk_print_message(2, "Skew: %s keeps its setting: its clock has no setting %d",
                             VESK_DESIGN::Get()->get_iterm_name(p).c_str(), k);
          continue;
        }
      }
      // A pin already on the chosen index needs no change.
      if (k == held) continue;
      if (by_row_clock)
        row_clocked.emplace_back(p, k);
      else
        m_tdb_api->set_atom_enum_data(atom, k);
      // Only greedy runs correct the clock edge, from held (clamped at 0) to the new index.
      if (!s_ideal_clk_skew_flow) reset_clock_pin_delay(p, mode, k, static_cast<uint8_t>(std::max(held, 0)));
    }
  }
  if (s_skew_cache_debug) check_zero_delay_cache(zero_delay_cache, true);
  m_tdb_api->reroute_vimo_clocks();
  m_tdb_api->set_incremental_timing(false);
  ZTL_HASH_LITE<CDB_ATOM_ITERM*, int> done;
  std::vector<CDB_ATOM_ITERM*> moved;
  for (const auto& [p, k] : row_clocked) {
    // An ideal run reserves the region now without assigning settings. The records start at delay
    // 0, and move_clock_to_setting assigns them as pins arrive. A null initial always selects the
    // forward move.
    if (s_ideal_clk_skew_flow && vimo) reserve_row_clocks(p, false);
    if (!move_clock_to_setting(p, nullptr, done, moved, k))
      vesk_print_message(2, "Skew: %s keeps its row clock: its region has no spare row clock for setting %d",
                         VESK_DESIGN::Get()->get_iterm_name(p).c_str(), k);
  }
  full_retime(*m_tdb_api);
  if (s_debug_timing_gap_limit >= 0) {
    const int new_wns = report_fmax(false);
    // For example, an ideal cost of 1000 and a committed 940 give a delta of 60, which is reported
    // if the limit is 50.
    const int64_t delta = std::llabs(static_cast<int64_t>(ideal) - new_wns);
    if (delta > s_debug_timing_gap_limit) {
      vesk_print_rtm_message(1, "Pre/Post timing gap larger than '%d', ideal_wns: %d, new_wns: %d, wns_delta: %d",
                             s_debug_timing_gap_limit, ideal, new_wns, static_cast<int>(delta));
      if (s_skew_cache_debug) check_zero_delay_cache(zero_delay_cache, false);
    }
  }
  m_tdb_api->set_skew_commit_mode(false);
  return true;
}

int VESK_SKEW_CORE::count_kept_values() const {
  int kept = 0;
  // Counts pins whose current value differs from the one saved at run start.
  for (const auto& [pin, start] : m_run_start_pins)
    if (auto value = m_clock_skew_values.find(pin); value != m_clock_skew_values.end() && value->second != start.value)
      ++kept;
  return kept;
}

// Non-block modes just zero the clock edge delay. Block modes remove the measured difference
// between the new and the starting setting. For example, a max_rise of 500 with a delta of 40 for
// index 2 and 10 for index 1 becomes 470.
void VESK_SKEW_CORE::reset_clock_pin_delay(CDB_ATOM_ITERM* clock_pin, VESK_CELL_MODE mode, uint8_t value_index,
                                           uint8_t start_index) {
  CDB_ATOM_NODE* atom = clock_pin->get_my_node();
  if (mode != TAV_LATRAM && mode != TAV_RAM && mode != TAV_DSP && mode != FP_MAC) {
    m_tdb_api->set_clock_edge_delay(atom, 0, false);
    return;
  }
  TDB_EDGE* clk_edge = m_tdb_api->get_iterm_clock_edge(clock_pin);
  VESK_ASSERT(clk_edge != nullptr);
  auto clk_iter = m_flop_clk_delay_cache.find(clock_pin);
  // Index k reads entry k-1, so the cache needs at least max(value_index, start_index) entries.
  if (clk_iter == m_flop_clk_delay_cache.end() || clk_iter->second.size() < std::max(value_index, start_index)) {
    vesk_print_message(2, "Skew: %s has no measured delay for setting %d; its clock edge is left as it is",
                       VESK_DESIGN::Get()->get_iterm_name(clock_pin).c_str(), value_index);
    return;
  }
  std::vector<VESK_EDGE_DELAY> skewed_delay_vec = read_edge_delays(clk_edge);
  auto delta_of = [&](uint8_t index, size_t corner) {
    // Index 0 is the unskewed clock, so its delta is zero.
    return index == 0 ? VESK_EDGE_DELAY{0, 0, 0, 0} : clk_iter->second[size_t(index - 1)][corner];
  };
  VESK_ASSERT(skewed_delay_vec.size() == clk_iter->second.front().size());
  for (size_t c = 0; c < skewed_delay_vec.size(); ++c) {
    VESK_EDGE_DELAY& d = skewed_delay_vec[c];
    const VESK_EDGE_DELAY add = delta_of(value_index, c), from = delta_of(start_index, c);
    d = {d.max_rise - (add.max_rise - from.max_rise), d.min_rise - (add.min_rise - from.min_rise),
         d.max_fall - (add.max_fall - from.max_fall), d.min_fall - (add.min_fall - from.min_fall)};
  }
  write_edge_delays(clk_edge, skewed_delay_vec);
}

// Returns the WNS cost and, when the per-phase fmax report is enabled, prints fmax. If
// s_skew_flop_id names a register, it also prints that register's margins and slacks. In RACAD
// mode 3 it prints 0x3fffffff instead of reading hold slack.
int VESK_SKEW_CORE::report_fmax(bool ideal_title) {
  if (m_tdb_api->m_report_fmax_per_phase && !m_tdb_api->m_no_show_fmax && m_tdb_api->m_tdc_incr)
    m_tdb_api->m_tdc_incr->print_fmax_across_loaded_corners(ideal_title ? "Ideal_FMAX_Post_Skew" : "FMAX_Post_Commit",
                                                            false, false);
  VESK_WNS_MAP wns;
  m_tdb_api->get_wns_map(wns);
  const int cost = vesk_get_wns_cost(wns);
  if (s_skew_flop_id == -1) return cost;
  CDB_ATOM_NODE* flop = m_atom_netlist->get_atom_by_id(static_cast<unsigned>(s_skew_flop_id));
  if (!flop || !flop->is_ff()) {
    vesk_print_rtm_message(1, "vesk_skew_flop_id %d names no register", s_skew_flop_id);
    return cost;
  }
  const TDB_NETLIST* tdb = m_tdb_api->m_tdb_netlist;
  const CDB_ATOM_OTERM* q = flop->get_output_term_by_type(DB_REG_OUT);
  TDB_NODE* q_node = q ? tdb->get_tdb_node_from_oterm(q) : nullptr;
  const CDB_ATOM_ITERM* d = flop->get_input_term_by_type(DB_DATA_IN);
  TDB_NODE* d_node = d ? m_tdb_api->get_iterm_node(d) : nullptr;
  VESK_ASSERT(d_node != nullptr);
  vesk_print_rtm_message(1, "output_margin: %d, input_margin: %d, output_slack: %d, input_slack: %d, hold_slack: %d",
                         q_node ? sta_get_min_margin(wns, q_node, true) : 0x7fffffff,
                         sta_get_min_margin(wns, d_node, true), q_node ? m_tdb_api->get_node_worst_slack(q_node) : 0,
                         m_tdb_api->get_node_worst_slack(d_node),
                         s_racad_mode == 3 ? 0x3fffffff : sta_get_node_worst_hold_slack(d_node, true));
  return cost;
}

void VESK_SKEW_CORE::drop_uncollected_skews() {
  // Skews left from an earlier RACAD run are discarded before new ones are stored.
  if (m_tdb_edge_skew_map.empty()) return;
  vesk_print_message(2, "Skew: %u clock-edge skews of an earlier RACAD run were not collected; dropped",
                     m_tdb_edge_skew_map.size());
  m_tdb_edge_skew_map.clear();
}

void VESK_SKEW_CORE::commit_racad_skews() {
  drop_uncollected_skews();
  m_tdb_api->set_incremental_timing(false);
  std::vector<TDB_EDGE*> edges;
  collect_register_clock_edges(edges);
  for (TDB_EDGE* e : edges) {
    const std::vector<VESK_EDGE_DELAY> current = read_edge_delays(e);
    auto delay_iter = m_org_4delay_map.find(e);
    VESK_ASSERT(delay_iter != m_org_4delay_map.end());
    // The skew is the first corner's max_rise minus its saved value, and only non-zero skews are
    // kept. In mode 0 each edge is written back to its saved delays and retimed. Under the RACAD
    // manager the skewed delays stay in place.
    const int skew = current.front().max_rise - delay_iter->second.front().max_rise;
    if (skew != 0) m_tdb_edge_skew_map.insert(e, skew);
    if (s_racad_mode == 0) write_edge_delays(e, delay_iter->second);
  }
  m_tdb_api->set_incremental_timing(true);
  if (s_racad_mode != 0) return;
  m_tdb_api->commit_changes();
  sta_full_update_timing(m_tdb_api->full_update_option());
}

// Every saved edge is written back unshifted. The full retime follows only when retime is set.
void VESK_SKEW_CORE::restore_ideal_delays(bool retime) {
  m_tdb_api->set_incremental_timing(false);
  for (const auto& [edge, delays] : m_org_4delay_map) write_edge_delays(edge, delays);
  m_tdb_api->set_incremental_timing(true);
  if (!retime) return;
  m_tdb_api->commit_changes();
  sta_full_update_timing(m_tdb_api->full_update_option());
}

// Flops are returned to their saved setting with a zero clock edge delay. Pins with a saved row
// clock are moved back to it, and the design is then rerouted and retimed before the new cost is
// logged.
void VESK_SKEW_CORE::revert_commit(int committed_cost) {
  LCHIP_VIMO_MANAGER* vimo = m_tdb_api->m_vimo_manager.get();
  for (const auto& [pin, start] : m_run_start_pins) {
    CDB_ATOM_NODE* atom = pin->get_my_node();
    auto mode_iter = m_flop_cell_type.find(pin);
    const bool row_clocked = !atom->is_ff() || (mode_iter != m_flop_cell_type.end() && mode_iter->second == DIM_FF);
    if (!row_clocked && cga_get_clock_delay_index(atom) != start.setting_index) {
      m_tdb_api->set_atom_enum_data(atom, static_cast<unsigned char>(start.setting_index));
      m_tdb_api->set_clock_edge_delay(atom, 0, false);
    }
    if (!vimo || start.rowclock == -1 || vimo->get_routed_rowclock(pin).first == start.rowclock) continue;
    std::vector<CDB_ATOM_ITERM*> moved;
    move_iterm_to_rowclock(pin, static_cast<unsigned>(start.rowclock), moved);
    for (CDB_ATOM_ITERM* iterm : moved) m_tdb_api->record_modified_atom(iterm->get_my_node());
  }
  m_tdb_api->reroute_vimo_clocks();
  full_retime(*m_tdb_api);
  VESK_WNS_MAP wns;
  m_tdb_api->get_wns_map(wns);
  vesk_print_rtm_message(1, "Skew commit reverted: WNS cost %d -> %d", committed_cost, vesk_get_wns_cost(wns));
}

void VESK_SKEW_CORE::clear_static_caches() {
  // Inner containers are emptied before the maps are cleared, and every setting's largest increase
  // goes back to the sentinel.
  for (auto& [key, lists] : m_clk_root_sink_cache) lists = {};
  for (auto& [sink, vectors] : m_flop_clk_delay_cache) vectors.clear();
  for (auto& [edge, delays] : m_org_4delay_map) delays.clear();
  for (auto& [region, sinks] : m_half_sect_id_clks_map) sinks.clear();
  m_half_sect_id_clks_map.clear();
  m_flop_clk_delay_cache.clear();
  m_clk_root_sink_cache.clear();
  m_clock_skew_values.clear();
  m_region_row_clocks.clear();
  m_clock_skew_type.clear();
  m_org_4delay_map.clear();
  s_skew_hold_regs.clear();
  m_flop_cell_type.clear();
  m_run_start_pins.clear();
  s_max_setting_increase.fill(-2147483647);
}
