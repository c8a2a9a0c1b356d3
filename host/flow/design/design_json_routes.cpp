/*
 * Reads and writes each output's routing tree in the design JSON, and the row-clock delay settings
 * that belong to the same routing. On reading, design_read_routes runs a ROUTE_READER over every
 * entry. It first refuses entries whose driver is unplaced, then collects the routable nets with
 * route_collect_nets and parses each entry's branches into the ROUTE_TREE of its net. After all
 * entries are read, it requires every routable sink to have a route and counts element use against
 * capacity across all trees; only then are the trees built into a database and installed. Writing
 * splits each installed tree back into depth-first branches, in the same shape read_tree accepts.
 */
#include "design/design_json_routes.h"

#include <fmt/format.h>

#include <set>

#include "cdb/cdb_atom_netlist.h"
#include "design/design_json_members.h"
#include "design/design_json_util.h"
#include "design/host_design.h"
#include "dev/clk_block_db.h"
#include "dev/dev_device.h"
#include "lchip/lchip_vimo_manager.h"
#include "redb/cdb_re_routing.h"
#include "route/route_install.h"
#include "route/route_netlist.h"

using JSON = nlohmann::json;

namespace {

// Formats an input terminal as 'atom'.port, using the WYSIWYG port name, for error messages.
std::string sink_text(const CDB_ATOM_ITERM* iterm) {
  return fmt::format("'{}'.{}", iterm->get_my_node()->get_name(), iterm->get_wysiwyg_port_name());
}

class ROUTE_READER {
 public:
  // m_input_places is held by reference, so the map must outlive the reader; design_read_routes
  // uses the reader only as a temporary.
  ROUTE_READER(HOST_DESIGN& design, const std::map<const CDB_ATOM_ITERM*, std::string>& input_places)
      : m_design(design),
        m_routes(*design.device()->get_die_info()->get_route_info()),
        m_input_places(input_places) {
    // Atoms are indexed by name over the flattened netlist, so sink references can name atoms
    // inside child netlists. When two atoms share a name, the one met later in the traversal wins.
    for (CDB_ATOM_NODE* atom : design.netlist()->nodes(CDB_TRAVERSE::FLATTEN)) m_atoms[atom->get_name()] = atom;
  }

  // Needs a non-empty list, because a net collection error is reported at the first entry's place;
  // design_read_routes never calls this with an empty list.
  void read(const std::vector<DESIGN_ROUTE_ENTRY>& entries) {
    for (const DESIGN_ROUTE_ENTRY& entry : entries) {
      const CDB_ATOM_NODE* driver = entry.oterm->get_my_node();
      // Runs before any net is collected, so an unplaced driver is reported at its own route entry
      // rather than as a collection error.
      if (driver->get_location_index() == DEV_ILLEGAL_GLOBAL_ID)
        design_fail(entry.place, fmt::format("'{}' is not placed, so its output has no route", driver->get_name()));
    }
    std::string error;
    if (!route_collect_nets(*m_design.netlist(), *m_design.device(), m_nets, error))
      design_fail(entries.front().place, error);
    // Maps each net's source output to its index, so that trees[i] lines up with m_nets[i]. An
    // output that drives no collected net has nothing to route and fails at the next check.
    std::map<const CDB_ATOM_OTERM*, size_t> net_of;
    for (size_t i = 0; i < m_nets.size(); ++i) net_of[m_nets[i].source] = i;
    // One tree per collected net. A net with no entry keeps an empty tree, and its sinks then fail
    // the routed check below.
    std::vector<ROUTE_TREE> trees(m_nets.size());
    for (const DESIGN_ROUTE_ENTRY& entry : entries) {
      auto net = net_of.find(entry.oterm);
      if (net == net_of.end()) design_fail(entry.place, "the output has no load that takes a route");
      read_tree(m_nets[net->second], *entry.route, entry.place, trees[net->second]);
    }
    // Runs only after every tree is read, because m_routed is filled by read_sink across all
    // entries. Every net is checked, including nets that no entry named. Occupancy accumulates
    // from net to net, so an element is refused once the sum over all trees exceeds its capacity.
    for (size_t i = 0; i < m_nets.size(); ++i) {
      for (const ROUTE_SINK& sink : m_nets[i].sinks)
        if (!m_routed.count(sink.iterm))
          design_fail(input_place(sink.iterm), fmt::format("{} has no route in a routed design", sink_text(sink.iterm)));
      check_capacity(trees[i]);
    }
    // Reached only when every check has passed, since each design_fail throws DESIGN_FILE_ERROR.
    route_set_routing(m_design, route_build_database(m_design, trees));
  }

