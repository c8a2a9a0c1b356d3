// Walks of the timing graph shared by the timing interface and the passes:
// node and edge tests, the fanout of a driver, the fanin of a sink, logic
// depth and the critical fanin cones of the timing endpoints.
#pragma once

#include <vector>

#include "timing/vesk_timing_types.h"

class CDB_ATOM_ITERM;
class TDB_NETLIST;
class TDB_NODE;
class TDB_EDGE;
class VESK_TDB_API;

// The iterm of an input-pin node; null for other nodes.
CDB_ATOM_ITERM* vesk_node_iterm(const TDB_NODE* node);
// Fan-in filter for walking into a node: data edges for a keeper, all for others.
int vesk_keeper_fanin_filter(const TDB_NODE* node);
// The net edge into a pin, as opposed to a cell arc.
bool vesk_is_ic_edge(const TDB_EDGE* edge);

// The single internal edge between a driver's output node and its loads, or null.
TDB_EDGE* vesk_get_unique_fanout_edge(TDB_NODE* node);
// The fanout edges into input pins, looking through the unique internal node.
void vesk_get_fanout_iterm_edges(TDB_NODE* node, std::vector<TDB_EDGE*>& out);
// The fanout edges into input pins, and one level through nodes that carry
// no terminal, in fanout order.
void vesk_collect_fanout_iterm_edges(TDB_NODE* node, std::vector<TDB_EDGE*>& out);
// The first live net edge into the node that has a source.
TDB_EDGE* vesk_get_net_fanin_edge(TDB_NODE* node);
// Sum of the node's negative WNS words over its domains.
int vesk_get_node_wns_sum(TDB_NODE* node, bool flag);

// Pins on the longest combinational fanin path back to registers; memoised
// in `marks` (-1 = unmarked).
int vesk_get_fanin_depth(TDB_NODE* node, std::vector<int>& marks);
void vesk_set_node_mark(const TDB_NODE* node, std::vector<int>& marks, int value);
// Appends the drivers of the endpoints' fanin cones in post-order; with a map
// and a positive limit only cones of drivers whose margin is within it.
void vesk_collect_critical_cones(TDB_NETLIST* netlist, VESK_TDB_API& tdb, std::vector<TDB_NODE*>& out,
                                 int limit, const VESK_WNS_MAP* map);
