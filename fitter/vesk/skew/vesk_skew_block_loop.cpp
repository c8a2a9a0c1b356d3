// The RAM/DSP skew loop: one delay step at a time on the clock pin a block's
// record chose, kept only when the block keeps its hold slack and the WNS
// cost does not fall.
#include <algorithm>
#include <cstdlib>
#include <set>

#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_atom_oterm.h"
#include "cfg/cfg.h"
#include "cut/cut_block_util.h"
#include "h/vesk_amu.h"
#include "h/vesk_design.h"
#include "h/vesk_strategy.h"
#include "lchip/lchip_vimo_manager.h"
#include "retime/vesk_rtm_state.h"
#include "skew/vesk_skew_block.h"
#include "skew/vesk_skew_core.h"
#include "skew/vesk_skew_state.h"
#include "sta/sta.h"
#include "tdb/tdb_edge.h"
#include "tdb/tdb_netlist.h"
#include "tdb/tdb_node.h"
#include "timing/vesk_tdb_api.h"
#include "util/vesk_message.h"
#include "vcm/vcm.h"

namespace {

// Stands for a hold slack that limits nothing, and bounds a table step before it is narrowed to
// int.
constexpr int NOT_LIMITING = 0x3fffffff;
// Cost of a try that never reached timing: it is at or below any int start cost, so such a try
// never counts as raising the cost.
constexpr int NO_COST = -2147483647;
// In RACAD mode 3 hold is not measured: every node reads NOT_LIMITING, which passes each hold test
// whose limit is below it.
int hold_slack(TDB_NODE* node) { return s_racad_mode == 3 ? NOT_LIMITING : sta_get_node_worst_hold_slack(node, true); }

}  // namespace

// Walks the sorted records by m_iteration, trying one step per pass. Each pass first compares the
// current WNS map with the stored one. A changed map, or an unchanged one after a kept step,
// resets the walk to the first record and refreshes and re-sorts the records. An unchanged map
// after an untried or undone step moves on to the next record. The MAC utility lives only for the
// loop and is reset on every exit.
void VESK_SKEW_CORE::optimize_ram_dsp() {
  if (!m_ram_dsp_row_clock_opt) return;
  m_wns_map.clear();
  m_tdb_api->commit_changes();
  sta_increm_update_timing();
  m_mac_util = std::make_unique<CUT_MAC_UNIFIED_UTIL>();
  m_tdb_api->commit_changes();
  // Baseline map for the margins that collect and refresh read, and for the first pass's
  // comparison.
  m_wns_map = sta_get_wns_map(m_tdb_api->m_tdb_netlist);
  collect_ram_dsp_blocks();
  if (m_ram_dsp_records.empty()) {
    m_mac_util.reset();
    return;
  }
  m_iteration = 0;
  // Starting as KEPT makes the first pass refresh in either branch, so the records get margins
  // before any try.
  int last_result = BLOCK_TRY_KEPT;
  bool past_end = false;
  for (;;) {
    m_tdb_api->commit_changes();
    const VESK_WNS_MAP wns = sta_get_wns_map(m_tdb_api->m_tdb_netlist);
    bool refresh = true;
    if (vesk_compare_wns_maps(wns, m_wns_map, nullptr)) {
      // In the unchanged-map branch, timing is brought up to date only after a kept step or in the
      // ideal flow.
      if (last_result == BLOCK_TRY_KEPT || s_ideal_clk_skew_flow) {
        m_tdb_api->commit_changes();
        sta_increm_update_timing();
      }
      if (last_result != BLOCK_TRY_KEPT) {
        ++m_iteration;
        refresh = false;
      }
    } else {
      m_wns_map = wns;
      m_tdb_api->commit_changes();
      sta_increm_update_timing();
    }
    if (refresh) {
      m_iteration = 0;
      refresh_ram_dsp_records();
    }
    // Reset to NO_EDGE (0): a pass that tries nothing counts as not kept, so the next unchanged
    // map advances the walk.
    last_result = 0;
    const int count = static_cast<int>(m_ram_dsp_records.size());
    bool no_candidate = false;
    if (m_iteration >= count) {
      past_end = true;
    } else {
      VESK_SKEW_BLOCK& block = m_ram_dsp_records[static_cast<size_t>(m_iteration)];
      // Records are sorted candidates first, so the first non-candidate means none is left and the
      // loop stops.
      if (!block.is_candidate()) {
        no_candidate = true;
      } else if (block.input_margin <= block.output_margin || (!m_idea_skew_positive_only && s_ideal_clk_skew_flow)) {
        last_result = try_block_skew(block, static_cast<unsigned>(m_iteration));
        if (last_result == BLOCK_TRY_KEPT) past_end = false;
      }
    }
    // past_end is set only once m_iteration reaches count, which also meets the index test, so the
    // loop ends as soon as the walk runs off the end. For example, with 3 records, three passes
    // without a kept step or a changed map reach index 3.
    if ((past_end && m_iteration >= count - 1) || no_candidate) {
      vesk_print_rtm_message(1, "Stopping since no further improvement can be done.");
      break;
    }
    if (reached_try_limits()) break;
  }
  m_mac_util.reset();
}

