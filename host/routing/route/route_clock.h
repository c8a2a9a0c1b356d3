// The clock network part of the routing: each net with global sinks (clock
// inputs, inputs marked global) gets a global clock, a row clock in every
// half-sector region where it has sinks, the clock tap of each sink's tile
// and, for clock inputs in a LAB, one of the LAB's two clock lines. Assigned
// in net order; a region, a LAB or the device without a free line is a
// routing failure naming it.
#pragma once

#include <string>
#include <vector>

#include "route/route_netlist.h"
#include "route/route_tree.h"

class DEV_DEVICE;

// Appends the clock network part of each net to its tree (`trees[i]` for
// `nets[i]`, whose first element must be the net's output when it has
// global sinks; it is added when the tree is empty).
bool route_assign_clocks(const DEV_DEVICE& device, const std::vector<ROUTE_NET>& nets,
                         std::vector<ROUTE_TREE>& trees, std::string& error);
