/*
 * Turns a placed atom netlist into the nets the router works on: for each driver output, the
 * element its routes start from, and for each sink that needs routing, the element or tile its
 * route must end at. route_collect_nets runs a COLLECTOR in two passes. First every input, visited
 * in location order, is classified, and a fabric sink is given a pin of its group, one pin per
 * distinct source. Then each atom's outputs, in atom id order, gather their classified sinks into
 * nets whose source side route_net_source fills. Sites come from route_site_of_gid and are cached
 * for the run; any failure stops it and leaves its reason in the caller's error string.
 */
#include "route/route_netlist.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <tuple>

#include "cdb/cdb_atom_netlist.h"
#include "cdb/cdb_atom_node.h"
#include "dev/dev_device.h"
#include "dev/dygr_lab_layout.h"
#include "dev/dygr_route_layout.h"

namespace {

// Inputs of a LAB atom that take a control pin of its ALE half rather than
// one of the ALE's data pins. An MLAB column's data input and read address
// take its ALE's data pins; its enables (41, 42), write address and write
// enable (173), which the columns of a LAB share, the control pins of both
// halves of its ALE.
bool is_control_input(const CDB_ATOM_NODE* atom, int port) {
  // A register takes its data pins only for DATA_IN and SDATA; every other register input is a
  // control input.
  if (atom->is_ff()) return port != DB_DATA_IN && port != DB_SDATA;
  if (atom->is_lutram()) return port != DB_RAM_DATA_IN && port != DB_READ_ADDRESS;
  // For any other atom kind, only the asynchronous clear counts as control.
  return port == DB_ACLR;
}

std::string atom_text(const CDB_ATOM_NODE* atom) { return fmt::format("atom '{}'", atom->get_name()); }

// The sinks of each atom input in the order pins are handed out: by
// location (LAB slot order), then port order.
std::vector<CDB_ATOM_ITERM*> sorted_inputs(const CDB_ATOM_NODE* atom) {
  std::vector<CDB_ATOM_ITERM*> inputs(atom->iterms().begin(), atom->iterms().end());
  // Sorts by port type, then port index, so an atom's pins are claimed in the same order on every
  // run.
  std::sort(inputs.begin(), inputs.end(), [](const CDB_ATOM_ITERM* a, const CDB_ATOM_ITERM* b) {
    return std::make_pair(int(a->get_port_type()), a->get_port_index()) <
           std::make_pair(int(b->get_port_type()), b->get_port_index());
  });
  return inputs;
}

// Holds the per-run state of route_collect_nets: the site cache, the pins taken per group and the
// sink record of each classified input. run must finish its classify pass before add_nets reads
// m_sinks.
class COLLECTOR {
 public:
  COLLECTOR(const CDB_ATOM_NETLIST& netlist, const DEV_DEVICE& device, std::string& error)
      : m_netlist(netlist), m_device(device), m_error(error) {}

  bool run(std::vector<ROUTE_NET>& nets) {
    std::vector<CDB_ATOM_NODE*> atoms;
    // The flattened traversal makes atoms inside hierarchy take part like top-level ones.
    for (CDB_ATOM_NODE* atom : m_netlist.nodes(CDB_TRAVERSE::FLATTEN)) atoms.push_back(atom);
    // Pins are handed out in location order: LAB slots in slot order.
    std::vector<CDB_ATOM_NODE*> by_location = atoms;
    // Stable, so atoms sharing a location index keep their netlist order and pin numbers stay
    // reproducible.
    std::stable_sort(by_location.begin(), by_location.end(), [](const CDB_ATOM_NODE* a, const CDB_ATOM_NODE* b) {
      return a->get_location_index() < b->get_location_index();
    });
    for (CDB_ATOM_NODE* atom : by_location)
      for (CDB_ATOM_ITERM* iterm : sorted_inputs(atom))
        if (!classify(iterm)) return false;
    // Nets are emitted in atom id order, whatever order the pins were handed out in.
    std::sort(atoms.begin(), atoms.end(),
              [](const CDB_ATOM_NODE* a, const CDB_ATOM_NODE* b) { return a->get_id() < b->get_id(); });
    for (CDB_ATOM_NODE* atom : atoms)
      if (!add_nets(atom, nets)) return false;
    return true;
  }

 private:
  bool fail(std::string text) {
    m_error = std::move(text);
    return false;
  }

