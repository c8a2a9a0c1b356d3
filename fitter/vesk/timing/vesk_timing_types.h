// Value types of the timing interface: the per-domain timing summary, the
// four delays of a timing edge and the register maps of change tracking.
#pragma once

#include <map>

#include "sta/sta_types.h"
#include "tdb/tdb_types.h"

class CDB_ATOM_NODE;

// Clock domain -> {cost, WNS, third}; ordered by the first two key words.
using VESK_WNS_MAP = STA_WNS_MAP;

// Picoseconds in the order max_rise, min_rise, max_fall, min_fall, the order
// of TDB_EDGE::get_4_delays.
using VESK_EDGE_DELAY = TDB_4_DELAYS;

// Atom id -> register atom (null for a register deleted since).
using VESK_FLOP_MAP = std::map<int, CDB_ATOM_NODE*>;

// Sum of the negative cost words: the WNS cost passes compare (lower is worse).
int vesk_get_wns_cost(const VESK_WNS_MAP& map);
// Sum of the negative WNS words.
int vesk_get_wns_sum(const VESK_WNS_MAP& map);
