// Budget callbacks. Slacks may be the "nothing measured" value 0x7fffffff and
// bounds may sit at either end of the int range, so all sums are taken in 64
// bits and saturated back into int.
#include "timing/vesk_tdb_budget.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>

#include "h/vesk_design.h"
#include "timing/vesk_tdb_api.h"
#include "sta/sta.h"
#include "util/vesk_message.h"

namespace {
using WIDE = int64_t;

int saturate(WIDE value) { return static_cast<int>(std::clamp<WIDE>(value, INT_MIN, INT_MAX)); }

int hold_slack_of(VESK_TDB_API* tdb, const CDB_ATOM_ITERM* iterm) {
  TDB_NODE* node = tdb->get_iterm_node(iterm);
  return node ? sta_get_node_worst_hold_slack(node, false) : TDB_NOTHING_MEASURED;
}

// An unset running value takes the new one; an unset new value changes nothing.
void combine(int& running, int value) {
  if (running == TDB_NOT_SET) running = value;
  else if (value != TDB_NOT_SET) running = std::min(running, value);
}
}  // namespace

bool VESK_TDB_API::VESK_CHANGE_DB_UPDATE::operator()(CDB_ATOM_ITERM* iterm, ORVIK::DELAY_BUDGET& budget) const {
  constexpr WIDE k_widen = 125, k_setup_low = 50, k_setup_high = 100, k_hold = 150;
  int setup = TDB_NOT_SET, hold = TDB_NOT_SET;
  // The sinks routed through the same pin move together: the most critical
  // of the group decides. A terminal without a timing node measures nothing.
  std::vector<CDB_ATOM_ITERM*> group = VESK_DESIGN::Get()->get_shared_tlp_iterms(iterm);
  group.push_back(iterm);
  for (const CDB_ATOM_ITERM* member : group) {
    const int margin = m_tdb->get_iterm_margin(member, *m_wns_map);
    if (!m_tdb->get_iterm_node(member)) continue;
    combine(setup, margin);
    combine(hold, hold_slack_of(m_tdb, member));
  }
  WIDE lower = budget.lower, upper = budget.upper;
  if (setup == TDB_NOT_SET || hold == TDB_NOT_SET) {
    lower -= k_widen;
    upper += k_widen;
  } else {
    const WIDE s = setup, h = hold;
    if (s < k_setup_low) {
      lower += s - k_setup_low;
      upper += s - k_setup_low;
    } else if (s > k_setup_high) {
      upper += s - k_setup_high;
    }
    if (h > k_hold) lower += k_hold - h;
  }
  budget = {saturate(lower), saturate(upper)};
  return true;
}

bool vesk_adjust_reroute_budget(int threshold, CDB_ATOM_ITERM* iterm, int& credit, ORVIK::DELAY_BUDGET& budget,
                                VESK_TDB_API* tdb) {
  const WIDE s = WIDE{tdb->get_iterm_worst_slack(iterm)} - threshold;
  const WIDE h = hold_slack_of(tdb, iterm);
  if (s < 0 && h < 0) return false;
  const WIDE lo = budget.lower, hi = budget.upper;
  WIDE c = credit, new_lo = lo, new_hi = hi;
  auto setup_critical = [&] {
    new_hi = hi + s - 75;
    new_lo = std::min(lo - h, new_hi - 125);
  };
  auto hold_delta = [&] { return (s <= 150 ? 25 : 50) - h; };
  if (c == 0) {
    if (s < 0) {
      setup_critical();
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
  budget = {saturate(new_lo), saturate(new_hi)};
  credit = saturate(c);
  vesk_print_message(2, "VESK_AMU: Delay Budget : setup=%d (%d->%d) hold=%d (%d->%d)", saturate(s),
                     static_cast<int>(hi), budget.upper, saturate(h), static_cast<int>(lo), budget.lower);
  return true;
}
