// One skew try: the next value within the LAB's clock lines, the margin
// check, the trial change, the hold check with its repair by a slower
// reroute, the accept rule, and the registers a follow-up pass takes.
#include <algorithm>
#include <climits>

#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_atom_oterm.h"
#include "core/vesk_flow.h"
#include "design/vesk_walks.h"
#include "h/vesk_amu.h"
#include "retime/vesk_rtm_flop.h"
#include "retime/vesk_rtm_flop_mgr.h"
#include "retime/vesk_rtm_state.h"
#include "skew/vesk_skew_core.h"
#include "skew/vesk_skew_state.h"
#include "sta/sta.h"
#include "tdb/tdb_netlist.h"
#include "timing/vesk_tdb_api.h"
#include "util/vesk_message.h"
#include "vcm/vcm.h"

namespace {

// In s_racad_mode 3 every node reports a large constant slack, so no hold check can fail;
// otherwise this is STA's worst hold slack for the node.
int hold_slack(TDB_NODE* node) { return s_racad_mode == 3 ? 0x3fffffff : sta_get_node_worst_hold_slack(node, true); }

bool live(const VESK_RTM_FLOP* record) { return record && !VESK_RTM_FLOP::IsExpired(record) && record->m_is_valid; }

// Outside the change manager a greedy try writes the measured delays of its
// setting, and the measurement covers settings 1 to 3 only: setting 4 of a
// four-value device has no table there.
constexpr int k_measured_settings = 3;

}  // namespace