// Two stop rules apply. The first is a run of consecutive non-critical tries reaching
// m_max_non_crit_accepts. The second is the count of timed tries equalling m_limited_moves, which
// applies only when that value is nonzero; 0 turns it off.
bool VESK_SKEW_CORE::reached_try_limits() const {
  if (m_num_non_crit_accepts >= static_cast<uint32_t>(m_max_non_crit_accepts)) {
    vesk_print_rtm_message(1, "Stopping on reaching threshold for continuous non-critical acceptances.");
    return true;
  }
  if (m_limited_moves != 0 && m_num_tried == static_cast<uint32_t>(m_limited_moves)) {
    vesk_print_rtm_message(1, "Stopping on reaching user set skew_num limit (%u skew_num)", m_num_tried);
    return true;
  }
  return false;
}

// Moves the block's clock pin one setting further, times the result, and keeps or undoes it. Early
// refusals return before any change and leave the counters untouched; every try that reaches the
// apply step counts in m_num_tried and in the non-critical run.
int VESK_SKEW_CORE::try_block_skew(VESK_SKEW_BLOCK& block, unsigned /*position*/) {
  // Forward means output-critical: the clock moves earlier, and the ideal flow uses the negative
  // table.
  const bool is_fwd = block.input_margin > block.output_margin;
  VESK_ASSERT(!is_fwd || (!m_idea_skew_positive_only && s_ideal_clk_skew_flow));
  const int id = static_cast<int>(block.atom->get_id());
  vesk_print_rtm_message(3, "DSP/RAM core skew Atom ID = %d", id);
  CDB_ATOM_ITERM* pin = block.clock_pin;
  uint8_t current = 0;
  // The current setting is the index of the pin's stored skew value; a pin with none is at index
  // 0.
  if (auto it = m_clock_skew_values.find(pin); it != m_clock_skew_values.end()) {
    auto value_iter = m_dsp_skew_value_index_map.find(it->second);
    VESK_ASSERT(value_iter != m_dsp_skew_value_index_map.end());
    current = static_cast<uint8_t>(value_iter->second);
  }
  uint8_t ceiling = VESK_BLOCK_ROWCLOCK_CEILING;
  // In the ideal flow the last index is the table size less 1, or less 5 under VESK_POST_QUENCH;
  // for example, 8 values give 7, or 3.
  if (s_ideal_clk_skew_flow) {
    const int shorter = VESK_DESIGN::Get()->m_options.strategy == VESK_POST_QUENCH ? 5 : 1;
    ceiling = static_cast<uint8_t>(m_ideal_block_skews.size() - shorter);
  }
  // A block not tried says why.
  auto skipped = [id](int result, const char* why) {
    vesk_print_rtm_message(1, "RAM/DSP skew of atom %d not tried: %s", id, why);
    return result;
  };
  if (current >= ceiling) return skipped(BLOCK_TRY_AT_CEILING, "its clock is at its last setting");
  const uint8_t next = static_cast<uint8_t>(current + 1);
  if (m_skew_mode == SKEW_MODE_GLOBAL && half_sector_full(pin, next))
    return skipped(BLOCK_TRY_REGION_FULL, "its half-sector region uses too many clock delays");
  const std::vector<int>& table =
      s_ideal_clk_skew_flow ? (is_fwd ? m_ideal_block_neg_skews : m_ideal_block_skews) : vesk_skew_row_values;
  // The step must fit twice: the margin spread and the try hold slack must each reach |step| plus
  // s_pessimism_delta. For example, values 100 and 250 give a step of 150; with a delta of 20, a
  // spread of 160 is refused.
  const long long step = static_cast<long long>(table[next]) - table[current];
  const long long need = std::llabs(step) + s_pessimism_delta;
  if (std::llabs(static_cast<long long>(block.output_margin) - block.input_margin) < need)
    return skipped(BLOCK_TRY_LACKS_MARGIN, "its margins differ by less than the step");
  if (block.try_hold < need) return skipped(BLOCK_TRY_SHORT_HOLD, "its hold slack is below the step");
  TDB_EDGE* edge = m_tdb_api->get_iterm_clock_edge(pin);
  if (!edge) return skipped(BLOCK_TRY_NO_EDGE, "its clock pin has no clock edge");
  // The direct path adds measured deltas: a pin without them is not tried.
  if (!s_ideal_clk_skew_flow && !m_incr_flow && !m_flop_clk_delay_cache.contains(pin))
    return skipped(BLOCK_TRY_NO_EDGE, "its clock pin has no measured clock delays");
  // Read before any change so that every undo path except the checkpoint can write them back, one
  // per loaded corner.
  const std::vector<VESK_EDGE_DELAY> saved = read_edge_delays(edge);
  const int start_cost = vesk_get_wns_cost(m_wns_map);
  // The incremental non-ideal path changes the netlist through VCM, so it is undone by returning
  // to a checkpoint taken here.
  const bool checkpointed = !s_ideal_clk_skew_flow && m_incr_flow;
  const uint64_t checkpoint = checkpointed ? VESK_AMU::Get()->get_vcm_checkpoint() : 0;
  std::vector<CDB_ATOM_ITERM*> moved;
  // The ideal path checks hold at this pin, and the incremental path gets its moved pins from
  // move_clock_to_setting. The direct path leaves the list empty, so only the try hold node is
  // checked.
  if (s_ideal_clk_skew_flow) moved.push_back(pin);
  int result = BLOCK_TRY_APPLY_FAILED;
  int new_cost = NO_COST;
  // Clamped so the narrowing to int cannot wrap; only the ideal path uses it.
  const int delta = static_cast<int>(std::clamp<long long>(step, -NOT_LIMITING, NOT_LIMITING));
  if (apply_block_delay(pin, edge, saved, moved, delta, current, next)) {
    result = BLOCK_TRY_HOLD_VIOLATED;
    // Hold is checked first: at the try node, then at the moved pins with kind 8, whose limit is
    // s_pessimism_delta unless RACAD mode 0 applies.
    if (hold_slack(block.try_hold_node) >= s_pessimism_delta && check_hold_after_skew(moved, 8, false, is_fwd)) {
      m_tdb_api->commit_changes();
      const VESK_WNS_MAP wns = sta_get_wns_map(m_tdb_api->m_tdb_netlist);
      new_cost = vesk_get_wns_cost(wns);
      // The cost must rise by at least s_pessimism_delta, compared in long long so the sum cannot
      // overflow. With a start of 1000 and a delta of 20, 1015 is rejected and 1020 kept.
      result = static_cast<long long>(new_cost) < static_cast<long long>(start_cost) + s_pessimism_delta
                   ? BLOCK_TRY_COST_LOST
                   : BLOCK_TRY_KEPT;
    }
  }
  if (result == BLOCK_TRY_KEPT) {
    // Storing the table value is what moves the current index for the next try and for half-sector
    // counts.
    const int value = table[next];
    if (auto it = m_clock_skew_values.find(pin); it != m_clock_skew_values.end())
      it->second = value;
    else
      m_clock_skew_values.insert(pin, value);
    vesk_print_rtm_message(m_msg_level, "RAM/DSP SkewOptSuccess[%8d]", id);
  } else {
    if (checkpointed) {
      VESK_AMU::Get()->return_to_vcm_checkpoint(checkpoint);
    } else {
      const TDB_CORNER_MANAGER& corners = m_tdb_api->m_tdb_netlist->get_corner_manager();
      VESK_ASSERT(saved.size() == static_cast<size_t>(corners.get_num_loaded_corners()));
      write_edge_delays(edge, saved);
    }
    // A block whose step was undone or refused stops being a candidate; refresh makes RAM and MLAB
    // blocks candidates again when their clock still qualifies.
    block.drop();
    if (s_ideal_clk_skew_flow) {
      // After the undo, the ideal flow re-reads the map so the next pass compares against the
      // restored timing.
      m_tdb_api->commit_changes();
      m_wns_map = sta_get_wns_map(m_tdb_api->m_tdb_netlist);
    }
    vesk_print_rtm_message(m_msg_level, "RAM/DSP SkewOptFailed[%8d]", id);
  }
  ++m_num_tried;
  if (result == BLOCK_TRY_KEPT) ++m_num_succeeded;
  // A try whose apply or hold check failed keeps NO_COST and never beats start_cost. Such a try on
  // a block with both margins nonzero therefore extends the non-critical run, while one on a block
  // with a zero margin resets it.
  if (result == BLOCK_TRY_KEPT && new_cost > start_cost) {
    ++m_num_fmax_moves;
    m_num_non_crit_accepts = 0;
  } else if (result != BLOCK_TRY_KEPT && new_cost > start_cost) {
    m_num_non_crit_accepts = 0;
  } else if (block.input_margin != 0 && block.output_margin != 0) {
    ++m_num_non_crit_accepts;
  } else {
    m_num_non_crit_accepts = 0;
  }
  return result;
}

