// The entry points beside `vesk` that belong to the stage machinery: skew
// values for the host and the netlist statistics report.
#pragma once

#include "h/vesk_export.h"
#include "ztl/ztl_hash_lite.h"

class TDB_EDGE;

// Runs the skew-based RACAD stage and moves the skews it computed into the
// caller's map, which must be empty. `flag` marks the stage a skew-value request.
VESK_EXPORT bool vesk_racad(ZTL_HASH_LITE<TDB_EDGE*, int>& tdb_edge_to_skew_map, bool flag);

// Counts the registers in in-routing register slots, optionally naming them,
// and optionally checks every terminal for negative hold slack. False when a
// terminal violates hold, or outside a stage (no design context).
VESK_EXPORT bool vesk_netlist_statistics(bool print_names, bool check_hold);
