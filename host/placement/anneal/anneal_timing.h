// Timing-driven refinement of a placed design: the analyser's slacks give
// each connection a criticality, and the annealer refines the placement
// from a low temperature with the critical connections' lengths added to
// its cost. The refined placement is kept only when its critical path is
// shorter.
#pragma once

#include "anneal/anneal_place.h"

class HOST_DESIGN;

struct ANNEAL_TIMING_RESULT {
  int cpd_before_ps = 0;  // longest clock period use over the design's clocks
  int cpd_after_ps = 0;
  bool kept = false;
};

// `design` holds the atoms of `packed`, placed as `placement` says; both are
// updated when the refinement is kept. The timing netlist is gone afterwards.
ANNEAL_TIMING_RESULT anneal_for_timing(HOST_DESIGN& design, const PACK_RESULT& packed,
                                       ANNEAL_RESULT& placement, const ANNEAL_OPTIONS& options);