// Runs one try for the entry's register. It finds the next index and value, checks margins and
// builds the moving group, applies the trial delays and times them. It then checks hold on the
// moved registers, with an optional reroute repair, and accepts the try only when the cost state
// reports an improvement. finish_trial_skew then records or undoes the change, and some failures
// also record registers for a follow-up pass.
VESK_SKEW_TRY_RESULT VESK_SKEW_CORE::try_flop_skew(const VESK_SKEW_FLOP_ENTRY& entry) {
  VESK_RTM_FLOP* rtm_flop = entry.flop;
  CDB_ATOM_NODE* atom = rtm_flop->m_atom;
  const int id = static_cast<int>(atom->get_id());
  vesk_print_rtm_message(3, "Ref skew flop ID = %d", id);
  CDB_ATOM_ITERM* clk_iterm = rtm_flop->m_pins[VESK_RTM_PIN::CLOCK];
  VESK_ASSERT(clk_iterm != nullptr);
  auto value_iter = m_clock_skew_values.find(clk_iterm);
  VESK_ASSERT(value_iter != m_clock_skew_values.end());
  // The sign of c matters in the ideal flow, where negative values are forward skews.
  const int c = value_iter->second;
  const uint8_t ref = entry.ref_index;
  const int in = rtm_flop->m_in_margin, out = rtm_flop->m_out_margin;
  const VESK_CELL_MODE mode = static_cast<VESK_CELL_MODE>(rtm_flop->m_cell_kind);

  bool reversed = false;
  // The skew is reversed when its sign disagrees with the larger margin; for example, in 50 > out
  // 20 with c = 100. If both margins still exceed m_setup_delta, the try is refused outright.
  if ((in > out && c > 0) || (in <= out && c < 0)) {
    if (std::min(in, out) > m_setup_delta) {
      vesk_print_rtm_message(m_msg_level, "SkewOptFailed[%8d]: Margin Reversed", id);
      return SKEW_TRY_REVERSED_OR_CEILING;
    }
    reversed = true;
  }
  const bool four = m_has_4skew && vesk_is_four_value_mode(mode);
  int ceiling = four ? 4 : 3;
  if (ideal()) {
    const bool short_list = VESK_DESIGN::Get()->m_options.strategy == VESK_POST_QUENCH;
    // The ideal ceiling is the table size less 5 under the post-quench strategy and less 1
    // otherwise; a 12-entry table gives 7 or 11.
    ceiling = static_cast<int>(m_ideal_flop_skews.size()) - (short_list ? 5 : 1);
  }
  // A greedy step back at the ceiling would go one setting up, past the table.
  if ((!reversed || !ideal()) && ref >= ceiling) {
    vesk_print_rtm_message(m_msg_level, "SkewOptFailed[%8d]: Reached Ceiling", id);
    return SKEW_TRY_REVERSED_OR_CEILING;
  }
  int l = 0;
  if (ideal()) {
    // The stored index must reproduce the current value, with its sign taken from c.
    l = ideal_flop_value(ref, c < 0);
    VESK_ASSERT(l == c);
  } else {
    l = greedy_value(mode, ref);
  }

  // Costs are keyed per register in the ideal flow and per clock location in the greedy flow.
  const long long key = ideal() ? static_cast<long long>(id) : entry.clk_loc_key;
  VESK_RTM_STATE<long long> state(this, mode != ALM_FF, key, id);
  state.add_flop(rtm_flop->m_output, rtm_flop);
  // save_cost below decides acceptance from this state.
  state.begin(m_dump_verilog, nullptr);
  // Only an ideal flow that allows negative skews goes forward. The direction follows the current
  // skew's sign once the register is skewed, and the larger margin while it is not.
  const bool forward = !m_idea_skew_positive_only && s_ideal_clk_skew_flow && (ref != 0 ? c < 0 : in > out);
  uint8_t line = 0, share = 0, next = 0;
  if (ideal()) {
    next = next_ideal_skew_index(entry.clk_loc_key, ref, forward, line, share, reversed);
    if (line == 255) {
      vesk_print_rtm_message(m_msg_level, "SkewOptFailed[%8d]: Reached LAB Clock Limitation", id);
      return SKEW_TRY_LAB_CLOCK_LIMIT;
    }
  } else {
    next = next_flop_skew_index(entry, ref, share, line);
  }
  int w = 0;
  if (ideal()) {
    w = ideal_flop_value(next, reversed ? c < 0 : in > out);
  } else if (!setting_value(mode, false, next, w) || (!m_incr_flow && next > k_measured_settings)) {
    vesk_print_rtm_message(m_msg_level, "SkewOptFailed[%8d]: Reached Ceiling", id);
    return SKEW_TRY_REVERSED_OR_CEILING;
  }
  // The row-clock step is physical: in the ideal flows an in-routing register
  // takes register ideal values, which carry its whole delay.
  int dim_step = 0;
  if (mode == DIM_FF && !ideal()) {
    VESK_ASSERT(next > 0);
    // With increases of 300 at next and 120 at ref and a pessimism of 20, the step is 200; it is
    // clamped into int range.
    const int64_t step = static_cast<int64_t>(s_max_setting_increase[size_t(next - 1)]) + s_pessimism_delta -
                         (ref != 0 ? s_max_setting_increase[size_t(ref - 1)] : 0);
    dim_step = static_cast<int>(std::clamp<int64_t>(step, INT_MIN, INT_MAX));
  }
  // A hold repair is tried only for backward steps on registers with zero input margin, and never
  // in racad mode.
  m_try_hold_fix = !forward && in == 0 && m_skew_mode != SKEW_MODE_RACAD;
  VESK_SKEW_OPT_INFO info;
  VESK_ASSERT(GetSkewOptInfo(entry.clk_loc_key, rtm_flop, info));
  std::vector<CDB_ATOM_NODE*> group;
  int delta = 0;
  const int status = check_skew_margins(entry, l, w, share, dim_step, group, delta);
  // The incremental greedy flow takes its checkpoint before any change so finish_trial_skew can
  // roll back to it.
  const bool checkpoint_taken = !ideal() && m_incr_flow;
  const uint64_t checkpoint = checkpoint_taken ? VESK_AMU::Get()->get_vcm_checkpoint() : 0;
  // Each early return clears m_try_hold_fix so the next try starts without it.
  if (status == SKEW_TRY_LACKS_MARGIN || (status == SKEW_TRY_SHORT_HOLD && !m_try_hold_fix)) {
    // A short hold on a zero-input-margin register records its hold registers: by cost loss for
    // forward tries (reason 8), and by fan-in slack within the step otherwise (reason 2).
    if (status == SKEW_TRY_SHORT_HOLD && in == 0) collect_hold_registers(group, delta, forward ? 8 : 2);
    vesk_print_rtm_message(m_msg_level, "SkewOptFailed[%8d]: Lacks Margin", id);
    m_try_hold_fix = false;
    return static_cast<VESK_SKEW_TRY_RESULT>(status);
  }
  if (ideal() && !lab_carries_settings(entry, group, ideal_flop_value(next, forward))) {
    vesk_print_rtm_message(m_msg_level, "SkewOptFailed[%8d]: Reached LAB Clock Limitation", id);
    m_try_hold_fix = false;
    return SKEW_TRY_LAB_CLOCK_LIMIT;
  }

  std::vector<CDB_ATOM_ITERM*> clocks;
  const bool applied = apply_trial_skew(ref, next, group, clocks, mode, forward);
  bool hold_ok = applied;
  bool repair_ran = false;
  bool implemented = true;
  if (applied) {
    // The incremental greedy flow does no commit or timing update here.
    if (!m_incr_flow || ideal()) {
      m_tdb_api->commit_changes();
      sta_increm_update_timing();
    }
    // TAV_RAM and DIM_FF steps must leave the pessimism delta of hold slack; others need 0. Racad
    // mode 0 uses its violation limit instead.
    int threshold = mode == TAV_RAM || mode == DIM_FF ? s_pessimism_delta : 0;
    if (m_skew_mode == SKEW_MODE_RACAD && s_racad_mode == 0) threshold = m_racad_hold_violate_limit;
    m_hold_violations.clear();
    const TDB_NETLIST* tdb = m_tdb_api->m_tdb_netlist;
    bool outputs_failed = false;
    // The ideal flow checks the moved registers' outputs first, and one failing output ends the
    // check without scanning inputs.
    if (ideal())
      for (const CDB_ATOM_ITERM* clock : clocks) {
        for (const CDB_ATOM_OTERM* oterm : clock->get_my_node()->oterms())
          if (TDB_NODE* node = tdb->get_tdb_node_from_oterm(oterm); node && hold_slack(node) < threshold) {
            outputs_failed = true;
            break;
          }
        if (outputs_failed) break;
      }
    hold_ok = !outputs_failed;
    // Input pins are checked on every moved clock's node. The greedy flow skips clock-network
    // nodes. Without a repair try the first violation stops the scan; with one, every violation is
    // collected.
    if (!outputs_failed)
      for (const CDB_ATOM_ITERM* clock : clocks) {
        bool stop = false;
        for (CDB_ATOM_ITERM* input : clock->get_my_node()->iterms()) {
          TDB_NODE* node = m_tdb_api->get_iterm_node(input);
          if (!node || (!ideal() && sta_is_node_in_clock_network(node))) continue;
          const int slack = hold_slack(node);
          if (slack >= threshold) continue;
          hold_ok = false;
          if (!m_try_hold_fix) {
            stop = true;
            break;
          }
          m_hold_violations.emplace_back(input, slack);
        }
        if (stop) break;
      }
    // The reroute repair runs only for greedy backward tries that collected violations on
    // registers other than DIM_FF.
    if (!hold_ok && !ideal() && !forward && m_try_hold_fix && mode != DIM_FF && !m_hold_violations.empty()) {
      repair_ran = true;
      m_netlist_changed = false;
      bool repaired = true;
      for (const auto& [input, slack] : m_hold_violations) {
        // Slack between 0 and the threshold is passed over, so a list holding only such entries
        // counts as repaired.
        if (slack >= 0) continue;
        // Slack below m_hold_fix_limit is beyond repair and ends the pass.
        if (slack < m_hold_fix_limit) {
          repaired = false;
          break;
        }
        repaired = fix_hold_by_reroute(input, atom, slack, implemented);
        if (!repaired) break;
      }
      m_hold_violations.clear();
      // A repair that sets m_netlist_changed does not count as passing.
      hold_ok = repaired && !m_netlist_changed;
    }
  }
  bool improved = false;
  bool cost_changed = false;
  if (hold_ok) {
    improved = state.save_cost(&cost_changed);
    // A try that held hold yet failed to improve, on a zero-input-margin register, records
    // registers by cost loss.
    if (!improved && in == 0) collect_hold_registers(group, delta, 8);
  }
  // Failed hold on a repair try records registers unless a repair ran and its implementation was
  // refused: by cost loss when going forward, and by fan-in slack (reason 5) otherwise.
  if (!hold_ok && m_try_hold_fix && (implemented || !repair_ran) && applied)
    collect_hold_registers(group, delta, forward ? 8 : 5);
  finish_trial_skew(entry, group, next, ref, improved, checkpoint, forward, line, checkpoint_taken);
  // A rejected ideal try commits the restored delays and refreshes m_wns_map, the baseline used by
  // the cost-loss selection.
  if (!improved && ideal()) {
    m_tdb_api->commit_changes();
    m_wns_map = sta_get_wns_map(m_tdb_api->m_tdb_netlist);
  }
  m_try_hold_fix = false;
  state.finalize(nullptr);
  if (improved) {
    vesk_print_rtm_message(m_msg_level, "SkewOptSuccess[%8d](%d)", id, cost_changed ? 1 : 0);
    return SKEW_TRY_KEPT;
  }
  vesk_print_rtm_message(m_msg_level, "SkewOptFailed[%8d] : Did not improve timing (%d:%d)", id, hold_ok ? 1 : 0,
                         cost_changed ? 1 : 0);
  // SKEW_TRY_REFUSED means the trial change itself failed; otherwise the margin check's status is
  // returned.
  return applied ? static_cast<VESK_SKEW_TRY_RESULT>(status) : SKEW_TRY_REFUSED;
}

