// Routes in design files (format in docs/design_format.md): each output
// terminal of a routed design carries its net's tree as branches of element
// gids with the sinks each branch ends at.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cdb/cdb_types.h"

class HOST_DESIGN;

// An output's "route" member as read, checked once every atom exists.
struct DESIGN_ROUTE_ENTRY {
  const CDB_ATOM_OTERM* oterm;
  const nlohmann::json* route;
  std::string place;  // of the route member
};

// Checks every route against the device's routing graph and the netlist and
// makes them the design's routing: unknown elements, elements that do not
// feed each other, sinks that are not reached at their pin, routable sinks
// without a route, elements used beyond their capacity and routes of
// unplaced atoms are refused with the place named (DESIGN_FILE_ERROR).
// `input_places` names the place of every connected input.
void design_read_routes(HOST_DESIGN& design, const std::vector<DESIGN_ROUTE_ENTRY>& routes,
                        const std::map<const CDB_ATOM_ITERM*, std::string>& input_places);
// The route member of each routed output of a routed design.
std::map<const CDB_ATOM_OTERM*, nlohmann::json> design_write_routes(const HOST_DESIGN& design);
// The "row_clock_delays" member ([[row clock gid, setting], ...]) of a routed
// design: each gid a row clock of the device, each setting one it has (1 to
// 3, 4 with trait 58), each row clock once; refused with the place named.
void design_read_rowclock_delays(HOST_DESIGN& design, const nlohmann::json& delays, const std::string& place);
// The same from the design's routing; null when it has none.
nlohmann::json design_write_rowclock_delays(const HOST_DESIGN& design);
