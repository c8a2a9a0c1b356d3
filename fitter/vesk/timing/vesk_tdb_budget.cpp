// Budget callbacks. Slacks may be the "nothing measured" value 0x7fffffff and
// bounds may sit at either end of the int range, so all sums are taken in 64
// bits and saturated back into int.
#include "timing/vesk_tdb_budget.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <map>
#include <vector>

#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_atom_oterm.h"
#include "h/vesk_amu.h"
#include "h/vesk_design.h"
#include "h/vesk_atom_attr.h"
#include "redb/cdb_re_routing.h"
#include "vcm/vcm.h"
#include "timing/vesk_tdb_api.h"
#include "sta/sta.h"
#include "util/vesk_message.h"

// Clamps a 64-bit sum into int. For example, INT_MAX plus 125 gives INT_MAX, and INT_MIN minus 125
// gives INT_MIN.
int vesk_saturate_int(int64_t value) { return static_cast<int>(std::clamp<int64_t>(value, INT_MIN, INT_MAX)); }

namespace {
using WIDE = int64_t;

int hold_slack_of(VESK_TDB_API* tdb, const CDB_ATOM_ITERM* iterm) {
  TDB_NODE* node = tdb->get_iterm_node(iterm);
  // A terminal with no timing node yields TDB_NOTHING_MEASURED.
  return node ? sta_get_node_worst_hold_slack(node, false) : TDB_NOTHING_MEASURED;
}

// An unset running value takes the new one; an unset new value changes nothing.
void combine(int& running, int value) {
  if (running == TDB_NOT_SET) running = value;
  else if (value != TDB_NOT_SET) running = std::min(running, value);
}
}  // namespace

// Always returns true. The group's smallest margin and hold slack shift the budget, and if either
// stays unset both bounds widen by 125.
bool VESK_TDB_API::VESK_CHANGE_DB_UPDATE::operator()(CDB_ATOM_ITERM* iterm, ORVIK::DELAY_BUDGET& budget) const {
  constexpr WIDE k_widen = 125, k_setup_low = 50, k_setup_high = 100, k_hold = 150;
  int setup = TDB_NOT_SET, hold = TDB_NOT_SET;
  // The sinks routed through the same pin move together: the most critical
  // of the group decides. A terminal without a timing node measures nothing.
  std::vector<CDB_ATOM_ITERM*> group = VESK_DESIGN::Get()->get_shared_tlp_iterms(iterm);
  // The iterm itself joins the group of sinks that share its pin.
  group.push_back(iterm);
  for (const CDB_ATOM_ITERM* member : group) {
    const int margin = m_tdb->get_iterm_margin(member, *m_wns_map);
    // Only members with a timing node contribute, even though the margin is read before this
    // check.
    if (!m_tdb->get_iterm_node(member)) continue;
    combine(setup, margin);
    combine(hold, hold_slack_of(m_tdb, member));
  }
  WIDE lower = budget.lower, upper = budget.upper;
  // Both values stay unset, for instance, when no member has a timing node.
  if (setup == TDB_NOT_SET || hold == TDB_NOT_SET) {
    lower -= k_widen;
    upper += k_widen;
  } else {
    const WIDE s = setup, h = hold;
    // Example with budget {1000, 1200}, setup 30 and hold 200: setup below 50 shifts both bounds
    // by -20 to {980, 1180}, then hold above 150 lowers the minimum by 50 to {930, 1180}. A setup
    // of 130 would instead raise only the maximum, by 30.
    if (s < k_setup_low) {
      lower += s - k_setup_low;
      upper += s - k_setup_low;
    } else if (s > k_setup_high) {
      upper += s - k_setup_high;
    }
    if (h > k_hold) lower += k_hold - h;
  }
  budget = {vesk_saturate_int(lower), vesk_saturate_int(upper)};
  return true;
}

