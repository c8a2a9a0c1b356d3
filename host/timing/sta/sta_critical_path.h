// Summary figures of a timed netlist: the critical path and a node's worst
// setup slack.
#pragma once

#include "tdb/tdb_types.h"

// The longest period any clock would need: the most of (period - WNS) over
// the clock domains, as the analyser reports them (the current corner, or all
// loaded corners when the analysis is switched to them); 0 without domains.
int sta_critical_path_delay(TDB_NETLIST* netlist);
// The same, the worst over all loaded corners whatever the analysis reports.
int sta_critical_path_delay_all_corners(TDB_NETLIST* netlist);
// The node's worst setup slack over its domains; 0x7fffffff when it has none.
int sta_get_node_worst_setup_slack(TDB_NODE* node);
