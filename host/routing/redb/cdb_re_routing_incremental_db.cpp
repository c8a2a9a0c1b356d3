/*
 * Brings a routing database back in line with an edited netlist. Callers mark nets and in-routing
 * registers first. perform_diff walks the leaves of each source entry that has an oterm and
 * collects the sinks whose routes are stale, then unroutes them with the incremental router. Next
 * it routes each connection between placed atoms that has no sink record, and finally refreshes
 * hops and routed delays in the timing netlist. The marks persist until reset, and m_changed keeps
 * the sinks of the last run.
 */
#include "redb/cdb_re_routing_incremental_db.h"

#include <fmt/format.h>

#include <algorithm>

#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_netlist.h"
#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_atom_oterm.h"
#include "design/host_design.h"
#include "dev/dev_device.h"
#include "orvik/orvik_incremental_router.h"
#include "redb/cdb_re_routing.h"
#include "route/route_install.h"
#include "route/route_netlist.h"
#include "sta/sta.h"
#include "tdb/tdb_netlist.h"
#include "tdc/tdc_accessories.h"

namespace {

// The route's last element still leads into the sink where it sits now.
bool ends_at_sink(const CDB_ATOM_ITERM* sink, unsigned gid, const DEV_DEVICE& device) {
  const ROUTE_SITE site = route_site_of(sink->get_my_node(), device);
  if (site.kind == ROUTE_SITE::UNPLACED) return false;
  const DYGR_ROUTE_ELEMENT* element = device.get_die_info()->get_route_info()->get_route_element(gid);
  if (!element) return false;
  const int index = int(DYGR_ROUTE_INFO::index_of(gid));
  // Global sinks and in-routing slots only need the element in the sink's tile, and a routing slot
  // needs the exact element. Other sinks take a pin group range: for example, first 12 and count 4
  // accept indices 12 to 15.
  if (route_is_global_sink(sink) || site.kind == ROUTE_SITE::LAB_VIMO_SLOT)
    return element->get_x() == site.x && element->get_y() == site.y;
  if (site.kind == ROUTE_SITE::ROUTE_SLOT) return index == site.element;
  ROUTE_PIN_GROUP group;
  return route_pin_group(sink, site, device, group) && index >= group.first && index < group.first + group.count;
}

// The net's routes still leave from where its driver sits now: its output
// element, when it starts at one, is the one its place gives it.
bool starts_at_source(const CDB_RE_ROUTING& routing, int entry, const CDB_ATOM_OTERM* source,
                      const DEV_DEVICE& device) {
  ROUTE_NET net{const_cast<CDB_ATOM_OTERM*>(source), -1, false, -1, -1, {}};
  std::string error;
  // When the driver's place gives no route start, the whole net counts as stale.
  if (!route_net_source(source, device, net, error)) return false;
  const DYGR_ROUTE_INFO& routes = *device.get_die_info()->get_route_info();
  // Only the entry's direct children are checked, and only the output elements among them.
  for (int c = routing.get_record(entry).first_child; c >= 0; c = routing.get_record(c).next_sibling) {
    if (!routing.is_element(c)) continue;
    const unsigned gid = unsigned(routing.get_id(c));
    if (routes.get_route_element(gid)->get_element_enum() == DEV_ELEMENT_OUTPUT &&
        int(DYGR_ROUTE_INFO::index_of(gid)) != net.source_element)
      return false;
  }
  return true;
}

}  // namespace

void CDB_RE_ROUTING_INCREMENTAL_DB::reset() {
  m_marked_oterms.clear();
  m_unplaced_registers.clear();
  m_changed.clear();
}

void CDB_RE_ROUTING_INCREMENTAL_DB::mark_oterm_with_changing_routing(const CDB_ATOM_OTERM* oterm) {
  m_marked_oterms.insert(oterm);
}

void CDB_RE_ROUTING_INCREMENTAL_DB::mark_vimo_register_to_be_unplaced(const CDB_ATOM_NODE* atom) {
  m_unplaced_registers.insert(atom);
}

