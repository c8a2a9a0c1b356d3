// VESK_LOC_EVAL: predicts, without changing the netlist, the worst margin an
// atom would have after a move to another location, or after a copy of it at
// another location takes over some of its sinks. Every candidate location
// whose prediction beats the present worst margin is recorded; which one to
// implement is the caller's choice.
//
// The model is first order: each connection into or out of the atom keeps
// the margin the analyser gave it and changes by the difference of two
// connection estimates, the present one and the one from or to the
// candidate location.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

#include "apply/vesk_apply_driver.h"
#include "timing/vesk_timing_types.h"

class CDB_ATOM_ITERM;
class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;

// One connection of the evaluated atom.
struct VESK_LOC_EVAL_EDGE {
  CDB_ATOM_ITERM* iterm = nullptr;  // the atom's input (fan-in) or the sink (fan-out)
  int32_t margin = 0;
  int32_t delay = 0;  // estimated at the present placement
  int32_t lab = -1;   // of the atom at the far end
  int32_t ale = -1;
  int32_t x = -1;
  int32_t y = -1;
  bool fixed = false;    // both ends move together: the delay stays
  bool to_copy = false;  // fan-out only: the duplicate drives this sink
};

struct VESK_LOC_EVAL_CANDIDATE {
  uint8_t is_dup = 0;
  int32_t lab = -1;  // -1 for a bare position
  int32_t margin = 0;
  int32_t x = -1;
  int32_t y = -1;
  int32_t order = 0;  // the number of candidates recorded before it
};

// A prediction the model cannot make; below every margin.
constexpr int32_t VESK_LOC_EVAL_NONE = INT32_MIN;

// The evaluator's settings, read once when the module is loaded.
struct VESK_LOC_EVAL_OPTIONS {
  int hf_allow_cnt = 4;
  int hf_cutoff = 400;
  int hf_limit = 40;
  int max_edge_eval = 0;
  int cluster_gen_max_distance = 50;
  bool cluster_gen_use_convex_hull = false;
};
void vesk_read_loc_eval_options();
const VESK_LOC_EVAL_OPTIONS& vesk_loc_eval_options();

class VESK_LOC_EVAL : public VESK_APPLY_DRIVER {
 public:
  // Timing must be committed: margins are read here.
  VESK_LOC_EVAL(CDB_ATOM_OTERM* oterm, const VESK_WNS_MAP* wns_map, bool move_only, bool log);
  VESK_LOC_EVAL(const VESK_LOC_EVAL&) = default;
  VESK_LOC_EVAL& operator=(const VESK_LOC_EVAL&) = default;

  // Drivers with the longest detour (most negative) come first.
  int index() const override { return m_detour; }
  ~VESK_LOC_EVAL() override = default;

  // Mode 0 moves and duplicates, 1 duplicates only, 2 moves only. A
  // duplicate drives `dup_sinks`; `critical_sink` starts the position scan
  // of an atom in no LAB; LABs in `excluded_labs` are not tried.
  void evaluate_locations(CDB_ATOM_ITERM* critical_sink, const std::vector<CDB_ATOM_ITERM*>* dup_sinks, int mode,
                          const std::set<int>* excluded_labs);
  // Moves of this atom together with the atom that drives its input
  // `ff_iterm` through `partner_oterm`; replaces the candidates.
  void evaluate_ff_iterm(CDB_ATOM_OTERM* partner_oterm, CDB_ATOM_ITERM* ff_iterm,
                         const std::set<int>* excluded_labs);
  // Joint moves with the partner evaluator to the LABs around both atoms.
  void evaluate_hull_clusters(VESK_LOC_EVAL& partner, const std::set<int>* excluded_labs);
  // After the change was made and timed: one "CHECK" line per connection,
  // prediction against the analysed margin. `implemented` is the moved atom
  // or the new copy.
  void check_delta(CDB_ATOM_NODE* implemented);

  // Predicts both kinds at one location; false when it cannot beat the
  // worst margin. A kind the model cannot predict (no sink of its own was
  // reached) comes back as VESK_LOC_EVAL_NONE.
  bool predict(int x, int y, int lab, int ale, int& move_margin, int& dup_margin);

  const VESK_WNS_MAP* m_wns_map;
  CDB_ATOM_OTERM* m_oterm;
  CDB_ATOM_NODE* m_atom;
  std::vector<VESK_LOC_EVAL_CANDIDATE> m_best;
  std::vector<VESK_LOC_EVAL_EDGE> m_fanin;   // ascending margin
  std::vector<VESK_LOC_EVAL_EDGE> m_fanout;  // ascending margin
  int32_t m_detour = 0;
  int32_t m_worst_margin = 0x7fffffff;
  int32_t m_best_dup_margin = 0x7fffffff;
  int32_t m_best_move_margin = 0x7fffffff;
  int32_t m_worst_fanin_margin = 0x7fffffff;
  int32_t m_hf_margin_limit = 0;
  int32_t m_hf_cutoff;
  int32_t m_hf_limit;
  int32_t m_max_edge_eval;
  bool m_hf_active = false;
  bool m_move_only;
  bool m_dup_only = false;
  bool m_fanin_from_sources = false;
  bool m_log;
  // Connection estimates made so far: the evaluator's cost.
  int m_estimate_count = 0;

 private:
  struct SPOT {
    int x, y, lab, ale;
  };
  // The connection estimate from `from` to `to` for the sink, with the
  // annotator's per-node deltas when it keeps them.
  int estimate(const SPOT& from, const SPOT& to, CDB_ATOM_ITERM* sink, bool new_copy);
  SPOT far_end(const VESK_LOC_EVAL_EDGE& edge) const { return {edge.x, edge.y, edge.lab, edge.ale}; }
  void collect_fanin();
  void collect_fanout();
  void set_delays_and_detour();
  void switch_high_fanout_mode();
  // The number of fan-out connections a walk may estimate.
  size_t fanout_walk_size() const;
  bool continue_test(int move_margin, int dup_margin) const;
  void score_location(int x, int y, int lab, int ale);
  bool predict_register(const SPOT& at, int& move_margin, int& dup_margin);
  bool predict_logic(const SPOT& at, int& move_margin, int& dup_margin);
  // The largest output terms over the walked fan-out; false when none was walked.
  bool output_terms(const SPOT& at, int& move_max, int& dup_max, bool& has_dup);
  int input_term(const VESK_LOC_EVAL_EDGE& edge, const SPOT& at);
  void mark_fixed(std::vector<VESK_LOC_EVAL_EDGE>& edges, const CDB_ATOM_ITERM* iterm);

  SPOT m_here{-1, -1, -1, -1};  // the atom's present location, LAB and ALE
};
