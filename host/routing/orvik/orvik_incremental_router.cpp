/*
 * Reroutes single sink connections of a routed design in place, editing the routing database's
 * records and keeping a path finder's per-element occupancy in step with them. A `route` call
 * reads the driver's existing records into a `NET_STATE` tree with cumulative delays (`load_net`).
 * It then picks the sink's pin (`sink_target`), searches a path from that tree (`search_path`),
 * checks the path's corner-scaled delays against the budget, tries `detour` when the path is too
 * fast, and finally writes new records (`commit`). `hand_over` grafts an old driver's subtrees
 * under a new driver, and `unroute` and `free_record` remove records. Every record or occupancy
 * edit pushes an undo lambda through `journal`. `load_net` has to run before the finder's net
 * queries or searches, because `begin_net` gives the finder the tree they work on.
 */
#include "orvik/orvik_incremental_router.h"

#include <fmt/format.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_atom_oterm.h"
#include "design/host_design.h"
#include "dev/dev_device.h"
#include "msg/msg.h"
#include "pti/pti_delay_model.h"
#include "redb/cdb_re_routing.h"
#include "route/route_delay.h"
#include "route/route_install.h"
#include "route/route_netlist.h"
#include "route/route_pathfinder.h"
#include "tdb/tdb_netlist.h"

