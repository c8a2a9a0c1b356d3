// Cone tracing over the timing graph: the registers downstream of some nodes
// (forward) and upstream of them (backward). Traces stop at registers.
#pragma once

#include <set>

#include "timing/vesk_timing_types.h"

class TDB_NETLIST;
class TDB_NODE;
class TDB_EDGE;

// From every start node (register outputs, typically): the registers reached
// downstream, the start registers themselves included.
void vesk_trace_fanout_flops(TDB_NETLIST* netlist, const std::set<int>& start, VESK_FLOP_MAP& out);
// From every start node but clock inputs: the registers driving its cone.
void vesk_trace_fanin_flops(TDB_NETLIST* netlist, const std::set<int>& start, VESK_FLOP_MAP& out);
// The live edge of that id, or null.
TDB_EDGE* vesk_get_tdb_edge(const TDB_NETLIST* netlist, int id);