bool CDB_RE_ROUTING_INCREMENTAL_DB::perform_diff(std::string* error) {
  m_changed.clear();
  HOST_DESIGN* design = HOST_DESIGN::current();
  // Nothing is done, and m_changed stays empty, unless this routing is the current design's; in
  // that case true just means nothing failed.
  if (!m_routing || !design || design->routing() != m_routing) return true;
  const DEV_DEVICE& device = *design->device();
  TDB_NETLIST* tdb = tdc_get_accessories()->get_tdb_netlist();
  ORVIK::INCREMENTAL_ROUTER router(*design, ORVIK::corner_scales(tdb));
  // Routes that no longer match the netlist.
  std::vector<const CDB_ATOM_ITERM*> stale;
  for (int entry : m_routing->get_sources()) {
    const CDB_ATOM_OTERM* source = m_routing->get_entry_oterm(entry);
    if (!source) continue;
    const CDB_ATOM_NODE* driver = source->get_my_node();
    // A dead driver, a driver marked to leave its slot, or routes that leave from elsewhere make
    // every leaf of the net stale.
    const bool whole = !driver->is_alive() || m_unplaced_registers.count(driver) ||
                       !starts_at_source(*m_routing, entry, source, device);
    // A mark frees the net's routed loads, but not its clock and global
    // loads: they hang on clock-network paths that only joining an existing
    // path can give back, so the checks per load decide for them.
    const bool marked = m_marked_oterms.count(source) != 0;
    std::vector<int> leaves;
    m_routing->get_leaves(entry, leaves);
    for (int leaf : leaves) {
      const CDB_ATOM_ITERM* sink = m_routing->get_leaf_iterm(leaf);
      if (!sink) continue;
      const int parent = m_routing->get_record(leaf).parent;
      const CDB_ATOM_NODE* atom = sink->get_my_node();
      // A leaf is stale in any of these cases: its net is stale; its net is marked and it is no
      // global sink; its atom died; another source now feeds it; its atom leaves its slot; or the
      // element before it no longer leads into it.
      if (whole || (marked && !route_is_global_sink(sink)) || !atom->is_alive() ||
          sink->get_source(CDB_TRAVERSE::FLATTEN) != source ||
          m_unplaced_registers.count(atom) ||
          (m_routing->is_element(parent) && !ends_at_sink(sink, unsigned(m_routing->get_id(parent)), device)))
        stale.push_back(sink);
    }
  }
  // Unrouting waits until the walk ends, so the trees are not edited while their leaves are
  // visited.
  for (const CDB_ATOM_ITERM* sink : stale) router.unroute(sink);
  // Connections of placed atoms without a route, in atom and port order.
  std::vector<const CDB_ATOM_ITERM*> todo;
  for (const CDB_ATOM_NODE* atom : design->netlist()->nodes(CDB_TRAVERSE::FLATTEN)) {
    // Unplaced loads and unplaced drivers are skipped.
    if (atom->get_location_index() == DEV_ILLEGAL_GLOBAL_ID) continue;
    for (const CDB_ATOM_ITERM* sink : atom->iterms()) {
      const CDB_ATOM_OTERM* source = sink->get_source(CDB_TRAVERSE::FLATTEN);
      if (!source || source->get_my_node()->get_location_index() == DEV_ILLEGAL_GLOBAL_ID) continue;
      if (m_routing->get_sink_index(sink) < 0 && !route_needs_no_routing(sink, device)) todo.push_back(sink);
    }
  }
  // Sorting with route_sink_less gives a fixed routing order.
  std::sort(todo.begin(), todo.end(), route_sink_less);
  bool routed = true;
  std::vector<const CDB_ATOM_ITERM*> done;
  for (const CDB_ATOM_ITERM* sink : todo) {
    std::string why;
    ORVIK::DELAY_BUDGET achieved;
    if (router.route(sink, nullptr, why, achieved) == ORVIK::IR_STATUS::ROUTED) {
      done.push_back(sink);
    } else if (routed) {
      routed = false;
      if (error) *error = why;
    }
  }
  m_changed = stale;
  m_changed.insert(m_changed.end(), done.begin(), done.end());
  if (!tdb) return routed;
  TDB_RE_HOP_MANAGER& hops = tdb->get_re_hop_manager();
  for (const CDB_ATOM_ITERM* sink : stale) hops.erase_re_hop_for_iterm(sink);
  for (const CDB_ATOM_ITERM* sink : done)
    route_install_sink_timing(*tdb, device, sink->get_source(CDB_TRAVERSE::FLATTEN), router.path_of(sink), sink);
  // Timing is updated incrementally only when STA is working on this timing netlist.
  if (sta_get_current_netlist() == tdb) sta_increm_update_timing();
  return routed;
}
