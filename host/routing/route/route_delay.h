// Delays of routed paths. Entering each element of a path costs a piece of
// the delay model's distance formula (an output the base delay, a wire the
// per-hop delay times the tiles it spans, local feedback into a pin the rest
// of the intra-LAB delay), and the sink adds its LUT pin entry. A path of
// Manhattan length d on wires therefore costs exactly pti_distance_delay
// plus the pin entry, as the estimate does; only detours add.
#pragma once

#include <vector>

#include "cdb/cdb_types.h"
#include "pti/pti_delay_model.h"
#include "tdb/tdb_re_hop.h"

class DYGR_ROUTE_ELEMENT;

// Slow-corner maximum delay (ps) of entering `element` from `from` (null:
// straight from a register on a LAB-level slot of the same LAB).
int route_element_delay(const PTI_FAMILY_DELAYS& delays, const DYGR_ROUTE_ELEMENT& element,
                        const DYGR_ROUTE_ELEMENT* from);
// What leaving the source costs before the first element: nothing for an
// output (the output element carries it), the base delay for a register on
// an in-routing slot of the routing, which drives its slot's fanout directly.
int route_source_delay(const PTI_FAMILY_DELAYS& delays, const DYGR_ROUTE_ELEMENT* source_slot);
// The LUT pin entry of a sink (after its saved pin rotation); 0 for other inputs.
int route_sink_entry_delay(const CDB_ATOM_ITERM* sink);

// The hop delays of one sink's chain at a corner that scales delays by
// `scale`. `slow_max` holds each hop's slow-corner maximum delay, from the
// root to the sink's own hop. Each hop gets the difference of the scaled
// running totals, the minimum by the max-to-min rule on the running total,
// so the chain adds up to exactly the connection's scaled edge delays.
std::vector<TDB_RE_HOP> route_hop_delays(const std::vector<int>& slow_max, double scale);
