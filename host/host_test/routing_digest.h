// Canonical text of a design's routing, for comparing states exactly (before
// and after an edit, a file round trip, a second run). Test-only.
#pragma once

#include <string>

class HOST_DESIGN;
class TDB_NETLIST;

namespace host_test {

// Every net's tree (elements with their parents, sinks below their
// elements), the occupancy of every used element, and, when `tdb` is given,
// its hops with their terminals and delays at every loaded corner.
std::string routing_digest(const HOST_DESIGN& design, TDB_NETLIST* tdb);

}  // namespace host_test