// Counts the distinct settings already used by the clock pins of the row-clock region the pin is
// routed in (region -1 when unrouted). Taking a setting some pin already has is never refused.
// Otherwise the region is full when more than m_half_sector_clk_limit settings are in use, for
// example a limit of 2 with pins at settings 1, 2 and 3.
bool VESK_SKEW_CORE::half_sector_full(CDB_ATOM_ITERM* clock_pin, uint8_t value_index) const {
  if (!s_ideal_clk_skew_flow) return false;
  const LCHIP_VIMO_MANAGER* vimo = vimo_manager();
  int region = -1;
  if (clock_pin && vimo) {
    const int rowclock = vimo->get_routed_rowclock(clock_pin).first;
    region = rowclock == -1 ? -1 : vimo->get_rowclock_gid_region_id(rowclock);
  }
  auto half_iter = m_half_sect_id_clks_map.find(region);
  VESK_ASSERT(half_iter != m_half_sect_id_clks_map.end());
  std::set<int> indices;
  for (CDB_ATOM_ITERM* pin : half_iter->second) {
    auto value = m_clock_skew_values.find(pin);
    if (value == m_clock_skew_values.end()) continue;
    auto index = m_dsp_skew_value_index_map.find(value->second);
    // A stored value missing from the index map counts as setting 0.
    const int i = index == m_dsp_skew_value_index_map.end() ? 0 : index->second;
    if (i == value_index) return false;
    indices.insert(i);
  }
  return static_cast<int>(indices.size()) > m_half_sector_clk_limit;
}

