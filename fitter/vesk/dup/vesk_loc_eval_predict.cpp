// The prediction of one location: a register scores each connection by
// itself; other atoms score each path through them, from an input term and
// an output term. Each prediction stops as soon as no allowed kind can still
// beat the worst margin.
#include <algorithm>

#include "cdb/cdb_atom_node.h"
#include "dup/vesk_loc_eval.h"
#include "h/vesk_design.h"
#include "timing/vesk_tdb_api.h"
#include "util/vesk_message.h"

// Says whether a prediction is still worth finishing: only the kinds this evaluator may produce
// count, e.g. with m_move_only a copy margin of 500 does not keep the walk going.
bool VESK_LOC_EVAL::continue_test(int move_margin, int dup_margin) const {
  if (m_move_only) return move_margin > m_worst_margin;
  if (m_dup_only) return dup_margin > m_worst_margin;
  return move_margin > m_worst_margin || dup_margin > m_worst_margin;
}

// Both margins start at 0x7fffffff so every std::min below can only lower them; a register and
// other logic are scored by different rules.
bool VESK_LOC_EVAL::predict(int x, int y, int lab, int ale, int& move_margin, int& dup_margin) {
  move_margin = dup_margin = 0x7fffffff;
  const SPOT at{x, y, lab, ale};
  return m_atom->is_ff() ? predict_register(at, move_margin, dup_margin) : predict_logic(at, move_margin, dup_margin);
}

bool VESK_LOC_EVAL::predict_register(const SPOT& at, int& move_margin, int& dup_margin) {
  for (const VESK_LOC_EVAL_EDGE& edge : m_fanin) {
    if (edge.fixed) continue;
    // A connection's new margin is its margin plus the delay it gives back minus the delay it
    // gets; e.g. margin 40, delay 100 and estimate 130 give 10. Fixed fan-in edges are skipped.
    move_margin = std::min(move_margin, edge.margin + edge.delay - estimate(far_end(edge), at, edge.iterm, false));
    if (!m_move_only)
      dup_margin = std::min(dup_margin, edge.margin + edge.delay - estimate(far_end(edge), at, edge.iterm, true));
    // On false the margins hold only the edges seen so far.
    if (!continue_test(move_margin, dup_margin)) return false;
  }
  bool dup_sink_seen = false;
  const size_t walk = fanout_walk_size();
  // Only the first fanout_walk_size() edges are scored, and a copy's margin counts just the sinks
  // marked to_copy.
  for (size_t j = 0; j < walk; ++j) {
    const VESK_LOC_EVAL_EDGE& edge = m_fanout[j];
    const TDB_NODE* node = VESK_DESIGN::Get()->m_tdb_api->get_iterm_node(edge.iterm);
    VESK_ASSERT(node != nullptr);
    const int margin = edge.margin + edge.delay - estimate(at, far_end(edge), edge.iterm, false);
    move_margin = std::min(move_margin, margin);
    if (edge.to_copy) {
      dup_margin = std::min(dup_margin, margin);
      dup_sink_seen = true;
    }
    if (!continue_test(move_margin, dup_margin)) return false;
  }
  // With no copied sink the copy is no candidate, which VESK_LOC_EVAL_NONE marks.
  if (!dup_sink_seen) dup_margin = VESK_LOC_EVAL_NONE;
  return true;
}

// Slack left on one input over the worst fan-in margin; e.g. margin 60, delay 100, worst fan-in 20
// and estimate 120 give 20.
int VESK_LOC_EVAL::input_term(const VESK_LOC_EVAL_EDGE& edge, const SPOT& at) {
  const int moved = edge.fixed ? edge.delay : estimate(far_end(edge), at, edge.iterm, false);
  return edge.margin + edge.delay - m_worst_fanin_margin - moved;
}

