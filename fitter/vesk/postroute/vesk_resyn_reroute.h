// "Resyn and Reroute": the driver LUT's latest input limits a critical
// connection; three rewrites take it off that path, tried in order, the first
// that passes the post-route check kept. Dup copies the driver into its free
// partner half for the sink alone and reroutes the late input under a looser
// budget; Move takes the late input off the driver onto a free input of the
// sink LUT; Swap trades it with an input of the sink LUT where the combined
// function allows. Every table test runs before the change manager is
// called, so a rewrite that cannot apply costs no change.
#pragma once

#include <vector>

#include "apply/vesk_apply_post_route.h"
#include "orvik/orvik_delay_budget.h"
#include "timing/vesk_timing_types.h"
#include "vcm/vcm_types.h"

class CDB_ATOM_NODE;

// An input of the sink LUT that may trade places with the late signal, with
// both inputs inverted or not, and its setup margin.
struct VESK_SWAP_CANDIDATE {
  bool inverted;
  CDB_ATOM_ITERM* iterm;
  int margin;
};

// What Swap decided before any change: the late input, the candidates in
// trying order, the partner location for a copy of the driver (-1: none) and
// the late signal's budgets with those of the terminals on its LAB line.
struct VESK_SWAP_PLAN {
  CDB_ATOM_ITERM* late = nullptr;
  int late_position = 0;  // p: the late input's position on the driver
  int sink_position = 0;  // c: the sink terminal's position on the sink LUT
  std::vector<VESK_SWAP_CANDIDATE> candidates;
  unsigned partner = ~0u;
  VCM_BUDGET_TABLE late_budgets;
};

class VESK_RESYN_AND_REROUTE_SOLN : public VESK_APPLY_POST_ROUTE_SOLN {
 public:
  VESK_RESYN_AND_REROUTE_SOLN(int msg_level, bool dup_only) : m_msg_level(msg_level), m_dup_only(dup_only) {}
  const char* name() const override { return "Resyn and Reroute"; }
  VESK_SOLN_KIND kind() const override { return VESK_SOLN_KIND::RESYN_AND_REROUTE; }
  // Dup, then (unless dup-only) Move, then Swap.
  bool implement() override;
  bool dup_late_arrival();
  bool move_late_arrival();
  bool swap_late_arrival();
  // Swap's tests on the truth tables; false when it cannot apply.
  bool plan_swap(VESK_SWAP_PLAN& plan) const;
  // One Swap try up to its implementation, with the budgets in `request`
  // keyed to the terminals that carry each signal afterwards.
  void queue_swap(const VESK_SWAP_PLAN& plan, const VESK_SWAP_CANDIDATE& candidate, VCM_IMPLEMENT_ARGS& request);
  // The first sourced input whose margin is the atom's worst; null when the
  // worst margin is not an input's (another domain's, or an output's).
  CDB_ATOM_ITERM* get_late_iterm(const CDB_ATOM_NODE* atom) const;

  int m_msg_level;
  bool m_dup_only;  // the sink is no plain LUT: only the copy is possible

 private:
  // The driver's copy in `partner` now feeds the sink alone; returns it.
  CDB_ATOM_NODE* copy_driver_for_sink(unsigned partner, const char* what);
};

// Dup: a late input with margin above 200 may be slower by half the excess
// (and faster by 50 where hold allows); one at zero margin is asked for up to
// 50 ps more speed.
bool vesk_dup_budget_rule(CDB_ATOM_ITERM* iterm, ORVIK::DELAY_BUDGET& budget, const VESK_WNS_MAP& map);
// Move and Swap: terminals of `driver` and `sink` keep their budgets; others
// with margin above 200 may be slower by half the excess and faster by half
// their hold slack above 50.
bool vesk_move_swap_budget_rule(CDB_ATOM_ITERM* iterm, ORVIK::DELAY_BUDGET& budget, const VESK_WNS_MAP& map,
                                const CDB_ATOM_NODE* driver, const CDB_ATOM_NODE* sink);
