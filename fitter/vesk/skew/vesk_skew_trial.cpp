// The moving group of a try and its margin check, the trial clock delays
// (real settings through the change manager, or ideal clock-edge delays),
// and what an accepted try records or a rejected one undoes.
#include <algorithm>
#include <cstdlib>
#include <set>

#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_node.h"
#include "cga/cga.h"
#include "h/vesk_amu.h"
#include "retime/vesk_rtm_flop.h"
#include "retime/vesk_rtm_flop_mgr.h"
#include "skew/vesk_skew_core.h"
#include "sta/sta.h"
#include "tdb/tdb_netlist.h"
#include "timing/vesk_clock_delay.h"
#include "timing/vesk_tdb_api.h"
#include "util/vesk_message.h"
#include "vcm/vcm.h"

namespace {

// Hands back the manager's record for the atom only when it exists, has not expired and is marked
// valid; otherwise it returns nullptr, so callers treat an atom without a usable record as having
// no hold slack or refresh flags to touch.
VESK_RTM_FLOP* live_record(const VESK_RTM_FLOP_MGR& manager, const CDB_ATOM_NODE* atom) {
  VESK_RTM_FLOP* record = manager.find_flop(atom);
  return record && !VESK_RTM_FLOP::IsExpired(record) && record->m_is_valid ? record : nullptr;
}

}  // namespace