  // try_emplace computes each atom's site only once; the returned reference stays valid because
  // std::map never moves its nodes.
  const ROUTE_SITE& site(const CDB_ATOM_NODE* atom) {
    auto [it, inserted] = m_sites.try_emplace(atom);
    if (inserted) it->second = route_site_of(atom, m_device);
    return it->second;
  }

  // A pin of `group` for `source`: the one it already has, else the next free.
  bool pin_for(const std::tuple<int, int, int, int>& group, const CDB_ATOM_OTERM* source, int limit, int& pin) {
    // The group's vector lists its sources in claim order, so a source's pin is its position. For
    // example, with taken = [A, B] and limit 3: B gets pin 1 and nothing changes; C gets pin 2 and
    // is appended; D would get 3, which is not below the limit, so it fails.
    std::vector<const CDB_ATOM_OTERM*>& taken = m_pins[group];
    auto it = std::find(taken.begin(), taken.end(), source);
    // When the source is absent, the position computed here is the vector's size, which is exactly
    // the next free pin.
    pin = static_cast<int>(it - taken.begin());
    if (it != taken.end()) return true;
    if (pin >= limit) return false;
    taken.push_back(source);
    return true;
  }

  bool classify(CDB_ATOM_ITERM* iterm) {
    const CDB_ATOM_OTERM* source = iterm->get_source(CDB_TRAVERSE::FLATTEN);
    // An undriven input, or one that needs no routing, gets no sink record, so add_nets leaves it
    // out of every net.
    if (!source || route_needs_no_routing(iterm, m_device)) return true;
    const CDB_ATOM_NODE* atom = iterm->get_my_node();
    const ROUTE_SITE& s = site(atom);
    if (s.kind == ROUTE_SITE::UNPLACED) return fail(fmt::format("{} is not placed", atom_text(atom)));
    const int port = iterm->get_port_type();
    // The defaults fit a fabric sink in the atom's tile; the target is filled in below.
    ROUTE_SINK sink{iterm, ROUTE_SINK_KIND::FABRIC, -1, s.x, s.y, false};
    if (route_is_global_sink(iterm)) {
      sink.kind = ROUTE_SINK_KIND::GLOBAL;
      // Only a clock port of an atom in a LAB slot uses the LAB clock line; other global sinks
      // take the tile's clock tap.
      sink.lab_clock_line = s.kind == ROUTE_SITE::LAB_SLOT && route_is_clock_port(port);
      m_sinks.emplace(iterm, sink);
      return true;
    }
    // A register on a slot receives its data through the slot itself, so only DATA_IN is accepted
    // here; its clock was handled as a global sink above.
    if (s.kind == ROUTE_SITE::ROUTE_SLOT || s.kind == ROUTE_SITE::LAB_VIMO_SLOT) {
      if (!atom->is_ff() || port != DB_DATA_IN)
        return fail(fmt::format("{}: a register on an in-routing slot takes only its data and clock", atom_text(atom)));
      // A LAB-level slot has no single element; -1 lets the route end at any input line of the
      // tile.
      sink.target = s.kind == ROUTE_SITE::ROUTE_SLOT ? s.element : -1;
    } else {
      ROUTE_PIN_GROUP group;
      if (!route_pin_group(iterm, s, m_device, group))
        return fail(fmt::format("{} sits on an element no route can reach", atom_text(atom)));
      int pin = 0;
      if (!pin_for(group.key, source, group.count, pin))
        return fail(fmt::format("{}: {}", atom_text(atom), route_pin_group_full_text(iterm, s, m_device)));
      // The pin's element is the group's first element plus the pin number.
      sink.target = group.first + pin;
    }
    m_sinks.emplace(iterm, sink);
    return true;
  }

