// Decomposition of the expanded function into LUTs: divisors found by
// knocking variables out of the cover, weighted towards the critical
// signals, each becoming a new LUT and a new variable, until the rest fits
// one LUT. Every new LUT is priced with the measured input delays.
#include <algorithm>
#include <climits>
#include <cstdint>

#include "h/vesk_design.h"
#include "resyn/vesk_divisor.h"
#include "resyn/vesk_resyn.h"
#include "resyn/vesk_vars.h"
#include "util/vesk_message.h"

namespace {
// A bigger table means a bigger cone than the limits allow.
constexpr size_t MAX_TABLE_VARS = 60;
constexpr int KNOCK_SAFETY_LIMIT = 10000;

// Divisor variables have no source oterm, so they are named by their table index.
std::string source_name(const VESK_VARS_ITEM* var) {
  return var->m_source ? VESK_DESIGN::Get()->get_oterm_name(var->m_source) : std::to_string(var->m_index);
}

std::vector<int> support_of(const BDD_ZBDD& f) {
  std::vector<int> support;
  f.build_support(support);
  return support;
}
}  // namespace

// Sourced margins were already reduced by their estimated connection in adjust_margins; a divisor
// variable feeds a new LUT, so it pays the default connection delay here, e.g. margin 300 with a
// 120 default gives 180.
int VESK_RESYN::input_margin(const VESK_VARS_ITEM* var) const {
  return var->m_source ? var->m_margin : var->m_margin - m_default_conn_delay;
}

// Success comes only when the cover's support fits one LUT. Each iteration knocks out a divisor,
// turns it into a new variable and LUT, and prices it. A repeated divisor, a table over 60
// variables, the area limit or running out of iterations fails the candidate.
bool VESK_RESYN::divide() {
  m_div->cover_interval();
  if (m_div->state().m_support.empty()) {
    vesk_print_message(2, "Resyn bailout no vars");
    return false;
  }
  if (m_verbose) {
    print_var_margins(m_div->cover());
    vesk_print_message(2, "ORIGINAL FUNCTION");
    m_vars->print_support(m_div->cover());
  }
  for (int i = 1; i <= m_max_div_iterations; ++i) {
    const VESK_DIV_STATE& state = m_div->state();
    const int vars = static_cast<int>(state.m_support.size());
    if (m_verbose) vesk_print_message(2, "div. iteration %d, literals %d, vars %d.", i, state.m_literals, vars);
    if (vars <= m_num_data_ports) return true;
    if (m_vars->vars().size() > MAX_TABLE_VARS) {
      if (m_verbose) vesk_print_message(2, "** Too many vars **\n");
      return false;
    }
    BDD_ZBDD d;
    if (!knock_vars(d)) {
      if (m_verbose) vesk_print_message(2, "div. cannot find divisor.");
      return false;
    }
    // Dividing by a divisor that was already used makes no progress, so it ends the decomposition.
    if (std::find(m_used_divisors.begin(), m_used_divisors.end(), d) != m_used_divisors.end()) {
      if (m_verbose) vesk_print_message(2, "** Already used divisor **\n");
      return false;
    }
    m_used_divisors.push_back(d);
    if (m_verbose) {
      vesk_print_message(2, "BEST_DIVISOR");
      m_vars->print_support(d);
    }
    // The divisor's variable takes the next index, which is the table's current size;
    // new_lut_margin asserts that indices match table positions.
    const int y = static_cast<int>(m_vars->vars().size());
    m_div->divide(d, y);
    const int margin = new_lut_margin(d);
    m_vars->add_divisor(d, margin);
    ++m_new_luts;
    if (m_verbose) {
      vesk_print_message(2, "AFTER DIVISION");
      m_vars->print_support(m_div->cover());
    }
    // -1 disables the limit. Example: 1 kept, 3 absorbed and 4 new LUTs give a cost of 2, which
    // fails with a limit of 1.
    if (m_max_area_cost != -1 && area_cost() > m_max_area_cost) {
      if (m_verbose) vesk_print_message(2, "** Max_luts bailout (%d > %d) **", area_cost(), m_max_area_cost);
      return false;
    }
  }
  if (m_verbose) vesk_print_message(2, "DUDE - bailout");
  return false;
}