// Works out the step size, checks the master's setup margin and hold slack, then fills group with
// what moves with the master. That is either the sinks of the master's clock location that carry
// value a (every sink for DIM_FF), or the current skew group, plus the entry's partners. Returns
// 0, SKEW_TRY_LACKS_MARGIN or SKEW_TRY_SHORT_HOLD, and delta is always set before any return.
int VESK_SKEW_CORE::check_skew_margins(const VESK_SKEW_FLOP_ENTRY& entry, int current_value, int new_value,
                                       uint8_t share, int dim_step, std::vector<CDB_ATOM_NODE*>& group, int& delta) {
  const VESK_RTM_FLOP* master_rtm = entry.flop;
  VESK_ASSERT(!VESK_RTM_FLOP::IsExpired(master_rtm) && master_rtm->m_is_valid);
  group.clear();
  // The ideal flow takes the entry's input margin when the master's input margin is the larger
  // one; every other case takes the output margin.
  const int64_t margin =
      ideal() && master_rtm->m_in_margin > master_rtm->m_out_margin ? entry.input_margin : entry.output_margin;
  // A row-clock step (dim_step > 0) replaces the value distance. For example, current 100 and new
  // 225 give delta 125.
  delta = dim_step > 0 ? dim_step : std::abs(new_value - current_value);
  // With margin 130 and delta 125 the slack left is 5, so any m_setup_delta above 5 stops the try
  // before a group is built.
  if (margin - delta < m_setup_delta) return SKEW_TRY_LACKS_MARGIN;
  int status = static_cast<int64_t>(master_rtm->m_hold_slack) >= static_cast<int64_t>(delta) + m_hold_delta
                   ? 0
                   : SKEW_TRY_SHORT_HOLD;
  // Group was cleared above, so this return hands back an empty group and the delta already
  // computed.
  if (!m_try_hold_fix && status == SKEW_TRY_SHORT_HOLD) return SKEW_TRY_SHORT_HOLD;
  // Every member joined below must keep hold_need of slack after the step; row-clock steps add the
  // pessimism delta to it.
  const int64_t hold_need = m_hold_delta + (dim_step > 0 ? s_pessimism_delta : 0);
  bool short_hold = false;
  // Adds an atom once, using a linear search over group, and raises short_hold when its live
  // record's slack minus delta falls below hold_need. An atom with no live record joins unchecked.
  auto join = [&](CDB_ATOM_NODE* atom) {
    if (std::find(group.begin(), group.end(), atom) != group.end()) return;
    group.push_back(atom);
    if (const VESK_RTM_FLOP* record = live_record(*m_flop_mgr, atom))
      if (static_cast<int64_t>(record->m_hold_slack) - delta < hold_need) short_hold = true;
  };
  const VESK_CELL_MODE mode = static_cast<VESK_CELL_MODE>(master_rtm->m_cell_kind);
  bool by_value = true;
  bool skip_alm = false;
  // The value a sink must carry to move with the master: the current value in the ideal flow, or
  // the greedy value of share's low nibble otherwise.
  int a = current_value;
  if (!ideal()) {
    a = greedy_value(mode, share & 0x0f);
    // Only in the two-clock flow with a single critical register and a hold-fix try do share's
    // 0x80 and 0x10 bits choose value grouping and the skipping of ALM_FF and LAB_VIMO sinks;
    // otherwise the greedy flow always groups by value.
    if (s_activate_2clock_flow && m_try_hold_fix && m_single_critical_flop && !m_held_regs_present) {
      by_value = share & 0x80;
      skip_alm = share & 0x10;
    }
  } else {
    // In the ideal flow any bit of share's high nibble picks grouping by value.
    by_value = share & 0xf0;
  }
  // Value grouping needs a nonzero value, except for DIM_FF, where every counted sink of the
  // location moves; otherwise the current skew group moves instead.
  if (by_value && (a != 0 || mode == DIM_FF)) {
    auto iter = m_clk_root_sink_cache.find(entry.clk_loc_key);
    VESK_ASSERT(iter != m_clk_root_sink_cache.end());
    std::set<int> skew_values;
    for (const std::vector<CDB_ATOM_ITERM*>& list : iter->second)
      for (CDB_ATOM_ITERM* sink : list) {
        auto skew_iter = m_flop_cell_type.find(sink);
        VESK_ASSERT(skew_iter != m_flop_cell_type.end());
        auto value_iter = m_clock_skew_values.find(sink);
        VESK_ASSERT(value_iter != m_clock_skew_values.end());
        CDB_ATOM_NODE* atom = sink->get_my_node();
        const int value = value_iter->second;
        // A sink that cannot be skewed is ignored only while its value is 0; with a nonzero value
        // it still counts toward the distinct values.
        if (!is_skew_capable(atom, skew_iter->second) && value == 0) continue;
        if (skip_alm && (skew_iter->second == ALM_FF || skew_iter->second == LAB_VIMO)) continue;
        skew_values.insert(value);
        // Skipped sinks never join the group and never add to the distinct values that the
        // assertions below check.
        if (value == a || mode == DIM_FF) join(atom);
      }
    if (mode == DIM_FF) {
      // All DIM_FF sinks of one location must share a single value.
      VESK_ASSERT(skew_values.size() == 1);
    } else {
      // The ideal flow allows m_lab_clk_limit + 1 distinct values per location; the greedy flow
      // allows at most 3.
      const size_t value_limit = ideal() ? static_cast<size_t>(m_lab_clk_limit) + 1 : 3;
      VESK_ASSERT(skew_values.size() <= value_limit);
    }
  } else {
    for (VESK_RTM_FLOP* member : m_skew_group) join(member->m_atom);
  }
  // Partners join in both cases, so a partner with little hold slack can turn a passing master
  // into SKEW_TRY_SHORT_HOLD.
  for (CDB_ATOM_NODE* partner : entry.partners) join(partner);
  return short_hold ? SKEW_TRY_SHORT_HOLD : status;
}