// Tries to raise the input's hold slack by rerouting its net slower within a delay window. The
// driver must be another live register or block whose setup allowance covers the hold violation.
// Sets implemented from the change manager's result and returns true only if the input's slack is
// non-negative afterwards.
bool VESK_SKEW_CORE::fix_hold_by_reroute(CDB_ATOM_ITERM* input, const CDB_ATOM_NODE* tried, int hold, bool& implemented) {
  VESK_AMU* amu = VESK_AMU::Get();
  const CDB_ATOM_OTERM* source = input->get_source();
  if (!source || !amu || !amu->m_vcm) return false;
  const CDB_ATOM_NODE* driver = source->get_my_node();
  if (driver == tried || !(driver->is_ff() || driver->is_lutram() || driver->is_ram() || driver->is_mac())) return false;
  const VESK_RTM_FLOP* record = m_flop_mgr->find_flop(driver);
  if (!live(record)) return false;
  // The driver's input margin beyond the setup delta is what the reroute may add; for example, 80
  // less 10 allows 70.
  const int64_t allowance = static_cast<int64_t>(record->m_in_margin) - m_setup_delta;
  // With allowance 70, hold -30 passes, while hold -80 fails.
  if (hold + allowance < 0) return false;
  VCM_IMPLEMENT_ARGS request;
  auto budget_of = [&](CDB_ATOM_ITERM* iterm, ORVIK::DELAY_BUDGET& budget) {
    const TDB_NODE* node = m_tdb_api->get_iterm_node(iterm);
    if (!node || node->fanin_edges_empty()) return false;
    const VESK_EDGE_DELAY d = (*node->begin_fanin())->get_4_delays();
    // The lower bound raises the larger minimum delay by the violation: min delays 200 and 210
    // with hold -30 give 240. The upper bound is the smaller maximum delay plus the allowance.
    budget.lower = static_cast<int>(std::clamp<int64_t>(static_cast<int64_t>(std::max(d.min_rise, d.min_fall)) - hold,
                                                        INT_MIN, INT_MAX));
    budget.upper = static_cast<int>(
        std::clamp<int64_t>(static_cast<int64_t>(std::min(d.max_rise, d.max_fall)) + allowance, INT_MIN, INT_MAX));
    return true;
  };
  if (!m_tdb_api->compute_delay_budgets(input, 10, request.budgets, budget_of, true)) return false;
  // The reroute is requested first, and the budgets then go with the implement call.
  amu->m_vcm->reroute(input, false);
  amu->open_pending_window();
  implemented = amu->implement_vcm_changes(&request).status == VCM_STATUS_SUCCESS;
  if (!implemented) return false;
  TDB_NODE* node = m_tdb_api->get_iterm_node(input);
  return node && hold_slack(node) >= 0;
}