bool vesk_adjust_reroute_budget(int threshold, CDB_ATOM_ITERM* iterm, int& credit, ORVIK::DELAY_BUDGET& budget,
                                VESK_TDB_API* tdb) {
  // Setup slack is taken against the threshold in 64 bits, so a negative s means below the
  // threshold.
  const WIDE s = WIDE{tdb->get_iterm_worst_slack(iterm)} - threshold;
  const WIDE h = hold_slack_of(tdb, iterm);
  // When both setup and hold are below zero, the budget and credit are left as they are.
  if (s < 0 && h < 0) return false;
  const WIDE lo = budget.lower, hi = budget.upper;
  WIDE c = credit, new_lo = lo, new_hi = hi;
  // Setup-critical case: the maximum drops by the shortfall plus 75, and the minimum stays at
  // least 125 below it. Example: lo 200, hi 500, s -40, h 60 gives hi 385 and lo min(140, 260) =
  // 140.
  auto setup_critical = [&] {
    new_hi = hi + s - 75;
    new_lo = std::min(lo - h, new_hi - 125);
  };
  // Hold-critical shift: the hold shortfall plus 25, or plus 50 when setup has more than 150 to
  // spare. For s 100 and h -30 it is 55.
  auto hold_delta = [&] { return (s <= 150 ? 25 : 50) - h; };
  if (c == 0) {
    if (s < 0) {
      setup_critical();
      // The setup shortfall becomes the credit carried to later calls of the same computation.
      c = -s;
    } else if (h < 0) {
      const WIDE d = hold_delta();
      new_lo = lo + d;
      new_hi = hi + d + 50;
    } else {
      if (s > 300) new_hi = hi + 75;
      if (h > lo + 50) new_lo = 0;
      else if (h > 300) new_lo = lo - 100;
      else if (h > 200) new_lo = lo - 50;
    }
  } else if (s < 0) {
    setup_critical();
    c -= s;
  } else if (h < 0) {
    WIDE d = hold_delta();
    // With credit left, the shift may grow up to the credit while keeping 75 of setup slack.
    // Example: c 100, s 200, h -10 gives d 60, raised to min(125, 100) = 100, so lo+100, hi+150
    // and credit 0.
    if (d < c && d + 75 < s) d = std::min(s - 75, c);
    new_lo = lo + d;
    new_hi = hi + d + 50;
    c = std::max<WIDE>(0, c - d);
  } else if (s > 75) {
    const WIDE m = std::min(c, s - 50);
    new_lo = lo + m;
    new_hi = hi + m;
    c -= m;
  }
  budget = {vesk_saturate_int(new_lo), vesk_saturate_int(new_hi)};
  credit = vesk_saturate_int(c);
  vesk_print_message(2, "VESK_AMU: Delay Budget : setup=%d (%d->%d) hold=%d (%d->%d)", vesk_saturate_int(s),
                     static_cast<int>(hi), budget.upper, vesk_saturate_int(h), static_cast<int>(lo), budget.lower);
  return true;
}

void vesk_share_pin_window(std::vector<ORVIK::DELAY_BUDGET>& representative, std::vector<ORVIK::DELAY_BUDGET>& member) {
  constexpr WIDE k_min_overlap = 30;
  // Only indices present in both vectors are compared, and a longer tail is left alone. Example:
  // {100, 200} and {150, 260} overlap 50 wide, so the representative becomes {150, 200}. With
  // member {190, 260} the overlap is 10, so the member takes {100, 200}.
  for (size_t k = 0; k < std::min(representative.size(), member.size()); ++k) {
    const int lo = std::max(representative[k].lower, member[k].lower);
    const int hi = std::min(representative[k].upper, member[k].upper);
    if (WIDE{hi} < WIDE{lo} + k_min_overlap)
      member[k] = representative[k];
    else
      representative[k] = {lo, hi};
  }
}

namespace {
// Terminals that make a connection unfit for a budgeted reroute.
bool refuses_budget(VESK_TDB_API* tdb, CDB_ATOM_ITERM* iterm) {
  CDB_ATOM_NODE* atom = iterm->get_my_node();
  VESK_TDB_API::TIMING_DONT_TOUCH_REASON reason{};
  // Global terminals, unmodifiable atoms, atoms with a don't-touch reason and terminals whose node
  // is in the clock network refuse a budget.
  if (iterm->is_global() || !atom->is_modifiable()) return true;
  if (tdb->m_dont_touch && tdb->m_dont_touch->get(atom, reason)) return true;
  TDB_NODE* node = tdb->get_iterm_node(iterm);
  return node && sta_is_node_in_clock_network(node);
}

// Sinks routed through one pin get one window: the larger minimum and the
// larger maximum of their last segments (the maximum not below the minimum).
void agree_on_shared_pins(const std::vector<CDB_ATOM_ITERM*>& adjusted, VCM_BUDGET_TABLE& budgets) {
  const VESK_DESIGN* design = VESK_DESIGN::Get();
  for (CDB_ATOM_ITERM* sink : adjusted) {
    const std::vector<CDB_ATOM_ITERM*> shared = design->get_shared_tlp_iterms(sink);
    if (shared.empty()) continue;
    auto it = budgets.find(sink);
    // Adjusted sinks come from rows created in compute_delay_budgets, so the entry exists and its
    // row is not empty.
    VESK_ASSERT(it != budgets.end());
    ORVIK::DELAY_BUDGET window = it->second.back();
    auto last_of = [&](CDB_ATOM_ITERM* iterm) -> ORVIK::DELAY_BUDGET* {
      auto found = budgets.find(iterm);
      return found == budgets.end() || found->second.empty() ? nullptr : &found->second.back();
    };
    for (CDB_ATOM_ITERM* other : shared)
      if (const ORVIK::DELAY_BUDGET* b = last_of(other)) {
        window.lower = std::max(window.lower, b->lower);
        window.upper = std::max(window.upper, b->upper);
      }
    // Example: sink {100, 300} and a sharer {150, 250} give the window {150, 300}.
    window.upper = std::max(window.lower, window.upper);
    auto fix = [&](CDB_ATOM_ITERM* iterm) {
      ORVIK::DELAY_BUDGET* b = last_of(iterm);
      if (!b || *b == window) return;
      vesk_print_message(2, "FIX inconsistent delay budget on TLP {%d, %d}-> {%d, %d} -- %s", b->lower, b->upper,
                         window.lower, window.upper, design->get_iterm_name(iterm).c_str());
      *b = window;
    };
    // The last entry of every sharer, and of the sink itself, is set to the window wherever it
    // differs, and each change is logged.
    for (CDB_ATOM_ITERM* other : shared) fix(other);
    fix(sink);
  }
}
}  // namespace