// Writes the trial delays for the group and appends the clock pins it touched to clocks. The
// incremental greedy flow goes through the change manager and reports its result. The other flows
// first save each changed clock edge's delays in m_trial_edges so that finish_trial_skew can put
// them back; they always return true.
bool VESK_SKEW_CORE::apply_trial_skew(uint8_t current, uint8_t next, const std::vector<CDB_ATOM_NODE*>& group,
                                      std::vector<CDB_ATOM_ITERM*>& clocks, VESK_CELL_MODE, bool forward) {
  // Cleared first so a rejection restores only this try's edges; the incremental path leaves it
  // empty.
  m_trial_edges.clear();
  if (!ideal() && m_incr_flow) {
    VESK_AMU* amu = VESK_AMU::Get();
    bool moved = true;
    ZTL_HASH_LITE<CDB_ATOM_ITERM*, int> done;
    std::vector<CDB_ATOM_ITERM*> moved_iterms;
    for (CDB_ATOM_NODE* atom : group) {
      CDB_ATOM_ITERM* clock = atom->get_input_term_by_type(DB_CLOCK);
      auto mode_iter = clock ? m_flop_cell_type.find(clock) : m_flop_cell_type.end();
      if (mode_iter != m_flop_cell_type.end() && mode_iter->second == DIM_FF) {
        // The call comes before "&& moved", so every DIM_FF sink is still moved after an earlier
        // one has failed.
        moved = move_clock_to_setting(clock, nullptr, done, moved_iterms, next) && moved;
        clocks.push_back(clock);
      } else {
        // The parameter is written only when the two indexes map to different settings.
        if (vesk_clock_delay_index_to_setting(current) != vesk_clock_delay_index_to_setting(next))
          amu->set_enum_parameter(atom, CGA_ENUM_DATA_CLOCK_DELAY, vesk_clock_delay_index_to_setting(next));
        if (clock) clocks.push_back(clock);
      }
      // Tracking the atom lets the following timing update pick up its change.
      m_tdb_api->add_tracked_atom(atom);
    }
    // A row clock that did not take the asked setting is a refused change.
    return moved && amu->implement_vcm_changes(nullptr).status == VCM_STATUS_SUCCESS;
  }
  // A rejected greedy try writes the same delays back: the analysis then takes
  // its logged results back instead of re-timing the cones.
  if (!ideal()) sta_open_undo_mark();
  for (CDB_ATOM_NODE* atom : group) {
    const VESK_RTM_FLOP* record = live_record(*m_flop_mgr, atom);
    // Prefers the record's clock pin and falls back to the atom's clock input.
    CDB_ATOM_ITERM* clock = record && record->m_pins[VESK_RTM_PIN::CLOCK] ? record->m_pins[VESK_RTM_PIN::CLOCK]
                                                                          : atom->get_input_term_by_type(DB_CLOCK);
    // An atom without a clock pin is left out of clocks as well.
    if (!clock) continue;
    clocks.push_back(clock);
    TDB_EDGE* clk_edge = m_tdb_api->get_iterm_clock_edge(clock);
    // A greedy sink with no measured delays is reported in clocks, but its edge is neither saved
    // nor changed.
    if (!ideal() && !m_flop_clk_delay_cache.contains(clock)) continue;
    VESK_ASSERT(clk_edge);
    const std::vector<VESK_EDGE_DELAY> delay_vec = read_edge_delays(clk_edge);
    // Saved before any write, so a rejected try can restore the edge as it was.
    m_trial_edges.push_back({clk_edge, delay_vec});
    if (!ideal()) {
      // The cache entry holds one corner-delay set per setting, starting at setting 1, so next
      // must be at least 1 here; the caller keeps next within the measured settings.
      m_tdb_api->set_clock_edge_corner_delays(atom, m_flop_clk_delay_cache.find(clock)->second[size_t(next - 1)]);
      continue;
    }
    // Shifts the edge by the difference of the two ideal values; for example, values 100 and 250
    // add 150 to its delays.
    write_edge_delays(clk_edge, delay_vec, ideal_flop_value(next, forward) - ideal_flop_value(current, forward));
    m_tdb_api->add_tracked_atom(atom);
  }
  return true;
}

