// Post-route two-LUT resynthesis: for a near-critical LUT A and the
// single-fanout LUT B behind A's latest input, when the pair's function is
// symmetric (plainly, or with both inputs complemented) in B's latest input
// and an early input of A, the two signals trade places: the late signal
// skips B's level. The masks stay, or get the traded inputs inverted.
#pragma once

#include <vector>

#include "h/vesk_incr_route.h"
#include "lutopt/vesk_pr_lutopt.h"

class VESK_PR_RESYN : public VESK_PR_LUTOPT {
 public:
  VESK_PR_RESYN(VESK_FLOW* flow, const TDC_INCR_WNS_DOMAIN& domain);
  VESK_ALGORITHM_KIND kind() const override { return VESK_ALGORITHM_KIND::PR_RESYN; }
  bool accept_node(CDB_ATOM_NODE* atom) override;
  bool optimize_one(CDB_ATOM_OTERM* output) override;
  // The source record is an in-routing (Vimo-marked) register; false for an
  // index outside the list.
  static bool source_is_vimo_reg(int index, const std::vector<VESK_LUTOPT_SOURCE>& sources);

  int m_margin;  // slack A's partner must have beyond B's latest input
  bool m_avoid_vimos;
  bool m_fake_taint;  // set unchanged masks again, so both LUTs count as changed
};

// A partner port p of A for B's latest port b: the pair's function unchanged
// by exchanging the two inputs (regular), or by exchanging them with both
// complemented (inverted).
enum class VESK_RESYN_SYMMETRY { NONE, REGULAR, INVERTED };
// The pair's function, A's ports as table inputs 0 to 5 and B's as 6 to 11,
// with B's output on A's port v (complemented when that port is inverted).
void vesk_resyn_pair_table(uint64_t mask_a, uint64_t mask_b, int v, bool v_inverted, VESK_TRUTH_TABLE& out);
VESK_RESYN_SYMMETRY vesk_resyn_symmetry(const VESK_TRUTH_TABLE& pair, int b, int p);