  bool add_nets(const CDB_ATOM_NODE* atom, std::vector<ROUTE_NET>& nets) {
    for (CDB_ATOM_OTERM* oterm : atom->oterms()) {
      // The source fields stay -1 until route_net_source fills them.
      ROUTE_NET net{oterm, -1, false, -1, -1, {}};
      for (CDB_ATOM_ITERM* load : oterm->fanout(CDB_TRAVERSE::FLATTEN)) {
        auto it = m_sinks.find(load);
        // Loads with no record were skipped by classify, or belong to no classified atom.
        if (it != m_sinks.end()) net.sinks.push_back(it->second);
      }
      // A driver whose loads all need no routing produces no net.
      if (net.sinks.empty()) continue;
      // route_net_source writes its own reason into m_error.
      if (!route_net_source(oterm, m_device, net, m_error)) return false;
      // A register on a LAB-level slot has no source element, so every one of its sinks must be a
      // fabric pin in its own tile.
      if (site(atom).kind == ROUTE_SITE::LAB_VIMO_SLOT)
        for (const ROUTE_SINK& sink : net.sinks)
          if (sink.kind != ROUTE_SINK_KIND::FABRIC || sink.x != net.x || sink.y != net.y)
            return fail(fmt::format("{}: a register on a LAB-level slot feeds only the pins of its own LAB",
                                    atom_text(atom)));
      nets.push_back(std::move(net));
    }
    return true;
  }

  const CDB_ATOM_NETLIST& m_netlist;
  const DEV_DEVICE& m_device;
  std::string& m_error;
  // The three maps are keyed by pointer and live only for one run.
  std::map<const CDB_ATOM_NODE*, ROUTE_SITE> m_sites;
  std::map<std::tuple<int, int, int, int>, std::vector<const CDB_ATOM_OTERM*>> m_pins;
  std::map<const CDB_ATOM_ITERM*, ROUTE_SINK> m_sinks;
};

}  // namespace

ROUTE_SITE route_site_of(const CDB_ATOM_NODE* atom, const DEV_DEVICE& device) {
  return route_site_of_gid(atom->get_location_index(), device);
}

ROUTE_SITE route_site_of_gid(unsigned gid, const DEV_DEVICE& device) {
  ROUTE_SITE site;
  // An illegal location leaves the site UNPLACED, with every coordinate at -1.
  if (gid == DEV_ILLEGAL_GLOBAL_ID) return site;
  const DYGR_DIE_INFO* die = device.get_die_info();
  // A location is first looked up as a route element and only then as a place block.
  if (const DYGR_ROUTE_ELEMENT* element = die->get_route_info()->get_route_element(gid)) {
    site.x = element->get_x();
    site.y = element->get_y();
    const DEV_ELEMENT_ENUM kind = element->get_element_enum();
    // Only LEIM_VR, H_VR and V_VR elements that are not bypass-only are slots a register can sit
    // on; any other route element is OTHER.
    const bool slot = !element->get_flavour().m_bypass_only &&
                      (kind == DEV_ELEMENT_LEIM_VR || kind == DEV_ELEMENT_H_VR || kind == DEV_ELEMENT_V_VR);
    site.kind = slot ? ROUTE_SITE::ROUTE_SLOT : ROUTE_SITE::OTHER;
    // The element index is what the router's arrays and ROUTE_SINK::target use, not the gid.
    site.element = static_cast<int>(DYGR_ROUTE_INFO::index_of(gid));
    return site;
  }
  const DYGR_PLACE_BLOCK* block = die->get_place_info()->get_place_block(gid);
  // A location that is neither a route element nor a place block stays UNPLACED.
  if (!block) return site;
  site.x = block->get_x();
  site.y = block->get_y();
  site.z = block->get_z();
  if (const DYGR_LAB_SUBLOCATION* sub = die->get_place_info()->get_lab_sublocation(gid)) {
    site.ale = sub->index;
    site.half = sub->half;
    // A carry-type VIMO sublocation has no routable pins (OTHER); any other VIMO sublocation
    // becomes a LAB-level slot.
    site.kind = !sub->is_vimo                          ? ROUTE_SITE::LAB_SLOT
                : sub->vimo_type == DYGR_LAB_VIMO_CARRY ? ROUTE_SITE::OTHER
                                                        : ROUTE_SITE::LAB_VIMO_SLOT;
    return site;
  }
  site.kind = block->get_element_enum() == DEV_ELEMENT_IO_PAD ? ROUTE_SITE::IO_PAD : ROUTE_SITE::BLOCK;
  return site;
}