bool VESK_TDB_API::compute_delay_budgets(CDB_ATOM_ITERM* sink, unsigned max_sinks, VCM_BUDGET_TABLE& budgets,
                                         VESK_BUDGET_CALLBACK callback, bool clear_budgets) {
  const VESK_DESIGN* design = VESK_DESIGN::Get();
  const VESK_AMU* amu = VESK_AMU::Get();
  const VCM* vcm = amu ? amu->m_vcm.get() : nullptr;
  // Without routing (or a change manager) there is nothing to budget.
  const CDB_RE_ROUTING* routing = design->get_routing();
  // Also false when the sink has no index in the routing.
  if (!vcm || !routing || routing->get_sink_index(sink) < 0) return false;
  std::vector<CDB_ATOM_ITERM*> finals;
  // The callback is the caller's, by value: it goes with this call.
  if (!design->collect_vimo_fanout(sink, finals, max_sinks)) return false;
  VESK_WNS_MAP committed;
  get_wns_map(committed);
  // Without clear_budgets, existing entries stay, and a row that is met again is resized in place.
  if (clear_budgets) budgets.clear();
  // One budget per terminal: a segment several final sinks share is adjusted once.
  std::map<CDB_ATOM_ITERM*, ORVIK::DELAY_BUDGET> memo;
  std::vector<CDB_ATOM_ITERM*> adjusted_sinks;
  int adjustments = 0;
  for (CDB_ATOM_ITERM* final_sink : finals) {
    VCM_BUDGET_TABLE current;
    // Any failure returns false at once, leaving the rows filled so far in budgets.
    if (!vcm->get_current_delays_for_connection(final_sink, current) || current.size() == 0) return false;
    VESK_ASSERT(current.size() == 1);
    const auto& [dst, segments] = *current.begin();
    if (segments.empty()) return false;
    std::vector<ORVIK::DELAY_BUDGET>& row = budgets[dst];
    // New slots start as {0x7fffffff, 0x7fffffff} and are overwritten by the walk below.
    row.resize(segments.size(), ORVIK::DELAY_BUDGET{0x7fffffff, 0x7fffffff});
    CDB_ATOM_ITERM* dst_iterm = dst;
    // Segments are walked from the last, which ends at the final sink, back to the first. Each
    // step moves from a vimo register's data input upstream.
    for (size_t k = segments.size(); k-- > 0;) {
      VESK_ASSERT(dst_iterm);
      if (refuses_budget(this, dst_iterm)) return false;
      // The first visit stores the segment and runs the callback on it once. Later visits from
      // other final sinks reuse the stored budget.
      auto [it, fresh] = memo.try_emplace(dst_iterm, segments[k]);
      if (fresh && callback(dst_iterm, it->second)) {
        ++adjustments;
        // Only the final sinks themselves are collected for the shared-pin agreement.
        if (dst_iterm == dst) adjusted_sinks.push_back(dst_iterm);
      }
      row[k] = it->second;
      // Back through a register on an in-routing slot to its data input.
      const CDB_ATOM_OTERM* source = dst_iterm->get_source(CDB_TRAVERSE::FLATTEN);
      CDB_ATOM_NODE* driver = source ? source->get_my_node() : nullptr;
      // The walk continues only through a vimo register. Anywhere else dst_iterm becomes null,
      // which the assertion rejects if segments remain.
      dst_iterm = driver && design->is_vimo_reg(driver) ? driver->get_input_term_by_type(DB_DATA_IN) : nullptr;
    }
  }
  agree_on_shared_pins(adjusted_sinks, budgets);
  // True when at least one callback reported a change.
  return adjustments > 0;
}
