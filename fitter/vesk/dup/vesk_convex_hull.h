// VESK_CONVEX_HULL ("Flow Convex Hull"): every register (or, with
// vesk_convex_hull_only_move_retimed_ffs, every register named "~RTM" in any
// case) moves to the centroid of the convex hull of its connections; a packed
// LUT partner moves with it unless packed pairs are broken
// (vesk_convex_hull_break_packed_ffs) or skipped
// (vesk_convex_hull_skip_packed_ffs: a register with a partner stays, one
// without moves alone). Nothing is timed or undone; the moves go through the
// modification context. With vesk_convex_hull_dump, "vesk_convex_hull.dmp"
// records each register's centroid and every move.
#pragma once

#include "core/vesk_algorithm.h"

class VESK_CONVEX_HULL : public VESK_ALGORITHM_BASE {
 public:
  VESK_CONVEX_HULL(VESK_FLOW* flow, const TDC_INCR_WNS_DOMAIN& domain);
  VESK_ALGORITHM_KIND kind() const override { return VESK_ALGORITHM_KIND::CONVEX_HULL; }
  // Runs the placement when vesk_convex_hull_placement is on; always true.
  bool run() override;
};

// The five switches, read once at load.
void vesk_read_convex_hull_options();
// Moves every register (or every retimed one) with vesk_move_ff_to_hull_centroid.
void vesk_convex_hull_place_all();
