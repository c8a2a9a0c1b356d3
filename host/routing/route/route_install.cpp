/*
 * Turns per-net trees into a routing database and back, and derives hop timing from that database.
 * route_build_database adds, for each tree, a source record, its elements in tree order and its
 * sinks, and then links each slot register's source to the leaf of its data input. route_trees_of
 * rebuilds the trees with a depth-first walk. route_install_timing clears all hops and hop delays,
 * then gives each net a root hop and each sink a chain through route_install_sink_timing. That
 * chain spreads the slow-corner delays over every loaded corner and rewrites the sink's edge.
 */
#include "route/route_install.h"

#include <algorithm>

#include "cdb/cdb_atom_netlist.h"
#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_atom_oterm.h"
#include "design/host_design.h"
#include "dev/dev_device.h"
#include "dev/vimo_util.h"
#include "fitcc/fitcc_env.h"
#include "lchip/lchip_vimo_manager.h"
#include "pti/pti_clock_delay.h"
#include "redb/cdb_re_routing.h"
#include "route/route_delay.h"
#include "route/route_netlist.h"
#include "sta/sta.h"
#include "tdb/tdb_netlist.h"
#include "tdc/tdc_builder.h"

namespace {

bool is_arith_output(const CDB_ATOM_OTERM* oterm) {
  return oterm->get_port_type() == DB_SUM_OUT || oterm->get_port_type() == DB_CARRY_OUT;
}

// The register sits on an in-routing register slot (in the routing or a LAB-level one).
bool on_slot(const CDB_ATOM_NODE* atom, const DEV_DEVICE& device) {
  const DYGR_DIE_INFO* die = device.get_die_info();
  return atom->is_ff() &&
         VIMO::UTIL(&device).is_vimo(atom->get_location_index(), die->get_route_info(), die->get_place_info());
}

}  // namespace

std::shared_ptr<CDB_RE_ROUTING> route_build_database(HOST_DESIGN& design, const std::vector<ROUTE_TREE>& trees) {
  auto routing = std::make_shared<CDB_RE_ROUTING>(design.netlist());
  std::vector<int> sources;
  for (const ROUTE_TREE& tree : trees) {
    const int source = routing->add_source(tree.source, is_arith_output(tree.source));
    sources.push_back(source);
    std::vector<int> records;
    // Parents must come before their children in the tree, because records[parent] has to exist
    // when a child is added. A parent of -1 hangs the element on the source.
    for (size_t k = 0; k < tree.gids.size(); ++k)
      records.push_back(routing->add_element(tree.parents[k] >= 0 ? records[size_t(tree.parents[k])] : source,
                                             tree.gids[k]));
    // The node is an index into the tree's elements, so a sink needs at least one element.
    for (const auto& [iterm, node] : tree.sinks) routing->add_sink(records[size_t(node)], iterm);
  }
  // This is a second pass because the register's data-input leaf lies in whichever net feeds it,
  // possibly a later tree. Only after the first pass has added every sink can that leaf be found.
  for (size_t t = 0; t < trees.size(); ++t) {
    const CDB_ATOM_NODE* driver = trees[t].source->get_my_node();
    if (!on_slot(driver, *design.device())) continue;
    const CDB_ATOM_ITERM* d = driver->get_input_term_by_type(DB_DATA_IN);
    // A register without a data input, or whose input has no sink record, gets no alias.
    const int leaf = d ? routing->get_sink_index(d) : -1;
    if (leaf >= 0) routing->set_alias(sources[t], leaf);
  }
  return routing;
}

void route_set_routing(HOST_DESIGN& design, std::shared_ptr<CDB_RE_ROUTING> routing) {
  design.set_routed(routing != nullptr);
  design.fitcc_env().get_chip_db_entry()->set_routing(std::move(routing));
}

std::vector<ROUTE_TREE> route_trees_of(const CDB_RE_ROUTING& routing) {
  std::vector<ROUTE_TREE> trees;
  for (int source : routing.get_sources()) {
    if (routing.get_record(source).first_child < 0) continue;  // every route taken away
    ROUTE_TREE tree;
    tree.source = routing.get_output_port_oterm(source);
    // Depth first, parents before children.
    std::vector<std::pair<int, int>> stack;  // record, parent position
    for (int child = routing.get_record(source).first_child; child >= 0;
         child = routing.get_record(child).next_sibling)
      stack.emplace_back(child, -1);
    // Reversing makes the first child pop first, so siblings come out in record order.
    std::reverse(stack.begin(), stack.end());
    while (!stack.empty()) {
      const auto [record, parent] = stack.back();
      stack.pop_back();
      // A record that is not an element is a sink. It takes the position of its nearest element,
      // or -1 when it hangs directly on the source.
      if (!routing.is_element(record)) {
        tree.sinks.emplace_back(routing.get_input_port_iterm(record), parent);
        continue;
      }
      tree.gids.push_back(static_cast<unsigned>(routing.get_id(record)));
      tree.parents.push_back(parent);
      const int position = static_cast<int>(tree.gids.size()) - 1;
      std::vector<int> children;
      for (int child = routing.get_record(record).first_child; child >= 0;
           child = routing.get_record(child).next_sibling)
        children.push_back(child);
      // Children are pushed in reverse so they pop in order. Every child is pushed after its
      // parent's position is fixed, which keeps parents before children.
      for (auto it = children.rbegin(); it != children.rend(); ++it) stack.emplace_back(*it, position);
    }
    trees.push_back(std::move(tree));
  }
  return trees;
}