// Shrinks a copy of the cover by cofactoring until its support fits one LUT. Each step scores four
// cofactor forms for every support variable, using the literal gain scaled by a criticality
// weight, and keeps the best one. The most critical margin and the window are fixed at the first
// step.
bool VESK_RESYN::knock_vars(BDD_ZBDD& divisor) {
  const std::vector<VESK_VARS_ITEM*>& vars = m_vars->vars();
  BDD_ZBDD o = m_div->cover();
  std::vector<int> knocked;
  long long most_critical = 0, window = 0;
  // If the cap is reached the loop falls through and the cover as it stands is refined.
  for (int w = 1; w < KNOCK_SAFETY_LIMIT; ++w) {
    const std::vector<int> support = support_of(o);
    if (static_cast<int>(support.size()) <= m_num_data_ports) break;
    if (w == 1) {
      most_critical = LLONG_MAX;
      for (int x : support) most_critical = std::min<long long>(most_critical, vars[x]->m_margin);
      // Example: a most critical margin of 100 and m_knock_window 5 give a window of 100 + 400 =
      // 500.
      window = most_critical + 80LL * m_knock_window;
      // A signal that cannot reach the root in time even directly.
      if (most_critical < 0 || window < 1) return false;
    }
    long long best_score = 0;
    BDD_ZBDD best;
    int best_var = -1;
    const int y = static_cast<int>(vars.size());
    for (int x : support) {
      const long long slack = std::max(input_margin(vars[x]) - most_critical, 0LL);
      // From the base weight for signals a window above the most critical
      // one to base plus range for the most critical; 64 bits, since an
      // unmeasured margin is near the int limit.
      const long long weight =
          (window - std::min(window, slack)) * m_knock_weight_range / window + m_knock_base_weight;
      const BDD_ZBDD high = o.Constrain(m_bdd_mgr->ithvar(x));
      const BDD_ZBDD low = o.Constrain(m_bdd_mgr->nithvar(x));
      for (const BDD_ZBDD& candidate : {high, low, high | low, high & low}) {
        const long long score = m_div->literal_gain(candidate, y, nullptr) * weight;
        if (score > best_score) {
          best_score = score;
          best = candidate;
          best_var = x;
        }
      }
    }
    // No cofactor gains any literals, so no divisor is found.
    if (best_score < 1) return false;
    o = best;
    knocked.push_back(best_var);
  }
  if (m_verbose) {
    vesk_print_message(2, "Knock Vars:");
    for (int x : knocked)
      vesk_print_message(2, "  Var: %d  margin: %d  %s", x, input_margin(vars[x]), source_name(vars[x]).c_str());
  }
  divisor = refine_divisor(o);
  return true;
}

// Repeatedly replaces the divisor by a cofactor on one of its variables. If the divisor fits a
// LUT, the replacement must still fit; otherwise it must keep the original gain. Within a pass
// each accepted variable lowers the threshold, so the last one taken is the most critical
// acceptable variable. Every cofactor drops its variable from the support, so the loop ends.
BDD_ZBDD VESK_RESYN::refine_divisor(BDD_ZBDD divisor) {
  const std::vector<VESK_VARS_ITEM*>& vars = m_vars->vars();
  const int y = static_cast<int>(vars.size());
  int size = 0;
  const int original_gain = m_div->literal_gain(divisor, y, &size);
  const bool fits = size <= m_num_data_ports;
  for (;;) {
    BDD_ZBDD g = divisor;
    int threshold = INT_MAX;
    for (int x : support_of(divisor)) {
      const int margin = vars[x]->m_margin;
      if (margin >= threshold) continue;
      const BDD_ZBDD high = divisor.Constrain(m_bdd_mgr->ithvar(x));
      const BDD_ZBDD low = divisor.Constrain(m_bdd_mgr->nithvar(x));
      for (const BDD_ZBDD& candidate : {high, low, high | low, high & low}) {
        int candidate_size = 0;
        const int gain = m_div->literal_gain(candidate, y, &candidate_size);
        if (fits ? candidate_size <= m_num_data_ports : gain >= original_gain) {
          g = candidate;
          threshold = margin;
          break;
        }
      }
    }
    // No variable gave an acceptable cofactor in this pass, so the divisor is final.
    if (g == divisor) return divisor;
    divisor = g;
  }
}

// Sorted ascending, margin i meets the i-th input counted from the end. Example with the fallback
// delays and margins 100, 300 and 500: 100-48=52, 300-86=214 and 500-145=355, giving 52. An empty
// support leaves INT_MAX.
int VESK_RESYN::new_lut_margin(const BDD_ZBDD& f) const {
  if (m_verbose) vesk_print_message(2, "MAKE NEW LUT:");
  const std::vector<int> support = support_of(f);
  VESK_ASSERT(support.size() <= m_lut_delays.size());
  std::vector<int> margins;
  for (int v : support) {
    const VESK_VARS_ITEM* resyn_var = m_vars->vars()[v];
    VESK_ASSERT(v == resyn_var->m_index);
    margins.push_back(input_margin(resyn_var));
    if (m_verbose)
      vesk_print_message(2, "  Var: %d  margin: %d (sr: %d ic: %d)  %s", v, margins.back(), resyn_var->m_margin,
                         resyn_var->m_source ? 0 : m_default_conn_delay, source_name(resyn_var).c_str());
  }
  // The most critical signal takes the last, fastest input.
  std::sort(margins.begin(), margins.end());
  int result = INT_MAX;
  for (size_t i = 0; i < margins.size(); ++i)
    result = std::min(result, margins[i] - m_lut_delays[m_lut_delays.size() - 1 - i]);
  if (m_verbose) vesk_print_message(2, "NEW LUT OUTPUT MARGIN: %d", result);
  return result;
}

// For each support variable it prints the adjusted margin and the delay.
void VESK_RESYN::print_var_margins(const BDD_ZBDD& f) const {
  for (int v : support_of(f)) {
    const VESK_VARS_ITEM* var = m_vars->vars()[v];
    vesk_print_message(2, "Var: %d  Adj: %d  (dtb: %d)  %s", v, var->m_margin, var->m_delay, source_name(var).c_str());
  }
}
