// Delay-budget adjustment from timing for the incremental router.
#pragma once

#include <cstdint>
#include <vector>

#include "orvik/orvik_delay_budget.h"

class CDB_ATOM_ITERM;
class VESK_TDB_API;

// Budget sums are taken in 64 bits ("nothing measured" slacks and bounds at
// either end of the int range may meet) and clamped back into int.
int vesk_saturate_int(int64_t value);

// The budget callback of a reroute: tightens or widens the segment into the
// iterm by its setup slack against `threshold` and its hold slack, carrying
// `credit` between the calls of one computation. False when the iterm is both
// setup- and hold-critical (budget left alone).
bool vesk_adjust_reroute_budget(int threshold, CDB_ATOM_ITERM* iterm, int& credit, ORVIK::DELAY_BUDGET& budget,
                                VESK_TDB_API* tdb);
// Two sinks on one routed pin, segment by segment: where their windows
// overlap by 30 ps or more the representative keeps the overlap and the
// member its own window; else the member takes the representative's.
void vesk_share_pin_window(std::vector<ORVIK::DELAY_BUDGET>& representative, std::vector<ORVIK::DELAY_BUDGET>& member);