 private:
  // An input with no recorded place is reported at "atoms".
  std::string input_place(const CDB_ATOM_ITERM* iterm) const {
    auto it = m_input_places.find(iterm);
    return it == m_input_places.end() ? std::string("atoms") : it->second;
  }

  std::string element_text(unsigned gid) const { return m_routes.get_route_element(gid)->get_location_name(); }

  // Where the net's routes may start: the driver's output, the fanout of the
  // slot a driving register sits on, or a pin of its own LAB for a register
  // on a LAB-level slot.
  bool starts_net(const ROUTE_NET& net, unsigned gid) const {
    // index_of turns the gid into the element index that the ROUTE_NET fields use. A source that
    // is not on a slot must be the first element itself. A slot source with a known element may
    // start at anything that element feeds. A slot source without one may start at any TLP element
    // at the net's x, y.
    const int index = static_cast<int>(DYGR_ROUTE_INFO::index_of(gid));
    if (!net.source_on_slot) return index == net.source_element;
    if (net.source_element >= 0) return m_routes.feeds(DYGR_ROUTE_INFO::gid_of_index(size_t(net.source_element)), gid);
    const DYGR_ROUTE_ELEMENT* e = m_routes.get_route_element(gid);
    return e->get_element_enum() == DEV_ELEMENT_TLP && e->get_x() == net.x && e->get_y() == net.y;
  }

  // The element the sink's route must end at, as text for errors; empty when `gid` is one.
  std::string expected_end(const ROUTE_SINK& sink, unsigned gid) const {
    // Fabric sinks with a fixed target accept that pin or, per the note below, any pin of its
    // group. Fabric sinks without a target accept any input line of their tile. For example, with
    // first_line 40 and num_lines 20, indices 40 to 59 pass. Other sinks are clock sinks: a LAB
    // clock-line sink accepts either of the tile's two clock lines, and any other clock sink
    // accepts only the tile's clock tap.
    const DYGR_ROUTE_TILE& tile = *m_routes.get_tile(sink.x, sink.y);
    const int index = static_cast<int>(DYGR_ROUTE_INFO::index_of(gid));
    auto name = [&](int i) { return element_text(DYGR_ROUTE_INFO::gid_of_index(size_t(i))); };
    if (sink.kind == ROUTE_SINK_KIND::FABRIC) {
      if (sink.target >= 0) {
        if (index == sink.target) return "";
        // The pins of a group are handed out in netlist order by a full route;
        // an incremental reroute takes the pin its net reaches or a free one,
        // so after post-route edits any pin of the sink's group is right (the
        // capacity check still keeps one net per pin).
        ROUTE_PIN_GROUP group;
        const DEV_DEVICE& device = *m_design.device();
        // When route_pin_group fails, the sink falls through to the error that names its target
        // pin.
        if (route_pin_group(sink.iterm, route_site_of(sink.iterm->get_my_node(), device), device, group) &&
            index >= group.first && index < group.first + group.count)
          return "";
        return fmt::format("its pin '{}'", name(sink.target));
      }
      return index >= tile.first_line && index < tile.first_line + tile.num_lines
                 ? ""
                 : fmt::format("an input line of the LAB at ({}, {})", sink.x, sink.y);
    }
    if (sink.lab_clock_line)
      return index == tile.first_clock_line || index == tile.first_clock_line + 1
                 ? ""
                 : fmt::format("a clock line of the LAB at ({}, {})", sink.x, sink.y);
    return index == tile.clock_tap ? "" : fmt::format("its clock tap '{}'", name(tile.clock_tap));
  }

