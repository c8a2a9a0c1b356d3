// VESK_IRTM ("vesk_irtm"): the in-routing retimer of the post-route stage on
// the families whose routing fabric has register slots. Its run builds an
// IRTM_ENGINE, retimes every clock domain and tears the engine down again.
#pragma once

#include "core/vesk_algorithm.h"
#include "irtm/vesk_irtm_types.h"

class VESK_IRTM : public VESK_ALGORITHM_BASE {
 public:
  VESK_IRTM(VESK_FLOW* flow, const TDC_INCR_WNS_DOMAIN& domain);
  VESK_ALGORITHM_KIND kind() const override { return VESK_ALGORITHM_KIND::IRTM; }
  // Prints nothing.
  bool postlude() override { return true; }
  // Does nothing with vesk_irtm off; always true.
  bool run() override;

 private:
  bool m_enabled;
  IRTM_TRIED_MASKS m_tried;  // over the runs of one call
};