// On acceptance, sets the refresh flags, stores the new value of each clock and moves the group's
// users from the old LAB clock line to the new one. On rejection, restores the change-manager
// checkpoint, or else the saved edges followed by a timing update to the undo mark; the group is
// refreshed either way.
void VESK_SKEW_CORE::finish_trial_skew(const VESK_SKEW_FLOP_ENTRY& entry, const std::vector<CDB_ATOM_NODE*>& group,
                                      uint8_t next, uint8_t current, bool accepted, uint64_t checkpoint, bool forward,
                                      uint8_t line, bool checkpoint_taken) {
  const int n = static_cast<int>(group.size());
  // Lines store forward values negated: a forward try from index 2 has org_s -2, while a backward
  // one has 2.
  const int org_s = forward ? -current : current;
  const int next_s = forward ? -next : next;
  if (accepted) {
    for (CDB_ATOM_NODE* atom : group) {
      if (VESK_RTM_FLOP* record = live_record(*m_flop_mgr, atom)) {
        // Both flags are set so the next round recomputes the register's input and output costs.
        record->m_refresh_out = 1;
        record->m_refresh_in = 1;
      }
      // A member that took no part (a partner that is not modifiable) has no
      // value to keep: the commit skips it too.
      CDB_ATOM_ITERM* clock = atom->get_input_term_by_type(DB_CLOCK);
      auto skew_iter = clock ? m_flop_cell_type.find(clock) : m_flop_cell_type.end();
      // A clock with no cell mode keeps its stored value.
      if (skew_iter == m_flop_cell_type.end()) continue;
      // Each clock stores either the ideal value of next or the greedy value of next in that
      // sink's own mode.
      m_clock_skew_values.set(clock, ideal() ? ideal_flop_value(next, forward) : greedy_value(skew_iter->second, next));
    }
    auto lines_iter = m_clock_skew_type.find(entry.clk_loc_key);
    // The first acceptance at a location creates its lines: m_lab_clk_limit of them in the ideal
    // flow, 2 in the greedy flow.
    if (lines_iter == m_clock_skew_type.end())
      lines_iter =
          m_clock_skew_type.insert(entry.clk_loc_key, VESK_SKEW_VECTOR(ideal() ? size_t(m_lab_clk_limit) : 2)).first;
    VESK_SKEW_VECTOR& lines = lines_iter->second;
    // Only the first line carrying the old value loses the group's users, clamped at 0; for
    // example, 5 users less a group of 3 leaves 2. A line that reaches 0 users is freed by
    // resetting its index to 0.
    if (current != 0)
      for (VESK_SKEW_LINE& old_line : lines)
        if (old_line.index == org_s) {
          old_line.users = static_cast<uint8_t>(std::max(0, old_line.users - n));
          if (old_line.users == 0) old_line.index = 0;
          break;
        }
    // A line index beyond the vector records no user counts.
    if (line < lines.size()) {
      // User counts saturate at 255 to fit the uint8_t field.
      lines[line].users = static_cast<uint8_t>(std::min(255, lines[line].users + n));
      lines[line].index = static_cast<int8_t>(next_s);
    }
    m_lab_key_flags.insert(entry.clk_loc_key, 0x20);
    // Closing the undo mark opened in apply_trial_skew keeps the accepted delays.
    if (!ideal() && !checkpoint_taken) sta_close_undo_mark();
    return;
  }
  // The incremental flow rolls the whole change back to the checkpoint taken before the try, then
  // resets incremental updatability if it no longer reports supported modifications.
  if (checkpoint_taken) {
    VESK_AMU::Get()->restore_vcm_checkpoint(checkpoint);
    if (sta_get_incremental_updatability() != SUPPORTED_MODIFICATIONS) sta_reset_incremental_updatability();
    return;
  }
  // The trial's edges get back the delays they had before it.
  for (const auto& [edge, delays] : m_trial_edges) write_edge_delays(edge, delays);
  // Cleared so a later rejection cannot write these delays a second time.
  m_trial_edges.clear();
  // The group's registers are still refreshed by the next round, as after a
  // re-timing: the costs a refresh of the unchanged timing computes decide
  // the following tries.
  if (!ideal()) sta_update_timing_to_mark();
  for (CDB_ATOM_NODE* atom : group) {
    // Each member is tracked again so the next timing update sees its restored edge.
    m_tdb_api->add_tracked_atom(atom);
    if (VESK_RTM_FLOP* record = live_record(*m_flop_mgr, atom)) {
      record->m_refresh_out = 1;
      record->m_refresh_in = 1;
    }
  }
}