// Offers three ways to apply a step, matching the three undo paths of try_block_skew.
bool VESK_SKEW_CORE::apply_block_delay(CDB_ATOM_ITERM* clock_pin, TDB_EDGE* edge,
                                       const std::vector<VESK_EDGE_DELAY>& saved, std::vector<CDB_ATOM_ITERM*>& moved,
                                       int delta, uint8_t old_index, uint8_t new_index) {
  if (s_ideal_clk_skew_flow || !m_incr_flow) {
    std::vector<VESK_EDGE_DELAY> delays = saved;
    // Ideal: the edge is written from the saved delays and the table step.
    if (s_ideal_clk_skew_flow) {
      write_edge_delays(edge, saved, delta);
      return true;
    }
    // Direct: the cache holds, per setting from 1, the delay that setting adds per corner, and the
    // edge gets the new setting's addition minus the old one's. For example, from 1 to 2, max_rise
    // grows by entry 1's max_rise less entry 0's; from 0 nothing is taken off.
    auto clk_iter = m_flop_clk_delay_cache.find(clock_pin);
    VESK_ASSERT(clk_iter != m_flop_clk_delay_cache.end());
    // A cache shorter than the new setting refuses the step, leaving the edge as it was.
    if (clk_iter->second.size() < new_index) return false;
    const std::vector<VESK_EDGE_DELAY>& add = clk_iter->second[new_index - 1];
    VESK_ASSERT(add.size() == delays.size());
    for (size_t c = 0; c < delays.size(); ++c) {
      VESK_EDGE_DELAY& d = delays[c];
      const VESK_EDGE_DELAY* sub = old_index > 0 ? &clk_iter->second[old_index - 1][c] : nullptr;
      d.max_rise += add[c].max_rise - (sub ? sub->max_rise : 0);
      d.min_rise += add[c].min_rise - (sub ? sub->min_rise : 0);
      d.max_fall += add[c].max_fall - (sub ? sub->max_fall : 0);
      d.min_fall += add[c].min_fall - (sub ? sub->min_fall : 0);
    }
    write_edge_delays(edge, delays);
    return true;
  }
  // Incremental: move_clock_to_setting fills moved; on success the pin's atom is tracked and the
  // VCM changes are implemented. A failure of either refuses the step.
  ZTL_HASH_LITE<CDB_ATOM_ITERM*, int> done;
  if (!move_clock_to_setting(clock_pin, nullptr, done, moved, new_index)) return false;
  m_tdb_api->add_tracked_atom(clock_pin->get_my_node());
  return VESK_AMU::Get()->implement_vcm_changes(nullptr).status == VCM_STATUS_SUCCESS;
}