  // Resolves [atom, port] or [atom, port, index], with the index 0 when omitted, to one of this
  // net's routable sinks. The returned reference points into net.sinks. The m_routed insert spans
  // all trees, so a sink listed in two branches or two entries is refused at its second listing.
  const ROUTE_SINK& read_sink(const ROUTE_NET& net, const JSON& ref, const std::string& place) {
    if (!ref.is_array() || ref.size() < 2 || ref.size() > 3) design_fail(place, "expected [atom, port] or [atom, port, index]");
    const std::string& name = design_string(ref[0], design_place(place, std::size_t{0}));
    auto atom = m_atoms.find(name);
    if (atom == m_atoms.end()) design_fail(place, fmt::format("no atom '{}'", name));
    // Ports range from 0 to one below DB_INPUT_PORT_TYPE_NONE; indices range from 0 to UINT16_MAX.
    const int port = static_cast<int>(design_int(ref[1], design_place(place, std::size_t{1}), 0, DB_INPUT_PORT_TYPE_NONE - 1));
    const auto index = static_cast<unsigned>(ref.size() == 3 ? design_int(ref[2], design_place(place, std::size_t{2}), 0, UINT16_MAX) : 0);
    const CDB_ATOM_ITERM* iterm = atom->second->get_input_term_by_type(port, index);
    if (!iterm) design_fail(place, fmt::format("atom '{}' has no input {}[{}]", name, port, index));
    // Compares the flattened source, so a load reached through hierarchy boundaries still counts
    // as a load of this output.
    if (iterm->get_source(CDB_TRAVERSE::FLATTEN) != net.source)
      design_fail(place, fmt::format("{} is not a load of this output", sink_text(iterm)));
    for (const ROUTE_SINK& sink : net.sinks)
      if (sink.iterm == iterm) {
        if (!m_routed.insert(iterm).second) design_fail(place, fmt::format("{} is routed twice", sink_text(iterm)));
        return sink;
      }
    // A load of the net that is not among its sinks takes no routing elements.
    design_fail(place, fmt::format("{} needs no route (a dedicated connection)", sink_text(iterm)));
  }

  // Each branch may give "from", a gid already on this route, then a "path" of gids each fed by
  // the one before, then "sinks" hanging below the last element reached. tree.gids and
  // tree.parents are parallel, and a parent is an index into gids or -1 for a root. position is
  // local to this tree, so the same gid can appear in other nets' trees; only capacity limits
  // that.
  void read_tree(const ROUTE_NET& net, const JSON& route, const std::string& place, ROUTE_TREE& tree) {
    design_array(route, place);
    tree.source = net.source;
    std::map<unsigned, int> position;
    for (std::size_t b = 0; b < route.size(); ++b) {
      const std::string branch_place = design_place(place, b);
      const JSON& branch = design_object(route[b], DESIGN_MEMBERS::ROUTE_BRANCH, branch_place);
      // Without "from", the branch's path starts a new root and must begin where the net may
      // start.
      int parent = -1;
      if (const JSON* from = design_find(branch, "from")) {
        // Gids are written as negative ints from INT32_MIN to -2. The cast back to unsigned
        // restores the value that route_json wrote with static_cast<int>.
        const auto gid = static_cast<unsigned>(design_int(*from, design_place(branch_place, "from"), INT32_MIN, -2));
        auto it = position.find(gid);
        if (it == position.end())
          design_fail(design_place(branch_place, "from"), fmt::format("element {} is not on the route before", static_cast<int>(gid)));
        parent = it->second;
      }
      if (const JSON* path = design_find(branch, "path")) {
        const std::string path_place = design_place(branch_place, "path");
        design_array(*path, path_place);
        for (std::size_t k = 0; k < path->size(); ++k) {
          const std::string element_place = design_place(path_place, k);
          const auto gid = static_cast<unsigned>(design_int((*path)[k], element_place, INT32_MIN, -2));
          if (!m_routes.get_route_element(gid))
            design_fail(element_place, fmt::format("no routing element has gid {}", static_cast<int>(gid)));
          if (position.count(gid))
            design_fail(element_place, fmt::format("element '{}' is on the route twice", element_text(gid)));
          if (parent < 0 && !starts_net(net, gid))
            design_fail(element_place, fmt::format("the route of '{}' cannot start at '{}'",
                                                   net.source->get_my_node()->get_name(), element_text(gid)));
          if (parent >= 0 && !m_routes.feeds(tree.gids[size_t(parent)], gid))
            design_fail(element_place, fmt::format("element '{}' does not feed '{}'",
                                                   element_text(tree.gids[size_t(parent)]), element_text(gid)));
          // The index is recorded before the push, so it equals the new element's slot. Parent
          // then moves to that slot so the next element chains below it. For example, path [a, b]
          // with no "from" gives a index 0 with parent -1, and b index 1 with parent 0.
          position[gid] = static_cast<int>(tree.gids.size());
          tree.gids.push_back(gid);
          tree.parents.push_back(parent);
          // Overwritten each time the gid is listed, so capacity errors name the last listing
          // across all entries.
          m_places[gid] = element_place;
          parent = position[gid];
        }
      }
      if (const JSON* sinks = design_find(branch, "sinks")) {
        const std::string sinks_place = design_place(branch_place, "sinks");
        design_array(*sinks, sinks_place);
        // A branch with "from" but no "path" hangs its sinks below the "from" element; with
        // neither, there is no element to hang them on.
        if (parent < 0 && !sinks->empty()) design_fail(sinks_place, "sinks need an element to hang below");
        for (std::size_t s = 0; s < sinks->size(); ++s) {
          const std::string sink_place = design_place(sinks_place, s);
          const ROUTE_SINK& sink = read_sink(net, (*sinks)[s], sink_place);
          // parent here is the branch's last element, so that element is the one the sink's route
          // ends at.
          const std::string wanted = expected_end(sink, tree.gids[size_t(parent)]);
          if (!wanted.empty())
            design_fail(sink_place, fmt::format("the route of {} ends at '{}', not at {}", sink_text(sink.iterm),
                                                element_text(tree.gids[size_t(parent)]), wanted));
          tree.sinks.emplace_back(sink.iterm, parent);
        }
      }
    }
  }

