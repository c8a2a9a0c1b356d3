// The candidate moves of one iteration: the next queued register that has
// any, its forward LUTs or the LUT behind its critical input, and the rules
// that keep a failed move from being tried again while nothing got worse.
#include <algorithm>
#include <cstdlib>

#include "cdb/cdb_atom_node.h"
#include "h/vesk_atom_attr.h"
#include "h/vesk_design.h"
#include "retime/vesk_retime.h"
#include "retime/vesk_rtm_flop_mgr.h"
#include "retime/vesk_rtm_luts.h"
#include "sta/sta.h"
#include "tdb/tdb_node.h"
#include "timing/vesk_tdb_api.h"
#include "util/vesk_message.h"

namespace {
// A LUT a move may cross: not an inverter, unless power-up values are ignored.
bool retimable_lut(CDB_ATOM_NODE* atom) {
  return atom && atom->is_lcell_comb() && (vesk_rtm_ignore_initial_state || !vesk_is_inverter_lut(atom)) &&
         vesk_rtm_may_modify(atom);
}

bool aclr_connected(const VESK_RTM_FLOP* flop) {
  const CDB_ATOM_ITERM* aclr = flop->m_atom->get_input_term_by_type(DB_ACLR);
  return aclr && aclr->is_connected();
}

// Null when m_crit_pin is not an input pin index.
CDB_ATOM_ITERM* critical_input(const VESK_RTM_FLOP* flop) {
  return flop->m_crit_pin < VESK_RTM_PIN::MAX_INPUT_PINS ? flop->m_pins[flop->m_crit_pin] : nullptr;
}

// Clamps to int: 0x7fffffff - (-5) = 2147483652 becomes 2147483647.
int saturate(long long value) {
  return static_cast<int>(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
}
}  // namespace

// Moves not marked failed come first, then the smaller margin (-20 before -5), then the larger
// gain (40 before 10). When margin, gain and direction all match, the lower node id comes first,
// so the order is repeatable.
bool VESK_RTM_CANDIDATE_LT::operator()(const VESK_RTM_CANDIDATE& a, const VESK_RTM_CANDIDATE& b) const {
  const RTM_LUT_INFO& x = a.m_info;
  const RTM_LUT_INFO& y = b.m_info;
  if (x.m_failed_move != y.m_failed_move) return !x.m_failed_move;
  if (x.m_margin == y.m_margin && x.m_gain == y.m_gain && x.m_forward == y.m_forward)
    return a.m_lut_out->get_my_node()->get_id() < b.m_lut_out->get_my_node()->get_id();
  if (x.m_margin != y.m_margin) return x.m_margin < y.m_margin;
  return x.m_gain > y.m_gain;
}

std::vector<VESK_RTM_CANDIDATE>& VESK_RETIME::collect_candidates(std::vector<VESK_RTM_CANDIDATE>& out, bool changed,
                                                                 bool first) {
  // A true result from refresh_costs restarts the walk from the front of the queue; otherwise it
  // resumes after the register handled by the last call.
  if (m_flop_mgr->refresh_costs(m_wns_map, m_queue_pos, changed, first, m_settings.m_crit_range)) m_queue_pos = -1;
  out.clear();
  const VESK_RTM_FLOP_QUEUE& queue = m_flop_mgr->queue();
  std::unordered_set<CDB_ATOM_OTERM*> visited[2];  // backward, forward
  // Registers are taken in queue order until one yields candidates or the queue ends, so the
  // result holds the candidates of at most one register.
  while (out.empty()) {
    if (++m_queue_pos >= static_cast<int>(queue.candidate_count())) break;
    VESK_RTM_FLOP* flop = queue.candidate(size_t(m_queue_pos));
    if (VESK_RTM_FLOP::IsExpired(flop) || !flop->m_is_valid) continue;
    // Forward when the input side has more margin than the output side; equal margins go backward.
    const bool forward = flop->m_in_margin > flop->m_out_margin;
    std::vector<CDB_ATOM_OTERM*> outs;
    if (forward) {
      forward_candidate_luts(flop, outs);
    } else if (flop->m_crit_pin != VESK_RTM_PIN::ASYNCH_CLEAR) {
      const CDB_ATOM_ITERM* input = critical_input(flop);
      CDB_ATOM_OTERM* driver = input ? input->get_source() : nullptr;
      if (driver && retimable_lut(driver->get_my_node())) outs.push_back(driver);
    }
    // visited, kept per direction, stops one LUT output from being built twice in this call.
    for (CDB_ATOM_OTERM* lut_out : outs)
      if (visited[forward].insert(lut_out).second) build_candidates(lut_out, forward, visited[forward], out);
  }
  if (out.size() >= 2) std::sort(out.begin(), out.end(), VESK_RTM_CANDIDATE_LT());
  vesk_print_rtm_message(m_settings.m_msg_level, "Found %d flops for retiming.", static_cast<int>(out.size()));
  if (vesk_get_rtm_log_channel().level >= 3) {
    vesk_print_rtm_message(3, "Retime Flop List {");
    for (const VESK_RTM_CANDIDATE& candidate : out)
      vesk_print_rtm_message(3, "  LUT: %d, Flop: %d, Cost: %s", candidate.m_lut_out->get_my_node()->get_id(),
                             candidate.m_flop->m_atom->get_id(), candidate.m_flop->cost_text().c_str());
    vesk_print_rtm_message(3, "}");
  }
  return out;
}

// Builds at most one candidate for a LUT output, or for the whole carry chain of a sum output,
// represented by its first sum output. Nothing is built if the LUT is locked to the other
// direction, a recorded failure still holds, a register involved is missing or repeated,
// asynchronous clears differ, the gain does not exceed vesk_rtm_lut_delay_floor, or the margin
// lies outside m_crit_range.
void VESK_RETIME::build_candidates(CDB_ATOM_OTERM* lut_out, bool forward, std::unordered_set<CDB_ATOM_OTERM*>& visited,
                                   std::vector<VESK_RTM_CANDIDATE>& out) {
  std::vector<CDB_ATOM_OTERM*> cells{lut_out};
  if (lut_out->is_used_as(DB_SUM_OUT)) {
    cells = carry_chain_sum_outputs(lut_out);
    if (cells.empty()) return;
    for (CDB_ATOM_OTERM* cell : cells) {
      if (cell == lut_out) continue;
      // Every other chain member is marked visited here, so a chain is built only once, whichever
      // cell reaches it.
      const auto iter = visited.insert(cell);
      VESK_ASSERT(iter.second);
    }
  }
  CDB_ATOM_NODE* lut = cells.front()->get_my_node();
  bool locked_direction = false;
  if (lut->is_lcell_comb() && m_retimed_lut_status->get(lut, locked_direction) && locked_direction != forward) return;
  RTM_LUT_INFO previous;
  const bool has_previous = failure_info(forward)->get(lut, previous);
  if (has_previous && previous.failed_move()) return;

  std::vector<VESK_RTM_FLOP*> all;       // R
  std::vector<VESK_RTM_FLOP*> critical;  // S
  for (CDB_ATOM_OTERM* cell : cells) {
    if (forward) {
      for (CDB_ATOM_ITERM* iterm : cell->get_my_node()->iterms()) {
        if (iterm->is_used_as(DB_SHARE_IN) || iterm->is_used_as(DB_CARRY_IN)) continue;
        const CDB_ATOM_OTERM* driver = iterm->get_source();
        if (!driver) continue;
        VESK_RTM_FLOP* flop = m_flop_mgr->find_flop(driver->get_my_node());
        // Forward: every data input must come from a known register, and only registers whose
        // output margin equals this input's margin count.
        if (VESK_RTM_FLOP::IsExpired(flop)) return;
        if (m_tdb_api->get_iterm_margin(iterm, m_wns_map) == flop->m_out_margin) all.push_back(flop);
      }
    } else {
      std::vector<VESK_RTM_FLOP*> seen;
      for (CDB_ATOM_ITERM* iterm : cell->fanout()) {
        VESK_RTM_FLOP* flop = m_flop_mgr->find_flop(iterm->get_my_node());
        // Backward: every load must be a distinct known register; those whose critical input is
        // this load form the critical set.
        if (VESK_RTM_FLOP::IsExpired(flop) || std::find(seen.begin(), seen.end(), flop) != seen.end()) return;
        seen.push_back(flop);
        all.push_back(flop);
        if (critical_input(flop) == iterm) critical.push_back(flop);
      }
    }
  }
  if (all.empty()) return;
  const std::vector<VESK_RTM_FLOP*>& considered = forward ? all : critical;
  if (considered.empty()) return;
  const bool aclr = aclr_connected(considered.front());
  for (const VESK_RTM_FLOP* flop : considered)
    if (aclr_connected(flop) != aclr) return;
  // d is the input-side margin and q the output-side one. Forward takes the smallest input margin
  // among all and the representative's output margin; backward takes the smallest output margin
  // among all and the representative's input margin.
  VESK_RTM_FLOP* representative = *std::min_element(considered.begin(), considered.end(), VESK_RTM_FLOP_PTR_LT());
  long long d, q;
  if (forward) {
    d = (*std::min_element(all.begin(), all.end(), [](auto* a, auto* b) { return a->m_in_margin < b->m_in_margin; }))->m_in_margin;
    q = representative->m_out_margin;
  } else {
    q = (*std::min_element(all.begin(), all.end(), [](auto* a, auto* b) { return a->m_out_margin < b->m_out_margin; }))->m_out_margin;
    d = representative->m_in_margin;
  }
  if (d == q) return;
  RTM_LUT_INFO info;
  // Backward example: representative input margin -40 and smallest output margin -30 give d=-40,
  // q=-30, so forward is false, gain 10 and margin -40.
  info.m_forward = d > q;
  // An unmeasured side is 0x7fffffff; the other may be negative.
  info.m_gain = saturate(std::llabs(d - q));
  info.m_margin = static_cast<int>(std::min(d, q));
  if (info.m_forward != forward) return;
  // An m_crit_range of 0 or less disables the range limit.
  if (m_settings.m_crit_range > 0 && info.m_margin > m_settings.m_crit_range) return;
  if (std::llabs(d - q) <= vesk_rtm_lut_delay_floor) return;
  // Compared against the last failure of this LUT: an unchanged situation, a larger margin (-30
  // after a failure at -40) or the same margin with less gain is not tried again.
  if (has_previous) {
    if (previous.m_margin == info.m_margin && previous.m_gain == info.m_gain && previous.m_forward == info.m_forward)
      return;
    if (previous.m_margin < info.m_margin) return;
    if (previous.m_margin == info.m_margin && previous.m_gain > info.m_gain) return;
  }
  if (!carries_data_inversions(cells, forward)) return;
  out.push_back({cells.front(), representative, info});
}

// Walks carry-in drivers back to the chain start, prepending sum outputs, then follows first loads
// of carry-outs forward, appending; for cells A, B, C reached from B the result is A, B, C. Cells
// with no sum output are crossed but not listed, and a non-LUT cell on the chain gives an empty
// result.
std::vector<CDB_ATOM_OTERM*> VESK_RETIME::carry_chain_sum_outputs(CDB_ATOM_OTERM* sum_out) const {
  std::vector<CDB_ATOM_OTERM*> chain{sum_out};
  CDB_ATOM_NODE* start = sum_out->get_my_node();
  for (CDB_ATOM_NODE* cell = start;;) {
    const CDB_ATOM_ITERM* carry_in = cell->get_input_term_by_type(DB_CARRY_IN);
    const CDB_ATOM_OTERM* driver = carry_in ? carry_in->get_source() : nullptr;
    CDB_ATOM_NODE* previous = driver ? driver->get_my_node() : nullptr;
    if (!previous) break;
    if (!previous->is_lcell_comb()) return {};
    if (CDB_ATOM_OTERM* sum = previous->get_output_term_by_type(DB_SUM_OUT)) chain.insert(chain.begin(), sum);
    cell = previous;
  }
  for (CDB_ATOM_NODE* cell = start;;) {
    const CDB_ATOM_OTERM* carry_out = cell->get_output_term_by_type(DB_CARRY_OUT);
    const CDB_ATOM_ITERM* load = carry_out ? carry_out->get_first_fanout() : nullptr;
    CDB_ATOM_NODE* next = load ? load->get_my_node() : nullptr;
    if (!next) break;
    if (!next->is_lcell_comb()) return {};
    if (CDB_ATOM_OTERM* sum = next->get_output_term_by_type(DB_SUM_OUT)) chain.push_back(sum);
    cell = next;
  }
  return chain;
}

TDB_NODE* VESK_RETIME::retimable_fanout_node(CDB_ATOM_ITERM* iterm) const {
  return retimable_lut(iterm->get_my_node()) ? m_tdb_api->get_iterm_node(iterm) : nullptr;
}

// Each task writes only its own slot of nodes, reading from a copy of the fanout list.
void VESK_RETIME::fanout_nodes_parallel(CDB_ATOM_OTERM* out, std::vector<TDB_NODE*>& nodes) {
  std::vector<CDB_ATOM_ITERM*> loads(out->begin_iterm_fanout(), out->end_iterm_fanout());
  nodes.assign(loads.size(), nullptr);
  parallel_for([&](size_t i) { nodes[i] = retimable_fanout_node(loads[i]); }, loads.size());
}

void VESK_RETIME::forward_candidate_luts(VESK_RTM_FLOP* flop, std::vector<CDB_ATOM_OTERM*>& outs) {
  const int loads = flop->m_output->get_number_of_local_fanouts();
  // Registers with more loads than m_flop_dup_max_fanout get no forward candidates.
  if (loads > m_settings.m_flop_dup_max_fanout) return;
  std::vector<TDB_NODE*> nodes;
  // The lookup runs in parallel only with multiple threads and more loads than
  // m_parallel_threshold_fanout.
  if (multi_thread() && loads > m_settings.m_parallel_threshold_fanout) {
    fanout_nodes_parallel(flop->m_output, nodes);
  } else {
    for (auto load = flop->m_output->begin_iterm_fanout(); load != flop->m_output->end_iterm_fanout(); ++load)
      nodes.push_back(retimable_fanout_node(*load));
  }
  for (TDB_NODE* node : nodes) {
    if (!node) continue;
    m_tdb_api->assert_committed();
    const CDB_ATOM_ITERM* iterm = node->get_iterm();
    VESK_ASSERT(iterm != nullptr);
    // Only LUTs whose input is as critical as the register's output are kept.
    if (sta_get_min_margin(m_wns_map, node, true) != flop->m_out_margin) continue;
    const CDB_ATOM_NODE* lut = iterm->get_my_node();
    CDB_ATOM_OTERM* comb = lut->get_output_term_by_type(DB_COMB_OUT);
    // The comb output is used if it has loads, else the sum output; a LUT with neither is skipped.
    CDB_ATOM_OTERM* lut_out = comb && comb->has_fanout() ? comb : lut->get_output_term_by_type(DB_SUM_OUT);
    if (lut_out) outs.push_back(lut_out);
  }
}
