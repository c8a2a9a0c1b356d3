// The prediction held against the analysed margins once a change was made.
#include <string>

#include "cdb/cdb_atom_node.h"
#include "design/vesk_terminals.h"
#include "dup/vesk_loc_eval.h"
#include "h/vesk_design.h"
#include "place/lab_manager.h"
#include "sta/sta.h"
#include "tdb/tdb_node.h"
#include "timing/vesk_tdb_api.h"
#include "util/vesk_message.h"

namespace {
// The analysed margin of the terminal and the name of its timing node.
int real_margin(const CDB_ATOM_ITERM* iterm, const VESK_WNS_MAP& map, std::string& name) {
  // The timing node is looked up only for a non-null terminal; without one the name stays empty.
  TDB_NODE* node = iterm ? VESK_DESIGN::Get()->m_tdb_api->get_iterm_node(iterm) : nullptr;
  name = node ? node->get_string_name() : std::string();
  // An untimed terminal reads as 0x7fffffff, so it matches only a prediction of that same value.
  return node ? sta_get_min_margin(map, node, true) : 0x7fffffff;
}

void print_check(int delta, int predicted, const CDB_ATOM_ITERM* iterm, const VESK_WNS_MAP& map) {
  std::string name;
  const int real = real_margin(iterm, map, name);
  // A line reads OK only when the predicted margin equals the analysed one exactly; a difference
  // of even one is reported as a mismatch.
  vesk_print_message(2, "CHECK %s delta-delay: %d  margin: %d  real: %d  edge: %s",
                     predicted == real ? "OK" : "** Mismatch", delta, predicted, real, name.c_str());
}
}  // namespace

// Replays the prediction at the place the atom actually got and prints each connection beside its
// analysed margin; the implemented atom is a copy when it differs from m_atom.
void VESK_LOC_EVAL::check_delta(CDB_ATOM_NODE* implemented) {
  const bool is_dup = implemented != m_atom;
  const VESK_DESIGN* design = VESK_DESIGN::Get();
  SPOT at{-1, -1, -1, -1};
  // The position comes from the first output that has a location; with none it stays at -1,-1.
  for (const CDB_ATOM_OTERM* oterm : implemented->oterms())
    if (design->get_oterm_location(oterm, at.x, at.y)) break;
  if (design->m_lab_mgr) {
    at.lab = design->m_lab_mgr->lab_of_atom(implemented, &at.ale);
    // An atom in no LAB gets no ALE either.
    if (at.lab == -1) at.ale = -1;
  }
  if (m_atom->is_ff()) {
    for (const VESK_LOC_EVAL_EDGE& edge : m_fanin) {
      // delta is the estimated delay minus the recorded one; e.g. margin 50, delay 200 and
      // estimate 230 give delta 30 and a predicted margin of 20.
      const int delta = estimate(far_end(edge), at, edge.iterm, is_dup) - edge.delay;
      print_check(delta, edge.margin - delta, vesk_get_matching_input_term(implemented, edge.iterm), *m_wns_map);
    }
    for (const VESK_LOC_EVAL_EDGE& edge : m_fanout) {
      // A copy drives only the fan-out edges marked to_copy.
      if (is_dup && !edge.to_copy) continue;
      const int delta = estimate(at, far_end(edge), edge.iterm, false) - edge.delay;
      print_check(delta, edge.margin - delta, edge.iterm, *m_wns_map);
    }
    return;
  }
  int move_max = 0, dup_max = 0;
  bool has_dup = false;
  if (!output_terms(at, move_max, dup_max, has_dup) || (is_dup && !has_dup)) return;
  // The worst output term of the kind that was implemented, as in predict_logic; nothing is
  // printed with no walked fan-out, or for a copy that takes no sink.
  const int maximum = is_dup ? dup_max : move_max;
  for (const VESK_LOC_EVAL_EDGE& edge : m_fanin) {
    const int delta = estimate(far_end(edge), at, edge.iterm, false) - edge.delay;
    // Input slack over the worst fan-in margin, less the worst output term: the same sum
    // predict_logic uses for its margins.
    print_check(delta, edge.margin - m_worst_fanin_margin - maximum - delta,
                vesk_get_matching_input_term(implemented, edge.iterm), *m_wns_map);
  }
}