  // Each tree counts an element at most once, since read_tree refuses duplicates within a tree.
  // The counts persist across calls, so they sum the nets on each element.
  void check_capacity(const ROUTE_TREE& tree) {
    for (unsigned gid : tree.gids) {
      const int used = ++m_occupancy[gid];
      if (used > m_routes.get_capacity(gid))
        design_fail(m_places[gid], fmt::format("element '{}' carries {} nets, more than it can", element_text(gid), used));
    }
  }

  HOST_DESIGN& m_design;
  const DYGR_ROUTE_INFO& m_routes;
  const std::map<const CDB_ATOM_ITERM*, std::string>& m_input_places;
  std::map<std::string, CDB_ATOM_NODE*> m_atoms;
  std::vector<ROUTE_NET> m_nets;
  std::set<const CDB_ATOM_ITERM*> m_routed;
  // Number of nets counted so far on each element, over the trees already checked.
  std::map<unsigned, int> m_occupancy;
  std::map<unsigned, std::string> m_places;  // where each element was last listed
};

// The inverse of read_sink's reference: the index is omitted when it is 0, which read_sink takes
// as the default.
JSON sink_ref(const CDB_ATOM_ITERM* iterm) {
  JSON ref = JSON::array({iterm->get_my_node()->get_name(), static_cast<int>(iterm->get_port_type())});
  if (iterm->get_port_index() != 0) ref.push_back(iterm->get_port_index());
  return ref;
}

// Branches in depth-first order: each follows single children as far as it
// can and ends where the tree forks or a sink hangs.
JSON route_json(const ROUTE_TREE& tree) {
  // Builds child lists from the parent links, in index order, and groups the sinks by the element
  // they hang below.
  std::vector<std::vector<int>> children(tree.gids.size());
  std::vector<int> roots;
  for (size_t k = 0; k < tree.gids.size(); ++k)
    (tree.parents[k] < 0 ? roots : children[size_t(tree.parents[k])]).push_back(static_cast<int>(k));
  std::vector<std::vector<const CDB_ATOM_ITERM*>> sinks(tree.gids.size());
  for (const auto& [iterm, node] : tree.sinks) sinks[size_t(node)].push_back(iterm);
  JSON route = JSON::array();
  // Each branch follows single children from node until it reaches an element with sinks or a
  // fork. Then each child of that last element starts its own branch with "from" set to it. For
  // example, a→b→c with a sink at c and children d, e of c gives [a, b, c] with the sink, then
  // {from c, [d]} and {from c, [e]}. Depth-first order means every "from" names an element already
  // written, as read_tree requires.
  auto emit = [&](auto& self, int from, int node) -> void {
    JSON branch;
    if (from >= 0) branch["from"] = static_cast<int>(tree.gids[size_t(from)]);
    JSON path = JSON::array({static_cast<int>(tree.gids[size_t(node)])});
    while (sinks[size_t(node)].empty() && children[size_t(node)].size() == 1) {
      node = children[size_t(node)].front();
      path.push_back(static_cast<int>(tree.gids[size_t(node)]));
    }
    branch["path"] = std::move(path);
    if (!sinks[size_t(node)].empty()) {
      JSON refs = JSON::array();
      for (const CDB_ATOM_ITERM* iterm : sinks[size_t(node)]) refs.push_back(sink_ref(iterm));
      branch["sinks"] = std::move(refs);
    }
    route.push_back(std::move(branch));
    for (int child : children[size_t(node)]) self(self, node, child);
  };
  for (int root : roots) emit(emit, -1, root);
  return route;
}

}  // namespace