// What each walked output loses: moved delay less recorded delay less margin, e.g. estimate 130,
// delay 100 and margin 10 give 20. The first edge seeds move_max and the first copied edge seeds
// dup_max; false when nothing is walked.
bool VESK_LOC_EVAL::output_terms(const SPOT& at, int& move_max, int& dup_max, bool& has_dup) {
  const size_t walk = fanout_walk_size();
  has_dup = false;
  for (size_t j = 0; j < walk; ++j) {
    const VESK_LOC_EVAL_EDGE& edge = m_fanout[j];
    const int moved = edge.fixed ? edge.delay : estimate(at, far_end(edge), edge.iterm, false);
    const int term = moved - edge.delay - edge.margin;
    move_max = j == 0 ? term : std::max(move_max, term);
    if (m_move_only || !edge.to_copy) continue;
    const int copied = edge.fixed ? edge.delay : estimate(at, far_end(edge), edge.iterm, true);
    const int dup_term = copied - edge.delay - edge.margin;
    dup_max = has_dup ? std::max(dup_max, dup_term) : dup_term;
    has_dup = true;
  }
  return walk > 0;
}

bool VESK_LOC_EVAL::predict_logic(const SPOT& at, int& move_margin, int& dup_margin) {
  int move_max = 0, dup_max = 0;
  bool has_dup = false;
  // Any input left with negative slack rejects the place, and the move margin is the negated worst
  // output term, e.g. move_max 20 gives -20.
  if (m_fanin_from_sources) {
    // The fan-in is only checked: each source keeps its own margin.
    for (const VESK_LOC_EVAL_EDGE& edge : m_fanin)
      if (input_term(edge, at) < 0) return false;
    if (!output_terms(at, move_max, dup_max, has_dup)) return false;
    move_margin = -move_max;
    dup_margin = has_dup ? -dup_max : VESK_LOC_EVAL_NONE;
    return true;
  }

  // The shorter side is summed whole first, so the early stop can act edge by edge on the longer
  // side.
  if (m_fanin.size() < m_fanout.size()) {
    // Fan-in first: the input side once, then the output side sink by sink.
    if (m_fanin.empty()) return false;
    int min_term = 0x7fffffff;
    for (const VESK_LOC_EVAL_EDGE& edge : m_fanin) min_term = std::min(min_term, input_term(edge, at));
    const size_t walk = fanout_walk_size();
    for (size_t j = 0; j < walk; ++j) {
      const VESK_LOC_EVAL_EDGE& edge = m_fanout[j];
      const int moved = edge.fixed ? edge.delay : estimate(at, far_end(edge), edge.iterm, false);
      const int term = moved - edge.delay - edge.margin;
      // The margin changes only when the worst output term grows; until a copied sink is seen
      // dup_margin keeps its start value, so in the mixed mode only the move side can end the walk
      // early.
      if (j == 0 || term > move_max) {
        move_max = term;
        move_margin = min_term - move_max;
      }
      if (!m_move_only && edge.to_copy) {
        const int copied = edge.fixed ? edge.delay : estimate(at, far_end(edge), edge.iterm, true);
        const int dup_term = copied - edge.delay - edge.margin;
        if (!has_dup || dup_term > dup_max) {
          dup_max = dup_term;
          dup_margin = min_term - dup_max;
        }
        has_dup = true;
      }
      if (!continue_test(move_margin, dup_margin)) return false;
    }
    // An empty walk leaves the margins at their start values, so it is rejected.
    if (walk == 0) return false;
    if (!has_dup) dup_margin = VESK_LOC_EVAL_NONE;
    return true;
  }

  // Fan-out first: both output maxima, then the inputs one by one.
  if (!output_terms(at, move_max, dup_max, has_dup)) return false;
  if (!has_dup) dup_margin = VESK_LOC_EVAL_NONE;
  for (const VESK_LOC_EVAL_EDGE& edge : m_fanin) {
    const int term = input_term(edge, at);
    move_margin = std::min(move_margin, term - move_max);
    // Without copied sinks dup_margin keeps VESK_LOC_EVAL_NONE.
    if (has_dup) dup_margin = std::min(dup_margin, term - dup_max);
    if (!continue_test(move_margin, dup_margin)) return false;
  }
  return true;
}
