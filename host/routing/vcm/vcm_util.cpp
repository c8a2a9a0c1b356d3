/*
 * Answers queries over a design's routing records: which loads share an iterm's pin or LAB input
 * line, which loads must be rerouted together, and which output drives a route. kind_of classifies
 * a record, loads_below collects the iterms at the leaves under a record, and pin_record finds the
 * TLP record a load's leaf hangs from. The reroute forests start from root loads and recurse
 * through registers whose output source entry is an alias of their input's leaf, so such a
 * register brings its own net's loads in as children.
 */
#include "vcm/vcm_util.h"

#include <set>

#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_netlist.h"
#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_atom_oterm.h"
#include "design/host_design.h"
#include "dev/dev_device.h"
#include "dev/dygr_route_info.h"
#include "redb/cdb_re_routing.h"

namespace {

using FOREST = ZGL::FOREST<int, CDB_ATOM_ITERM*>;

// A negative record and a non-element record both map to -1, so a caller comparing against a real
// kind such as DEV_ELEMENT_TLP just fails the match.
DEV_ELEMENT_ENUM kind_of(const CDB_RE_ROUTING& routing, const DYGR_ROUTE_INFO& routes, int record) {
  if (record < 0 || !routing.is_element(record)) return DEV_ELEMENT_ENUM(-1);
  return routes.get_route_element(unsigned(routing.get_id(record)))->get_element_enum();
}

// A leaf counts only when it has a leaf iterm; the iterm pushed is that leaf's input port iterm,
// in get_leaves order.
std::vector<CDB_ATOM_ITERM*> loads_below(const CDB_RE_ROUTING& routing, int record) {
  std::vector<int> leaves;
  routing.get_leaves(record, leaves);
  std::vector<CDB_ATOM_ITERM*> loads;
  for (int leaf : leaves)
    if (routing.get_leaf_iterm(leaf))
      if (CDB_ATOM_ITERM* iterm = routing.get_input_port_iterm(leaf)) loads.push_back(iterm);
  return loads;
}

// The pin record the iterm's route ends at, or -1.
int pin_record(const CDB_ATOM_ITERM* iterm, const CDB_RE_ROUTING& routing, const DYGR_ROUTE_INFO& routes) {
  const int leaf = routing.get_sink_index(iterm);
  if (leaf < 0) return -1;
  // Only the leaf's direct parent is checked: if it is not a TLP element, the result is -1.
  const int pin = routing.get_record(leaf).parent;
  return kind_of(routing, routes, pin) == DEV_ELEMENT_TLP ? pin : -1;
}

// Adds `load` under `parent` and, when it feeds a register on a slot (whose
// net's source entry stands for the load's leaf), that net's loads below it.
// A register met again closes a ring of registers on slots: its net is not
// followed a second time.
void grow(FOREST& forest, int parent, CDB_ATOM_ITERM* load, const CDB_RE_ROUTING& routing,
          std::set<const CDB_ATOM_NODE*>& followed) {
  const int node = forest.new_node(load);
  forest.append(parent, node);
  const int leaf = routing.get_sink_index(load);
  // An unrouted load stays as a bare node. Because the followed set is shared across all roots, a
  // register reached from two roots has its net expanded only once.
  if (leaf < 0 || !followed.insert(load->get_my_node()).second) return;
  for (const CDB_ATOM_OTERM* oterm : load->get_my_node()->oterms()) {
    const int entry = routing.get_source_index(oterm);
    // The output is followed only when its source entry aliases this load's own leaf, meaning the
    // register's output continues the route that ended at its input.
    if (entry < 0 || !routing.is_alias(entry) || routing.resolve_alias(entry) != leaf) continue;
    for (CDB_ATOM_ITERM* next : loads_below(routing, entry)) grow(forest, node, next, routing, followed);
  }
}

FOREST grow_forest(const std::vector<CDB_ATOM_ITERM*>& roots, const CDB_RE_ROUTING& routing) {
  FOREST forest;
  std::set<const CDB_ATOM_NODE*> followed;
  for (CDB_ATOM_ITERM* root : roots) grow(forest, FOREST::NONE, root, routing, followed);
  return forest;
}

}  // namespace

