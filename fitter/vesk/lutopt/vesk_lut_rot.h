// LUT input rotation: the latest-arriving input of a near-critical LUT moves
// to another data port (a free one, or one whose signal has slack to spare,
// which takes the latest input's port), and the mask is rewritten so the
// LUT computes the same function.
#pragma once

#include <vector>

#include "lutopt/vesk_pr_lutopt.h"

class VESK_LUT_ROT : public VESK_PR_LUTOPT {
 public:
  VESK_LUT_ROT(VESK_FLOW* flow, const TDC_INCR_WNS_DOMAIN& domain);
  VESK_ALGORITHM_KIND kind() const override { return VESK_ALGORITHM_KIND::LUT_ROT; }
  bool accept_node(CDB_ATOM_NODE* atom) override { return vesk_lutopt_accept_lut(atom); }
  bool optimize_one(CDB_ATOM_OTERM* output) override;

  int m_margin;  // slack a partner's signal must have beyond the latest one's
  bool m_avoid_vimos;
};

// The ports the latest input on port `w` may trade with, in port order: in
// a plain LUT the ports above w (above 1 and below 5 while port 5 is free),
// in extended mode only pairs that both halves, or one half, read alike.
std::vector<int> vesk_lut_rot_partners(const VESK_LUT_INPUTS& inputs, bool extended, int w);