bool route_pin_group(const CDB_ATOM_ITERM* sink, const ROUTE_SITE& s, const DEV_DEVICE& device,
                     ROUTE_PIN_GROUP& group) {
  // A site without coordinates, or a tile the route info lacks, has no pins.
  const DYGR_ROUTE_TILE* t = s.x >= 0 ? device.get_die_info()->get_route_info()->get_tile(s.x, s.y) : nullptr;
  if (!t) return false;
  const DEV_FAMILY_ENUM family = device.get_family();
  switch (s.kind) {
    case ROUTE_SITE::LAB_SLOT:
      // The fourth key value encodes the group kind: 0 for an ALE's data pins, 1 or 2 for half 0
      // or 1's control pins, and 3 for an MLAB column's control inputs. Those use the control pins
      // of both halves, so their count doubles.
      if (sink->get_my_node()->is_lutram() && is_control_input(sink->get_my_node(), sink->get_port_type())) {
        group = {{s.x, s.y, s.ale, 3}, t->first_pin + dygr_lab_control_pin(family, s.ale, 0, 0),
                 2 * DYGR_CONTROL_PINS_PER_HALF};
      } else if (is_control_input(sink->get_my_node(), sink->get_port_type())) {
        // For example, a control input in ALE 2, half 1 gets key (x, y, 2, 2) and
        // DYGR_CONTROL_PINS_PER_HALF pins starting at that half's first control pin.
        group = {{s.x, s.y, s.ale, 1 + s.half}, t->first_pin + dygr_lab_control_pin(family, s.ale, s.half, 0),
                 DYGR_CONTROL_PINS_PER_HALF};
      } else {
        // Data pins are the ALE's pins less the control pins of both halves.
        group = {{s.x, s.y, s.ale, 0}, t->first_pin + dygr_lab_data_pin(family, s.ale, 0),
                 dygr_lab_pins_per_ale(family) - 2 * DYGR_CONTROL_PINS_PER_HALF};
      }
      return true;
    // A pad has exactly one pin, keyed by its slot z.
    case ROUTE_SITE::IO_PAD: group = {{s.x, s.y, -1, s.z}, t->first_pin + s.z, 1}; return true;
    case ROUTE_SITE::BLOCK: group = {{s.x, s.y, -1, -1}, t->first_pin, DYGR_BLOCK_PORTS}; return true;
    // ROUTE_SLOT, LAB_VIMO_SLOT, OTHER and UNPLACED sites have no pin group.
    default: return false;
  }
}

std::string route_pin_group_full_text(const CDB_ATOM_ITERM* sink, const ROUTE_SITE& s, const DEV_DEVICE& device) {
  ROUTE_PIN_GROUP group;
  // The result is not checked; the wording depends only on the site kind and the group key.
  route_pin_group(sink, s, device, group);
  switch (s.kind) {
    case ROUTE_SITE::LAB_SLOT:
      // Key value 3 marks the shared MLAB control group; values 1 and 2 mark a single half's
      // control group.
      if (std::get<3>(group.key) == 3)
        return fmt::format("the control inputs of the MLAB column in ALE {} of the LAB at ({}, {}) need more than {} pins",
                           s.ale, s.x, s.y, group.count);
      if (std::get<3>(group.key) > 0)
        return fmt::format("the control inputs of ALE {} half {} of the LAB at ({}, {}) need more than {} pins", s.ale,
                           s.half, s.x, s.y, group.count);
      return fmt::format("ALE {} of the LAB at ({}, {}) needs more than {} input pins", s.ale, s.x, s.y, group.count);
    case ROUTE_SITE::IO_PAD: return "an I/O pad takes one input signal";
    default: return fmt::format("the block at ({}, {}) needs more than {} input pins", s.x, s.y, group.count);
  }
}

namespace {

// The output's place among the atom's outputs that carry a routed net.
int routed_output_index(const CDB_ATOM_OTERM* oterm, const DEV_DEVICE& device) {
  // Counts the outputs before this one that have at least one load still needing routing. For
  // example, with outputs o0 (carry loads only), o1 (routed) and o2, o2 gets index 1.
  int index = 0;
  for (const CDB_ATOM_OTERM* other : oterm->get_my_node()->oterms()) {
    if (other == oterm) return index;
    for (const CDB_ATOM_ITERM* load : other->fanout(CDB_TRAVERSE::FLATTEN))
      if (load->get_source(CDB_TRAVERSE::FLATTEN) && !route_needs_no_routing(load, device)) {
        ++index;
        break;
      }
  }
  return index;
}

}  // namespace