// Adds registers to s_skew_hold_regs for a later pass. This happens only in the greedy flow, only
// while no held registers exist, and only for reasons 2, 5 and 8. Reason 8 picks changed registers
// whose input margin is within the cost loss. Reasons 2 and 5 pick the group's fan-in registers
// whose output hold slack is below a limit.
void VESK_SKEW_CORE::collect_hold_registers(const std::vector<CDB_ATOM_NODE*>& group, int step, int reason) {
  if (ideal() || m_held_regs_present || (reason != 2 && reason != 5 && reason != 8)) return;
  std::vector<CDB_ATOM_NODE*> chosen;
  if (reason == 8) {
    std::vector<VESK_RTM_FLOP*> records;
    if (const VESK_FLOP_MAP* changed = m_tdb_api->get_changed_flops(true))
      for (const auto& [atom_id, atom] : *changed) {
        VESK_RTM_FLOP* record = atom ? m_flop_mgr->find_flop(atom) : nullptr;
        if (!live(record) || record->m_is_modified) continue;
        // Only the input side is recomputed against the new WNS map.
        record->m_refresh_out = 0;
        record->m_refresh_in = 1;
        records.push_back(record);
      }
    VESK_WNS_MAP wns;
    m_tdb_api->get_wns_map(wns);
    // Each index refreshes only its own record.
    parallel_for([&](size_t i) { records[i]->refresh_cost(wns, false); }, records.size());
    // Loss is the old cost less the new one: 500 against 420 gives 80, which picks records with
    // input margin up to 80.
    const int64_t loss = static_cast<int64_t>(vesk_get_wns_cost(m_wns_map)) - vesk_get_wns_cost(wns);
    for (VESK_RTM_FLOP* record : records)
      if (record->m_in_margin <= loss) chosen.push_back(record->m_atom);
  } else {
    std::vector<CDB_ATOM_NODE*> atoms = group;
    // An empty group, as left by an early margin failure, falls back to the current skew group.
    if (atoms.empty())
      for (const VESK_RTM_FLOP* member : m_skew_group) atoms.push_back(member->m_atom);
    const VESK_DESIGN& design = *VESK_DESIGN::Get();
    std::vector<CDB_ATOM_NODE*> fanin;
    ZTL_HASH_SET_LITE<const TDB_NODE*> visited;
    ZTL_HASH_LITE<CDB_ATOM_NODE*, int> passed;
    for (const CDB_ATOM_NODE* atom : atoms)
      for (const CDB_ATOM_ITERM* input : atom->iterms())
        if (TDB_NODE* node = m_tdb_api->get_iterm_node(input); node && !sta_is_node_in_clock_network(node))
          vesk_collect_fanin_registers(design, node, fanin, visited, passed);
    // Reason 2 adds the step to the hold delta: step 125 with delta 10 picks registers below 135
    // of slack, while reason 5 picks those below 10.
    const int64_t limit = static_cast<int64_t>(reason == 2 ? step : 0) + m_hold_delta;
    ZTL_HASH_SET_LITE<const CDB_ATOM_NODE*> taken;
    for (CDB_ATOM_NODE* reg : fanin) {
      const VESK_RTM_FLOP* record = m_flop_mgr->find_flop(reg);
      // Each register is examined once, even when several members reach it.
      if (!live(record) || !taken.insert(reg).second) continue;
      TDB_NODE* node = record->m_output ? m_tdb_api->m_tdb_netlist->get_tdb_node_from_oterm(record->m_output) : nullptr;
      if (node && hold_slack(node) < limit) chosen.push_back(reg);
    }
  }
  for (CDB_ATOM_NODE* atom : chosen) s_skew_hold_regs.insert(atom);
}