namespace ORVIK {

namespace {

// Passed with every source-entry lookup and add, so sum and carry outputs are looked up and added
// under the same flag.
bool is_arith_output(const CDB_ATOM_OTERM* oterm) {
  return oterm->get_port_type() == DB_SUM_OUT || oterm->get_port_type() == DB_CARRY_OUT;
}

// Maps a gid to the path finder's element index, and `DYGR_ROUTE_INFO::gid_of_index` maps it back;
// occupancy and tree positions use indices, records use gids.
size_t element_index(unsigned gid) { return DYGR_ROUTE_INFO::index_of(gid); }

}  // namespace

// One delay scale per loaded model and corner pair, in the corner manager's order; a null netlist
// gives an empty list, which the constructor turns into a single 1.0.
std::vector<double> corner_scales(const TDB_NETLIST* tdb) {
  std::vector<double> scales;
  if (tdb)
    for (const auto& [model, corner] : tdb->get_corner_manager().models_and_corners())
      scales.push_back(model->get_delay_scale());
  return scales;
}

// The net being routed: its source entry (-1 before it has one), its fabric
// tree as the path search reads it, and the record of each tree position.
struct INCREMENTAL_ROUTER::NET_STATE {
  // The driver whose net `load_net` loaded; `add_records` uses it to create the source entry when
  // `entry` is still -1.
  const CDB_ATOM_OTERM* source = nullptr;
  int entry = -1;
  ROUTE_NET_TREE tree;
  // `records[p]` is the database record of tree position p; positions at or past `records.size()`
  // were added by a search and get their records only in `add_records`.
  std::vector<int> records;
};

INCREMENTAL_ROUTER::INCREMENTAL_ROUTER(HOST_DESIGN& design, std::vector<double> corner_scales)
    : m_design(design),
      m_routing(*design.routing()),
      m_scales(std::move(corner_scales)),
      m_finder(std::make_unique<ROUTE_PATHFINDER>(*design.device())) {
  MSG_ASSERT(design.routing() != nullptr, "ORVIK");
  // With no corners, `slowest_corner` would return INT_MIN and `path_delays` would leave the lower
  // bound at INT_MAX; a unit scale keeps both meaningful.
  if (m_scales.empty()) m_scales.push_back(1.0);
  // Each element of every existing route tree adds one occupancy; this is the only full read, so
  // later changes must all go through `add_occupancy`.
  for (const ROUTE_TREE& tree : route_trees_of(m_routing))
    for (unsigned gid : tree.gids) m_finder->add_occupancy(int(element_index(gid)), 1);
}

INCREMENTAL_ROUTER::~INCREMENTAL_ROUTER() = default;

// Frees the sink's leaf, then each parent element left childless by that, stopping at the first
// record that is not an element (such as the source entry) or that still has children; the source
// entry itself is never freed.
bool INCREMENTAL_ROUTER::unroute(const CDB_ATOM_ITERM* sink) {
  int record = m_routing.get_sink_index(sink);
  if (record < 0) return false;
  while (record >= 0) {
    // Copied before `free_record`, since the parent is still needed after the record is unlinked.
    const CDB_RE_ROUTING::RECORD r = m_routing.get_record(record);
    free_record(record);
    record = r.parent;
    // Up the branch while nothing else hangs on it.
    if (record < 0 || !m_routing.is_element(record) || m_routing.get_record(record).first_child >= 0) break;
  }
  return true;
}

// Rebuilds the net's tree from its records. A position's delay is its parent's delay plus
// `enter_delay`, with `source_delay` at the root, so a parent at 120 ps entered for 35 ps gives
// 155 ps. It always returns true.
bool INCREMENTAL_ROUTER::load_net(const CDB_ATOM_OTERM* source, const ROUTE_NET& net, NET_STATE& state) {
  state.source = source;
  state.entry = m_routing.get_source_index(source, is_arith_output(source));
  state.tree = {};
  state.records.clear();
  if (state.entry >= 0) {
    // Depth first, parents before children, as the records link them.
    std::vector<std::pair<int, int>> stack;  // record, parent position
    for (int c = m_routing.get_record(state.entry).first_child; c >= 0; c = m_routing.get_record(c).next_sibling)
      stack.emplace_back(c, -1);
    // Reversed so the first child is popped first; children are later pushed in reverse for the
    // same reason, keeping every parent's position below its children's.
    std::reverse(stack.begin(), stack.end());
    while (!stack.empty()) {
      const auto [record, parent] = stack.back();
      stack.pop_back();
      // Records that are not elements get no tree position, and nothing below them is pushed.
      if (!m_routing.is_element(record)) continue;
      const int index = int(element_index(unsigned(m_routing.get_id(record))));
      const int position = int(state.tree.elements.size());
      // The parent's element index, or -1 for elements hanging directly on the source entry, which
      // is what `enter_delay` takes as the predecessor.
      const int from = parent >= 0 ? state.tree.elements[size_t(parent)] : -1;
      state.tree.elements.push_back(index);
      state.tree.parents.push_back(parent);
      state.tree.delays.push_back((parent >= 0 ? state.tree.delays[size_t(parent)] : m_finder->source_delay(net)) +
                                  m_finder->enter_delay(net, index, from));
      state.records.push_back(record);
      std::vector<std::pair<int, int>> children;
      for (int c = m_routing.get_record(record).first_child; c >= 0; c = m_routing.get_record(c).next_sibling)
        children.emplace_back(c, position);
      stack.insert(stack.end(), children.rbegin(), children.rend());
    }
  }
  m_finder->begin_net(state.tree);
  return true;
}

// Starts the target at the sink's site coordinates with `target` -1. A routing slot fixes the
// element, and a LAB-level VIMO slot returns with `target` still -1. For a pin group, a pin the
// net already uses wins over a free one: with `first` 40 and `count` 3, pin 41 in the net is
// chosen even if 40 is free.
bool INCREMENTAL_ROUTER::sink_target(const CDB_ATOM_ITERM* sink, ROUTE_SINK& target, std::string& why) const {
  const DEV_DEVICE& device = *m_design.device();
  const ROUTE_SITE site = route_site_of(sink->get_my_node(), device);
  target = ROUTE_SINK{const_cast<CDB_ATOM_ITERM*>(sink), ROUTE_SINK_KIND::FABRIC, -1, site.x, site.y, false};
  if (site.kind == ROUTE_SITE::ROUTE_SLOT) {
    target.target = site.element;
    return true;
  }
  if (site.kind == ROUTE_SITE::LAB_VIMO_SLOT) return true;
  ROUTE_PIN_GROUP group;
  if (!route_pin_group(sink, site, device, group)) {
    why = fmt::format("atom '{}' sits on an element no route can reach", sink->get_my_node()->get_name());
    return false;
  }
  // A pin the net already reaches, else the first free one.
  for (int k = 0; k < group.count && target.target < 0; ++k)
    if (m_finder->in_net(group.first + k)) target.target = group.first + k;
  for (int k = 0; k < group.count && target.target < 0; ++k)
    if (m_finder->get_occupancy(group.first + k) < m_finder->get_capacity(group.first + k))
      target.target = group.first + k;
  if (target.target < 0) why = route_pin_group_full_text(sink, site, device);
  return target.target >= 0;
}

bool INCREMENTAL_ROUTER::search_path(const ROUTE_NET& net, const ROUTE_SINK& sink, NET_STATE& state, int& end) {
  // A pin the tree already contains needs no search and adds no elements; `end` is simply its
  // position.
  if (sink.target >= 0 && m_finder->in_net(sink.target)) {
    end = m_finder->net_position(sink.target);
    return true;
  }
  // A box around the driver and the sink is tried first, and the whole device only if that search
  // fails.
  const ROUTE_PATHFINDER::BOX box = ROUTE_PATHFINDER::box_around({{net.x, net.y}, {sink.x, sink.y}});
  int reached = -1;
  if (!m_finder->search_strict(net, sink, box, state.tree, -1, {-1, -1}, reached) &&
      !m_finder->search_strict(net, sink, m_finder->whole_device(), state.tree, -1, {-1, -1}, reached))
    return false;
  m_finder->commit_path(net, reached, state.tree);
  end = m_finder->net_position(reached);
  return true;
}

// Walks parents from `position` up to a root position, then reverses, giving gids in
// driver-to-sink order; a position of -1 gives an empty path.
std::vector<unsigned> INCREMENTAL_ROUTER::tree_path(const NET_STATE& state, int position) const {
  std::vector<unsigned> path;
  for (int p = position; p >= 0; p = state.tree.parents[size_t(p)])
    path.push_back(DYGR_ROUTE_INFO::gid_of_index(size_t(state.tree.elements[size_t(p)])));
  std::reverse(path.begin(), path.end());
  return path;
}

DELAY_BUDGET INCREMENTAL_ROUTER::path_delays(const CDB_ATOM_OTERM* source, const std::vector<unsigned>& path,
                                             const CDB_ATOM_ITERM* sink) const {
  // Clock ports are given no delay at all, so any budget with a lower bound of 0 or less accepts
  // them.
  if (route_is_clock_port(sink->get_port_type())) return {0, 0};
  const DEV_DEVICE& device = *m_design.device();
  const DYGR_ROUTE_INFO& routes = *device.get_die_info()->get_route_info();
  const PTI_FAMILY_DELAYS& family = pti_family_delays(device.get_family());
  // The driver's own element is the first predecessor, so the first path element's delay depends
  // on where the net leaves its source.
  const DYGR_ROUTE_ELEMENT* from = routes.get_route_element(source->get_my_node()->get_location_index());
  int total = route_source_delay(family, from);
  for (unsigned gid : path) {
    const DYGR_ROUTE_ELEMENT* element = routes.get_route_element(gid);
    total += route_element_delay(family, *element, from);
    from = element;
  }
  total += route_sink_entry_delay(sink);
  // The upper bound is the raw sum at the corner that scales it most; the lower bound is the
  // scaled `pti_min_of_max` value at the corner giving the least.
  DELAY_BUDGET delays{INT_MAX, slowest_corner(total)};
  for (double scale : m_scales) delays.lower = std::min(delays.lower, pti_scale_delay(pti_min_of_max(total), scale));
  return delays;
}

// Maximum over `m_scales`, which the constructor keeps non-empty, so INT_MIN is never returned.
int INCREMENTAL_ROUTER::slowest_corner(int slow_max) const {
  int worst = INT_MIN;
  for (double scale : m_scales) worst = std::max(worst, pti_scale_delay(slow_max, scale));
  return worst;
}

std::vector<unsigned> INCREMENTAL_ROUTER::path_of(const CDB_ATOM_ITERM* sink) const {
  std::vector<unsigned> path;
  const int leaf = m_routing.get_sink_index(sink);
  if (leaf < 0) return path;
  // Raw parents: the walk stops at the net's own source entry.
  for (int r = m_routing.get_record(leaf).parent; r >= 0 && m_routing.is_element(r); r = m_routing.get_record(r).parent)
    path.push_back(unsigned(m_routing.get_id(r)));
  std::reverse(path.begin(), path.end());
  return path;
}

bool INCREMENTAL_ROUTER::detour(const ROUTE_NET& net, const ROUTE_SINK& sink, NET_STATE& state,
                                const DELAY_BUDGET& window, int& end, DELAY_BUDGET& achieved) {
  // Tree size before any detour; every failed attempt is truncated back to it so the next one
  // starts from the same tree.
  const size_t size = state.tree.elements.size();
  const DEV_DEVICE& device = *m_design.device();
  // No tile on the device lies farther than nx + ny from the sink in Manhattan distance.
  const int reach = device.get_nx() + device.get_ny();
  const int per_hop = pti_family_delays(device.get_family()).ic_per_hop;
  const int direct = std::abs(net.x - sink.x) + std::abs(net.y - sink.y);
  // Tiles at growing distance from the sink, each in (x, y) order: the
  // detour leaves the tree for a wire ending there, then goes on to the sink.
  for (int d = 1; d <= reach; ++d) {
    // A route from the driver through a tile at distance d spans at least
    // d - direct tiles of wire (one at least) to get there and d from there
    // to the sink: once that is slower than the upper bound, every farther
    // detour is too, whether or not a search finds one.
    if (slowest_corner(per_hop * (d + std::max(1, d - direct))) > window.upper) return false;
    bool found = false, all_too_slow = true;
    // Walks the ring at distance d. For the sink at (5, 5) and d = 1 that gives (4, 5), (5, 4),
    // (5, 6) and (6, 5); at both x ends |x - sink.x| equals d, so both signs give the same y.
    for (int x = sink.x - d; x <= sink.x + d; ++x) {
      for (int sign : {-1, 1}) {
        const int y = sink.y + sign * (d - std::abs(x - sink.x));
        if (sign > 0 && y == sink.y - (d - std::abs(x - sink.x))) continue;  // the ring's ends come once
        if (x < 0 || y < 0 || x >= device.get_nx() || y >= device.get_ny()) continue;
        // Both legs stay near the driver, the sink and the tile: a tile the
        // net cannot reach must not cost a search of the whole device.
        const ROUTE_PATHFINDER::BOX box = ROUTE_PATHFINDER::box_around({{net.x, net.y}, {sink.x, sink.y}, {x, y}});
        int mid = -1, reached = -1;
        // First leg: from anywhere in the tree to a wire ending at tile (x, y); `mid` is the
        // element reached.
        if (!m_finder->search_strict(net, sink, box, state.tree, -1, {x, y}, mid)) continue;
        m_finder->commit_path(net, mid, state.tree);
        const int start = m_finder->net_position(mid);
        // When the first leg already passes the sink's pin, it is not a detour, so it is taken
        // back.
        if (sink.target >= 0 && m_finder->in_net(sink.target)) {
          m_finder->truncate(state.tree, size);
          continue;
        }
        // Second leg: from the first leg's end on to the sink.
        if (m_finder->search_strict(net, sink, box, state.tree, start, {-1, -1}, reached)) {
          m_finder->commit_path(net, reached, state.tree);
          end = m_finder->net_position(reached);
          achieved = path_delays(state.source, tree_path(state, end), sink.iterm);
          if (within(achieved, window)) return true;
          found = true;
          // A found detour that stays under the upper bound was only still too fast, so farther
          // tiles may yet help.
          if (achieved.upper <= window.upper) all_too_slow = false;
        }
        m_finder->truncate(state.tree, size);
      }
    }
    if (found && all_too_slow) return false;  // farther tiles only add delay
  }
  return false;
}

// `add_records` must come first so that the end position has a record; an end of -1 hangs the sink
// on the source entry itself. Because undo steps run newest first, the sink's own record is
// dropped before the element records.
void INCREMENTAL_ROUTER::commit(const CDB_ATOM_ITERM* sink, NET_STATE& state, int end_position) {
  add_records(state);
  m_routing.add_sink(end_position >= 0 ? state.records[size_t(end_position)] : state.entry, sink);
  journal([this] { m_routing.drop_newest_record(); });
}

void INCREMENTAL_ROUTER::add_records(NET_STATE& state) {
  // A net with no entry yet gets one before any element, since root positions hang on it.
  if (state.entry < 0) {
    state.entry = m_routing.add_source(state.source, is_arith_output(state.source));
    journal([this] { m_routing.drop_newest_record(); });
  }
  // Tree positions are ordered parents first, so every parent's record already exists when its
  // children's records are added.
  for (size_t p = state.records.size(); p < state.tree.elements.size(); ++p) {
    const int parent = state.tree.parents[p];
    const int index = state.tree.elements[p];
    state.records.push_back(m_routing.add_element(parent >= 0 ? state.records[size_t(parent)] : state.entry,
                                                  DYGR_ROUTE_INFO::gid_of_index(size_t(index))));
    // The path search counted the element in the occupancy.
    journal([this, index] {
      m_routing.drop_newest_record();
      m_finder->add_occupancy(index, -1);
    });
  }
}

// The undo steps restore occupancy first and then relink the record, reversing the order of the
// edits.
void INCREMENTAL_ROUTER::free_record(int record) {
  const bool element = m_routing.is_element(record);
  const int id = m_routing.get_id(record);
  const CDB_RE_ROUTING::LINK link = m_routing.unlink_record(record);
  journal([this, record, link] { m_routing.relink_record(record, link); });
  if (!element) return;
  const int index = int(element_index(unsigned(id)));
  m_finder->add_occupancy(index, -1);
  journal([this, index] { m_finder->add_occupancy(index, 1); });
}

std::vector<const CDB_ATOM_ITERM*> INCREMENTAL_ROUTER::routed_loads(const CDB_ATOM_OTERM* source) const {
  std::vector<const CDB_ATOM_ITERM*> loads;
  const int entry = m_routing.get_source_index(source, is_arith_output(source));
  if (entry < 0) return loads;
  std::vector<int> leaves;
  m_routing.get_leaves(entry, leaves);
  for (int leaf : leaves)
    if (const CDB_ATOM_ITERM* sink = m_routing.get_leaf_iterm(leaf)) loads.push_back(sink);
  return loads;
}

void INCREMENTAL_ROUTER::hand_over(const CDB_ATOM_OTERM* old_source, const CDB_ATOM_OTERM* new_source,
                                   std::vector<const CDB_ATOM_ITERM*>& joined,
                                   std::vector<const CDB_ATOM_ITERM*>& left) {
  // Each pass of the loop below rebuilds the goal list, because the previous pass moved a subtree
  // away and freed the elements that led to it.
  const int old_entry = m_routing.get_source_index(old_source, is_arith_output(old_source));
  if (old_entry < 0) return;
  const DEV_DEVICE& device = *m_design.device();
  const DYGR_ROUTE_INFO& routes = *device.get_die_info()->get_route_info();
  // Unroutes every load still under the old driver and reports it in `left`.
  auto leave_the_rest = [&] {
    for (const CDB_ATOM_ITERM* sink : routed_loads(old_source)) {
      unroute(sink);
      left.push_back(sink);
    }
  };
  ROUTE_NET net{const_cast<CDB_ATOM_OTERM*>(new_source), -1, false, -1, -1, {}};
  std::string why;
  // A driver on a LAB-level slot reaches only its LAB's pins: nothing to join.
  if (!route_net_source(new_source, device, net, why) || net.source_element < 0) return leave_the_rest();
  NET_STATE state;
  while (!routed_loads(old_source).empty()) {
    // The old tree's elements, each the root of the routes below it.
    std::vector<int> goals, records;
    std::vector<int> stack{old_entry};
    int xl = net.x, yl = net.y, xh = net.x, yh = net.y;
    while (!stack.empty()) {
      const int record = stack.back();
      stack.pop_back();
      for (int c = m_routing.get_record(record).first_child; c >= 0; c = m_routing.get_record(c).next_sibling) {
        if (!m_routing.is_element(c)) continue;
        const unsigned gid = unsigned(m_routing.get_id(c));
        const DYGR_ROUTE_ELEMENT& e = *routes.get_route_element(gid);
        xl = std::min(xl, e.get_end_x()), xh = std::max(xh, e.get_end_x());
        yl = std::min(yl, e.get_end_y()), yh = std::max(yh, e.get_end_y());
        goals.push_back(int(element_index(gid)));
        records.push_back(c);
        stack.push_back(c);
      }
    }
    // Loads remain but no element is under the old entry, so nothing can be joined and they are
    // unrouted.
    if (goals.empty()) return leave_the_rest();
    const ROUTE_PATHFINDER::BOX box = ROUTE_PATHFINDER::box_around({{xl, yl}, {xh, yh}});
    // Reloaded each pass so the tree includes the elements the previous pass added.
    load_net(new_source, net, state);
    int reached = -1, before = -1;
    if (!m_finder->search_goals(net, goals, box, state.tree, reached, before)) return leave_the_rest();
    // `before` is the last new element before the reached goal; -1 means the goal is entered
    // straight from the new driver.
    if (before >= 0 && !m_finder->in_net(before)) m_finder->commit_path(net, before, state.tree);
    add_records(state);
    const int join = records[size_t(std::find(goals.begin(), goals.end(), reached) - goals.begin())];
    // Read before the move, because afterwards the parent is the new driver's record.
    int above = m_routing.get_record(join).parent;
    const CDB_RE_ROUTING::LINK link =
        m_routing.move_record(join, before >= 0 ? state.records[size_t(m_finder->net_position(before))] : state.entry);
    journal([this, join, link] { m_routing.move_record_back(join, link); });
    std::vector<int> leaves;
    m_routing.get_leaves(join, leaves);
    for (int leaf : leaves)
      if (const CDB_ATOM_ITERM* sink = m_routing.get_leaf_iterm(leaf)) joined.push_back(sink);
    // What led from the old driver to the join and carries nothing else goes.
    while (above >= 0 && m_routing.is_element(above) && m_routing.get_record(above).first_child < 0) {
      const int next = m_routing.get_record(above).parent;
      free_record(above);
      above = next;
    }
  }
}

IR_STATUS INCREMENTAL_ROUTER::route_global(const CDB_ATOM_ITERM* sink, std::string& why) {
  // A clock or global load joins the clock path of a load of its net in the
  // same tile that takes it the same way (LAB clock line or tap).
  const CDB_ATOM_OTERM* source = sink->get_source(CDB_TRAVERSE::FLATTEN);
  const DEV_DEVICE& device = *m_design.device();
  const ROUTE_SITE site = route_site_of(sink->get_my_node(), device);
  const bool line = site.kind == ROUTE_SITE::LAB_SLOT && route_is_clock_port(sink->get_port_type());
  for (const CDB_ATOM_ITERM* other : source->fanout(CDB_TRAVERSE::FLATTEN)) {
    if (other == sink || !route_is_global_sink(other)) continue;
    const int leaf = m_routing.get_sink_index(other);
    if (leaf < 0) continue;
    const ROUTE_SITE at = route_site_of(other->get_my_node(), device);
    const bool other_line = at.kind == ROUTE_SITE::LAB_SLOT && route_is_clock_port(other->get_port_type());
    if (at.x != site.x || at.y != site.y || other_line != line) continue;
    // The new leaf goes beside the other load's leaf under the same parent, so no element or
    // occupancy changes; the first matching load is taken.
    m_routing.add_sink(m_routing.get_record(leaf).parent, sink);
    journal([this] { m_routing.drop_newest_record(); });
    return IR_STATUS::ROUTED;
  }
  why = fmt::format("the clock of atom '{}' needs a clock path no load of its net has in that tile",
                    sink->get_my_node()->get_name());
  return IR_STATUS::UNSUPPORTED;
}

IR_STATUS INCREMENTAL_ROUTER::route(const CDB_ATOM_ITERM* sink, const std::vector<DELAY_BUDGET>* budget,
                                    std::string& why, DELAY_BUDGET& achieved) {
  // Reset so every early return reports {0, 0}.
  achieved = {0, 0};
  const CDB_ATOM_OTERM* source = sink->get_source(CDB_TRAVERSE::FLATTEN);
  const DEV_DEVICE& device = *m_design.device();
  // No source, or a sink needing no routing, counts as routed without any edit.
  if (!source || route_needs_no_routing(sink, device)) return IR_STATUS::ROUTED;
  if (route_is_global_sink(sink)) return route_global(sink, why);
  ROUTE_NET net{const_cast<CDB_ATOM_OTERM*>(source), -1, false, -1, -1, {}};
  if (!route_net_source(source, device, net, why)) return IR_STATUS::UNSUPPORTED;
  NET_STATE state;
  load_net(source, net, state);
  ROUTE_SINK target;
  if (!sink_target(sink, target, why)) return IR_STATUS::NO_ROUTE;
  // Tree size before the search, so `truncate` can drop just the shortest path before a detour.
  const size_t size = state.tree.elements.size();
  int end = -1;
  if (!search_path(net, target, state, end)) {
    why = fmt::format("no free path reaches atom '{}'", sink->get_my_node()->get_name());
    return IR_STATUS::NO_ROUTE;
  }
  achieved = path_delays(source, tree_path(state, end), sink);
  if (budget && !budget->empty() && !within(achieved, budget->back())) {
    const DELAY_BUDGET window = budget->back();
    // Only a path that is too fast and not too slow can be helped, since a detour only adds delay.
    // With a window of [300, 800], {250, 600} tries detours, but {250, 900} fails at once.
    const bool too_fast = achieved.lower < window.lower && achieved.upper <= window.upper;
    m_finder->truncate(state.tree, size);
    if (!too_fast || !detour(net, target, state, window, end, achieved)) {
      why = fmt::format("no path to atom '{}' within [{}, {}] ps", sink->get_my_node()->get_name(), window.lower,
                        window.upper);
      return IR_STATUS::NO_ROUTE;
    }
  }
  commit(sink, state, end);
  return IR_STATUS::ROUTED;
}

// Sums the capacity of every wire starting at the tile; a tile the route info does not return
// gives 0.
int INCREMENTAL_ROUTER::get_capacity(int x, int y) const {
  const DYGR_ROUTE_TILE* tile = m_design.device()->get_die_info()->get_route_info()->get_tile(x, y);
  int total = 0;
  for (int k = 0; tile && k < tile->num_wires; ++k) total += m_finder->get_capacity(tile->first_wire + k);
  return total;
}

// Sums the finder's occupancy over the same wires `get_capacity` counts.
int INCREMENTAL_ROUTER::get_occupancy(int x, int y) const {
  const DYGR_ROUTE_TILE* tile = m_design.device()->get_die_info()->get_route_info()->get_tile(x, y);
  int total = 0;
  for (int k = 0; tile && k < tile->num_wires; ++k) total += m_finder->get_occupancy(tile->first_wire + k);
  return total;
}

uint32_t INCREMENTAL_ROUTER::searches() const { return m_finder->searches(); }

// Occupancy as the finder counts it, including searched paths that have not been committed yet.
int INCREMENTAL_ROUTER::get_element_occupancy(unsigned gid) const {
  return m_finder->get_occupancy(int(element_index(gid)));
}

}  // namespace ORVIK
