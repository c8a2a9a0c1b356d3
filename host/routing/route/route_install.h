// Routed designs: the routing database built from each net's tree, and the
// timing that follows from it (hops, hop delays, routed edge delays).
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "route/route_tree.h"

class CDB_RE_ROUTING;
class DEV_DEVICE;
class HOST_DESIGN;
class TDB_NETLIST;

// The routing database of `trees` (in net order): one source entry per net,
// and for a net driven by a register on an in-routing slot an alias standing
// for that register's leaf in the net that feeds it.
std::shared_ptr<CDB_RE_ROUTING> route_build_database(HOST_DESIGN& design, const std::vector<ROUTE_TREE>& trees);
// Makes `routing` the design's routing (on the chip database entry) and
// marks the design routed: the placer facade ends.
void route_set_routing(HOST_DESIGN& design, std::shared_ptr<CDB_RE_ROUTING> routing);
// The trees of a routing database, in source order; source entries whose
// routes were all taken away are left out.
std::vector<ROUTE_TREE> route_trees_of(const CDB_RE_ROUTING& routing);

// The row clock the clock input is routed on in the current design (-1
// without one) and the delay (ps) of its setting.
std::pair<int, int> route_rowclock_of(const CDB_ATOM_ITERM* clock_input);
// Installs the timing of the design's routing in `tdb`: per net a root hop on
// the driver's location, per routed sink its own chain (its location, its
// path from the sink side, the root) with each hop's share of the delay at
// every loaded corner; then every routed connection's edge takes the sum of
// its chain, and a full timing update runs. Clock routes are ideal but for
// the delay settings that show on them (route_rowclock_of, installed here
// for the timing builder, and the setting of an I/O-line register).
void route_install_timing(const HOST_DESIGN& design, TDB_NETLIST& tdb);
// The root hop of a net (made on the driver's location when it has none).
int route_root_hop(TDB_NETLIST& tdb, const CDB_ATOM_OTERM* source);
// One routed sink's chain of hops, root first, for the elements of `path`
// (from the source toward the sink), with its share of the delay at every
// loaded corner, and the routed delay on the sink's interconnect edge.
void route_install_sink_timing(TDB_NETLIST& tdb, const DEV_DEVICE& device, const CDB_ATOM_OTERM* source,
                               const std::vector<unsigned>& path, const CDB_ATOM_ITERM* iterm);