bool route_net_source(const CDB_ATOM_OTERM* oterm, const DEV_DEVICE& device, ROUTE_NET& net, std::string& error) {
  const CDB_ATOM_NODE* atom = oterm->get_my_node();
  // Computed directly, without the COLLECTOR's cache, so this works on its own.
  const ROUTE_SITE s = route_site_of(atom, device);
  auto fail = [&](const std::string& text) {
    error = text;
    return false;
  };
  if (s.kind == ROUTE_SITE::UNPLACED) return fail(fmt::format("{} is not placed", atom_text(atom)));
  net.x = s.x;
  net.y = s.y;
  net.source_element = -1;
  net.source_on_slot = false;
  // The tile is looked up only for sites with coordinates.
  const DYGR_ROUTE_TILE* t = s.x >= 0 ? device.get_die_info()->get_route_info()->get_tile(s.x, s.y) : nullptr;
  const int output = routed_output_index(oterm, device);
  switch (s.kind) {
    case ROUTE_SITE::LAB_SLOT:
      // The LAB slot z decides both how many outputs it has and which tile output each one maps
      // to.
      if (output >= dygr_lab_slot_outputs(s.z))
        return fail(fmt::format("{} drives more nets than its LAB site has outputs", atom_text(atom)));
      net.source_element = t->first_output + dygr_lab_output_index(s.z, output);
      return true;
    case ROUTE_SITE::IO_PAD:
      if (output > 0) return fail(fmt::format("{} drives more nets than an I/O pad has outputs", atom_text(atom)));
      net.source_element = t->first_output + s.z;
      return true;
    case ROUTE_SITE::BLOCK:
      if (output >= t->num_outputs)
        return fail(fmt::format("{} drives more nets than its block has outputs", atom_text(atom)));
      net.source_element = t->first_output + output;
      return true;
    case ROUTE_SITE::ROUTE_SLOT:
      net.source_element = s.element;
      net.source_on_slot = true;
      return true;
    // A register on a LAB-level slot keeps source_element -1: it reaches its own LAB's pins
    // without a source element.
    case ROUTE_SITE::LAB_VIMO_SLOT: net.source_on_slot = true; return true;
    default: return fail(fmt::format("{} sits on an element no route can leave", atom_text(atom)));
  }
}

bool route_sink_less(const CDB_ATOM_ITERM* a, const CDB_ATOM_ITERM* b) {
  // Orders sinks by atom id, then port type, then port index.
  return std::make_tuple(a->get_my_node()->get_id(), int(a->get_port_type()), a->get_port_index()) <
         std::make_tuple(b->get_my_node()->get_id(), int(b->get_port_type()), b->get_port_index());
}

bool route_is_clock_port(int port) { return port == DB_CLOCK || port == DB_CLK0 || port == DB_CLK1; }

bool route_is_global_sink(const CDB_ATOM_ITERM* sink) {
  return route_is_clock_port(sink->get_port_type()) || sink->is_global();
}

bool route_needs_no_routing(const CDB_ATOM_ITERM* sink, const DEV_DEVICE& device) {
  const int port = sink->get_port_type();
  // Dedicated paths, carry and share inputs always bypass the routing fabric.
  if (sink->uses_dedicated_path() || port == DB_CARRY_IN || port == DB_SHARE_IN) return true;
  const CDB_ATOM_OTERM* source = sink->get_source(CDB_TRAVERSE::FLATTEN);
  // Undriven inputs and global sinks are not resolved here; classify handles both.
  if (!source || route_is_global_sink(sink)) return false;
  const CDB_ATOM_NODE* atom = sink->get_my_node();
  // Only a data input (a register's DATA_IN or SDATA, or a non-control input of another atom) can
  // be fed inside its half-ALE.
  if (atom->is_ff() ? port != DB_DATA_IN && port != DB_SDATA : is_control_input(atom, port)) return false;
  const ROUTE_SITE to = route_site_of(atom, device);
  const ROUTE_SITE from = route_site_of(source->get_my_node(), device);
  // The driver and the sink must share the LAB, the ALE and the half.
  return to.kind == ROUTE_SITE::LAB_SLOT && from.kind == ROUTE_SITE::LAB_SLOT && to.x == from.x && to.y == from.y &&
         to.ale == from.ale && to.half == from.half;
}

bool route_collect_nets(const CDB_ATOM_NETLIST& netlist, const DEV_DEVICE& device, std::vector<ROUTE_NET>& nets,
                        std::string& error) {
  // On failure, nets keeps the nets added before the failing atom.
  nets.clear();
  return COLLECTOR(netlist, device, error).run(nets);
}