// An empty list leaves the design's routing untouched and never reaches read, which needs at least
// one entry.
void design_read_routes(HOST_DESIGN& design, const std::vector<DESIGN_ROUTE_ENTRY>& routes,
                        const std::map<const CDB_ATOM_ITERM*, std::string>& input_places) {
  if (!routes.empty()) ROUTE_READER(design, input_places).read(routes);
}

// Keyed by source output so that write_atom can attach each tree to its output. The map is empty
// when the design has no routing.
std::map<const CDB_ATOM_OTERM*, JSON> design_write_routes(const HOST_DESIGN& design) {
  std::map<const CDB_ATOM_OTERM*, JSON> routes;
  if (const CDB_RE_ROUTING* routing = design.routing())
    for (const ROUTE_TREE& tree : route_trees_of(*routing)) routes[tree.source] = route_json(tree);
  return routes;
}

// The design must already have a routing, so routes are read before this member.
void design_read_rowclock_delays(HOST_DESIGN& design, const JSON& delays, const std::string& place) {
  design_array(delays, place);
  CDB_RE_ROUTING* routing = design.routing();
  if (!routing) design_fail(place, "row-clock delays belong to a routed design");
  const int max_setting = lchip_max_rowclock_setting(*design.device());
  for (std::size_t i = 0; i < delays.size(); ++i) {
    const std::string entry_place = design_place(place, i);
    const JSON& entry = delays[i];
    if (!entry.is_array() || entry.size() != 2) design_fail(entry_place, "expected [row clock gid, setting]");
    const int gid = static_cast<int>(design_int(entry[0], design_place(entry_place, std::size_t{0}), INT32_MIN, -2));
    const int setting = static_cast<int>(design_int(entry[1], design_place(entry_place, std::size_t{1}), 1, max_setting));
    // A negative region means the gid is not a row clock.
    if (CLK::get_row_clock_region(design.device(), unsigned(gid)) < 0)
      design_fail(design_place(entry_place, std::size_t{0}), fmt::format("gid {} is not a row clock", gid));
    // Every accepted setting is at least 1, so a non-zero stored value means this row clock is
    // already set.
    if (routing->get_rowclock_setting(gid))
      design_fail(entry_place, fmt::format("row clock {} is given twice", gid));
    routing->set_rowclock_setting(gid, setting);
  }
}

// Null when there is no routing or no setting, so the writer omits the member.
JSON design_write_rowclock_delays(const HOST_DESIGN& design) {
  const CDB_RE_ROUTING* routing = design.routing();
  if (!routing || routing->get_rowclock_settings().empty()) return nullptr;
  JSON delays = JSON::array();
  for (const auto& [gid, setting] : routing->get_rowclock_settings()) delays.push_back(JSON::array({gid, setting}));
  return delays;
}
