// Free functions of retiming's legalisation and register placement.
#pragma once

#include <set>

#include "timing/vesk_timing_types.h"

class VESK_BUMP_LEGALIZER;

// Legalises the LABs, the most critical first (ties by index) when the
// legaliser sorts by margin; stops at the first that fails.
bool vesk_legalize_labs(VESK_BUMP_LEGALIZER& legalizer, const std::set<int>& labs, int depth,
                        const VESK_WNS_MAP* wns_map);

struct VESK_RTM_POINT {
  int x = -1;
  int y = -1;
  bool operator==(const VESK_RTM_POINT&) const = default;
};
// Where a new register goes along the wire from its driver to its anchor:
// within `distant` of the driver onto a LUT or register driver (else the
// anchor), within twice that onto the anchor for another driver, else
// `distant` + 1 steps from the anchor toward the driver.
VESK_RTM_POINT vesk_rtm_along_wire_point(VESK_RTM_POINT driver, VESK_RTM_POINT anchor, bool logic_driver,
                                         int distant);
// vesk_wire_retime_distant; a negative value reads as 0, with a warning.
int vesk_rtm_read_wire_distance();