std::vector<CDB_ATOM_ITERM*> VCM_UTIL::get_shared_tlp_iterms(const CDB_ATOM_ITERM* iterm,
                                                             const CDB_RE_ROUTING& routing,
                                                             const DYGR_ROUTE_INFO& route_info) {
  const int pin = pin_record(iterm, routing, route_info);
  return pin < 0 ? std::vector<CDB_ATOM_ITERM*>{} : loads_below(routing, pin);
}

std::vector<CDB_ATOM_ITERM*> VCM_UTIL::get_shared_lab_line_iterms(const CDB_ATOM_ITERM* iterm,
                                                                  const CDB_RE_ROUTING& routing,
                                                                  const DYGR_ROUTE_INFO& route_info) {
  const int pin = pin_record(iterm, routing, route_info);
  if (pin < 0) return {};
  // When the pin's parent is not one of the three line kinds, the pin's own loads are returned
  // instead of an empty list.
  const int line = routing.get_record(pin).parent;
  const DEV_ELEMENT_ENUM kind = kind_of(routing, route_info, line);
  const bool is_line = kind == DEV_ELEMENT_LAB_LEIM || kind == DEV_ELEMENT_IO_LEIM || kind == DEV_ELEMENT_LEIM_VR;
  return loads_below(routing, is_line ? line : pin);
}

ZGL::FOREST<int, CDB_ATOM_ITERM*> VCM_UTIL::get_iterm_forest_for_reroute(CDB_ATOM_ITERM* iterm) {
  const HOST_DESIGN* design = HOST_DESIGN::current();
  const CDB_RE_ROUTING* routing = design ? design->routing() : nullptr;
  if (!routing) return FOREST();
  std::vector<CDB_ATOM_ITERM*> roots =
      get_shared_tlp_iterms(iterm, *routing, *design->device()->get_die_info()->get_route_info());
  // An unrouted iterm, or one whose route does not end at a pin, is still made the single root.
  if (roots.empty()) roots.push_back(iterm);
  return grow_forest(roots, *routing);
}

ZGL::FOREST<int, CDB_ATOM_ITERM*> VCM_UTIL::get_iterm_forest_for_reroute(const CDB_ATOM_OTERM* oterm) {
  const HOST_DESIGN* design = HOST_DESIGN::current();
  const CDB_RE_ROUTING* routing = design ? design->routing() : nullptr;
  const int entry = routing ? routing->get_source_index(oterm) : -1;
  if (entry < 0) return FOREST();
  return grow_forest(loads_below(*routing, entry), *routing);
}

CDB_ATOM_OTERM* VCM_UTIL::get_route_source(const CDB_ATOM_ITERM* iterm) {
  const HOST_DESIGN* design = HOST_DESIGN::current();
  const CDB_RE_ROUTING* routing = design ? design->routing() : nullptr;
  const int leaf = routing ? routing->get_sink_index(iterm) : -1;
  if (leaf < 0) return nullptr;
  // With an empty path, the leaf itself is asked for its output port oterm.
  int top = leaf;
  // Up through the registers on slots; a record met again closes a ring of
  // them, which has no source.
  std::set<int> passed;
  for (int record : routing->path_to_source(leaf)) {
    // A record seen twice means the walk loops through registers and has no source.
    if (!passed.insert(record).second) return nullptr;
    top = record;
  }
  return routing->get_output_port_oterm(top);
}

std::vector<CDB_ATOM_LOGICAL_PORT> VCM_UTIL::get_all_stable_iterms(const std::vector<CDB_ATOM_ITERM*>& iterms) {
  std::vector<CDB_ATOM_LOGICAL_PORT> ports;
  for (const CDB_ATOM_ITERM* iterm : iterms) ports.emplace_back(iterm);
  return ports;
}

std::vector<CDB_ATOM_ITERM*> VCM_UTIL::get_iterms_from_stable_iterms(const std::vector<CDB_ATOM_LOGICAL_PORT>& ports) {
  std::vector<CDB_ATOM_ITERM*> iterms;
  const CDB_ATOM_NETLIST* netlist = HOST_DESIGN::current()->netlist();
  for (const CDB_ATOM_LOGICAL_PORT& port : ports) {
    // Ids are resolved at call time, so a deleted atom yields null at its position, which keeps
    // the output aligned with the input.
    const CDB_ATOM_NODE* atom = netlist->get_atom_by_id(unsigned(port.get_atom_id()));
    iterms.push_back(atom ? atom->get_input_term_by_type(port.get_port(), port.get_index()) : nullptr);
  }
  return iterms;
}
