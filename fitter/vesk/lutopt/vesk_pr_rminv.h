// Inverter removal: the loads of a near-critical single-input inverter LUT
// move to the inverter's source with the inversion folded into each load
// (its LUT mask, or its programmable input inversion); an inverter left
// without loads is deleted.
#pragma once

#include "lutopt/vesk_pr_lutopt.h"

class VESK_PR_RMINV : public VESK_PR_LUTOPT {
 public:
  VESK_PR_RMINV(VESK_FLOW* flow, const TDC_INCR_WNS_DOMAIN& domain);
  VESK_ALGORITHM_KIND kind() const override { return VESK_ALGORITHM_KIND::PR_RMINV; }
  // A modifiable inverter of a plain, non-inverted input with at most 8 fanouts.
  bool accept_node(CDB_ATOM_NODE* atom) override;
  bool optimize_one(CDB_ATOM_OTERM* output) override;
};