// Fails when a hold slack of the moved pins' atoms is below the limit. The limit is
// s_pessimism_delta for kinds 8 and 12 and 0 otherwise; RACAD mode 0 in RACAD skew mode uses
// m_racad_hold_violate_limit instead.
bool VESK_SKEW_CORE::check_hold_after_skew(const std::vector<CDB_ATOM_ITERM*>& moved, int kind, bool collect,
                                           bool is_fwd) {
  int limit = kind == 8 || kind == 12 ? s_pessimism_delta : 0;
  if (m_skew_mode == SKEW_MODE_RACAD && s_racad_mode == 0) limit = m_racad_hold_violate_limit;
  m_hold_violations.clear();
  // Output nodes are checked only for forward moves or in the ideal flow, stopping at the first
  // violation; a forward move outside the ideal flow checks nothing else.
  if (is_fwd || s_ideal_clk_skew_flow) {
    for (const CDB_ATOM_ITERM* pin : moved)
      for (const CDB_ATOM_OTERM* oterm : pin->get_my_node()->oterms())
        if (TDB_NODE* node = m_tdb_api->m_tdb_netlist->get_tdb_node_from_oterm(oterm); node && hold_slack(node) < limit)
          return false;
    if (is_fwd && !s_ideal_clk_skew_flow) return true;
  }
  bool ok = true;
  for (const CDB_ATOM_ITERM* pin : moved)
    for (CDB_ATOM_ITERM* iterm : pin->get_my_node()->iterms()) {
      TDB_NODE* node = m_tdb_api->get_iterm_node(iterm);
      // Outside the ideal flow, clock-network inputs are skipped. With collect set, the walk
      // records every violating input in m_hold_violations (cleared at each call) instead of
      // stopping at the first.
      if (!node || (!s_ideal_clk_skew_flow && sta_is_node_in_clock_network(node))) continue;
      const int slack = hold_slack(node);
      if (slack >= limit) continue;
      if (!collect) return false;
      m_hold_violations.emplace_back(iterm, slack);
      ok = false;
    }
  return ok;
}