int route_root_hop(TDB_NETLIST& tdb, const CDB_ATOM_OTERM* source) {
  TDB_RE_HOP_MANAGER& hops = tdb.get_re_hop_manager();
  const int existing = hops.get_re_hop_for_oterm(source);
  if (existing != TDB_RE_HOP_MANAGER::INVALID_ID) return existing;
  // The root hop has no parent and sits on the driver's location. It is reused for every sink of
  // the net.
  const int root = hops.add_hop(TDB_RE_HOP_MANAGER::INVALID_ID, source->get_my_node()->get_location_index());
  hops.set_re_hop_for_oterm(source, root);
  return root;
}

void route_install_sink_timing(TDB_NETLIST& tdb, const DEV_DEVICE& device, const CDB_ATOM_OTERM* source,
                               const std::vector<unsigned>& path, const CDB_ATOM_ITERM* iterm) {
  TDB_RE_HOP_MANAGER& hops = tdb.get_re_hop_manager();
  const DYGR_ROUTE_INFO& routes = *device.get_die_info()->get_route_info();
  const PTI_FAMILY_DELAYS& family = pti_family_delays(device.get_family());
  // A route leaving a register on a slot starts at that slot; the root hop
  // carries what leaving it costs (the same for every sink).
  const DYGR_ROUTE_ELEMENT* slot = routes.get_route_element(source->get_my_node()->get_location_index());
  // Clock-port sinks get 0 at every hop, including the root. Their chain and its hops are still
  // recorded.
  const bool ideal = route_is_clock_port(iterm->get_port_type());
  std::vector<int> slow_max{ideal ? 0 : route_source_delay(family, slot)};
  std::vector<int> ids{route_root_hop(tdb, source)};
  // The first path element is priced as entered from the driver's slot. Leaving the slot was
  // already charged to the root.
  const DYGR_ROUTE_ELEMENT* from = slot;
  for (unsigned gid : path) {
    const DYGR_ROUTE_ELEMENT& element = *routes.get_route_element(gid);
    slow_max.push_back(ideal ? 0 : route_element_delay(family, element, from));
    ids.push_back(hops.add_hop(ids.back(), element.get_gid()));
    from = &element;
  }
  // The last hop is the sink's own location and carries its LUT pin entry delay.
  slow_max.push_back(ideal ? 0 : route_sink_entry_delay(iterm));
  ids.push_back(hops.add_hop(ids.back(), iterm->get_my_node()->get_location_index()));
  hops.set_re_hop_for_iterm(iterm, ids.back());
  // The same slow-corner list is scaled separately for each loaded corner's model.
  for (const auto& [model, corner] : tdb.get_corner_manager().models_and_corners()) {
    const std::vector<TDB_RE_HOP> shares = route_hop_delays(slow_max, model->get_delay_scale());
    for (size_t k = 0; k < ids.size(); ++k) tdb.get_re_hop_delays(corner).set_re_hop(ids[k], shares[k]);
  }
  // The edge's delay is written by the builder after the hops and their per-corner delays are set.
  if (TDB_EDGE* edge = tdb.get_ic_edge_to_iterm(iterm))
    TDC_BUILDER(tdb, device.get_family()).write_ic_delays(edge, source, iterm);
}

std::pair<int, int> route_rowclock_of(const CDB_ATOM_ITERM* clock_input) {
  const HOST_DESIGN* design = HOST_DESIGN::current();
  const CDB_RE_ROUTING* routing = design ? design->routing() : nullptr;
  if (!routing) return {-1, 0};
  const int rowclock = lchip_routed_rowclock(*routing, *design->device(), clock_input).first;
  // Without a row clock the delay is 0.
  return {rowclock, rowclock == -1 ? 0 : lchip_rowclock_delay_ps(routing->get_rowclock_setting(rowclock))};
}

void route_install_timing(const HOST_DESIGN& design, TDB_NETLIST& tdb) {
  // The callback is installed before any routing check, so it is in place even when the design has
  // no routing.
  pti_set_rowclock_callback(route_rowclock_of);
  TDB_RE_HOP_MANAGER& hops = tdb.get_re_hop_manager();
  // Everything is rebuilt from the database, so no hop from an earlier routing survives. A design
  // without routing ends with no hops at all.
  hops.clear();
  for (const auto& [model, corner] : tdb.get_corner_manager().models_and_corners()) tdb.get_re_hop_delays(corner).clear();
  const CDB_RE_ROUTING* routing = design.routing();
  if (!routing) return;
  for (const ROUTE_TREE& tree : route_trees_of(*routing)) {
    route_root_hop(tdb, tree.source);
    for (const auto& [iterm, node] : tree.sinks) {
      std::vector<unsigned> path;  // sink side first
      // Example: a sink on node 2 with parents {-1, 0, 1} collects gids 2, 1, 0, which the reverse
      // turns into root-first order.
      for (int p = node; p >= 0; p = tree.parents[size_t(p)]) path.push_back(tree.gids[size_t(p)]);
      std::reverse(path.begin(), path.end());
      route_install_sink_timing(tdb, *design.device(), tree.source, path, iterm);
    }
  }
  // The full update runs only when STA is working on this very netlist.
  if (sta_get_current_netlist() == &tdb) sta_full_update_timing(false);
}
