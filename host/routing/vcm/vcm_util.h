// Queries of a routed design's routing that the change manager's callers
// share: loads on one pin or one LAB line, the connections to reroute with
// a load, the output a route starts from, and handles that find terminals
// again after implement and restore.
#pragma once

#include <vector>

#include "cdb/cdb_atom_logical_port.h"
#include "cdb/cdb_types.h"
#include "zgl/zgl_forest.h"

class CDB_RE_ROUTING;
class DYGR_ROUTE_INFO;

class VCM_UTIL {
 public:
  // The loads of the iterm's net whose routes end at the same pin (TLP)
  // record, the iterm included; empty when it is unrouted or its route does
  // not end at a pin.
  static std::vector<CDB_ATOM_ITERM*> get_shared_tlp_iterms(const CDB_ATOM_ITERM* iterm,
                                                           const CDB_RE_ROUTING& routing,
                                                           const DYGR_ROUTE_INFO& route_info);
  // The loads below the LAB input line the iterm's pin hangs from (a
  // superset of the pin's); empty as above.
  static std::vector<CDB_ATOM_ITERM*> get_shared_lab_line_iterms(const CDB_ATOM_ITERM* iterm,
                                                                const CDB_RE_ROUTING& routing,
                                                                const DYGR_ROUTE_INFO& route_info);
  // The connections to reroute with a load (with an output: with its
  // loads), of the current design's routing. The roots are the iterm and
  // the loads sharing its pin (an output: its routed loads, in routing
  // order); a root that is the data input of a register on an in-routing
  // slot has the loads of that register's net as children, recursively.
  static ZGL::FOREST<int, CDB_ATOM_ITERM*> get_iterm_forest_for_reroute(CDB_ATOM_ITERM* iterm);
  static ZGL::FOREST<int, CDB_ATOM_ITERM*> get_iterm_forest_for_reroute(const CDB_ATOM_OTERM* oterm);
  // The output whose routed net reaches the iterm, through in-routing
  // registers; null when it is unrouted.
  static CDB_ATOM_OTERM* get_route_source(const CDB_ATOM_ITERM* iterm);
  // Handles (logical ports) of the iterms, and the iterms they name now
  // (null for one that is gone).
  static std::vector<CDB_ATOM_LOGICAL_PORT> get_all_stable_iterms(const std::vector<CDB_ATOM_ITERM*>& iterms);
  static std::vector<CDB_ATOM_ITERM*> get_iterms_from_stable_iterms(const std::vector<CDB_ATOM_LOGICAL_PORT>& ports);
};
