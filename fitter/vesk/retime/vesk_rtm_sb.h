// Cell rules of the SOLBRIGHT and BRENLOW20KT families: seven-input extended
// LUTs over four 16-bit quarters whose halves differ in inputs C/G, and
// arithmetic cells with a share chain.
#pragma once

#include "retime/vesk_rtm_device.h"

class VESK_RTM_DEVICE_SB : public VESK_RTM_DEVICE {
 public:
  VESK_RTM_DEVICE_SB();

  bool absorb_iterm_inversion(const CDB_ATOM_ITERM* iterm, bool* restructure,
                              unsigned long long* mask) const override;
  void swap_extended_lut_inputs(CDB_ATOM_NODE* comb, std::unordered_set<CDB_ATOM_ITERM*>* tracked) const override;
  bool eval_lut_output(unsigned long long mask, const VESK_BWD_INPUT* inputs) const override;
  bool eval_arith_outputs(unsigned long long mask, const VESK_BWD_INPUT* inputs, bool shared, int* carry,
                          int* share) const override;
};
