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

// Where an atom sits, as far as routing is concerned.
struct SITE {
  enum KIND { UNPLACED, LAB_SLOT, IO_PAD, BLOCK, ROUTE_SLOT, LAB_VIMO_SLOT, OTHER } kind = UNPLACED;
  int x = -1, y = -1;
  int z = -1;          // LAB slot or pad
  int ale = -1, half = -1;
  int element = -1;    // ROUTE_SLOT: the slot's element index
};

SITE site_of(const CDB_ATOM_NODE* atom, const DEV_DEVICE& device) {
  SITE site;
  const unsigned gid = atom->get_location_index();
  if (gid == DEV_ILLEGAL_GLOBAL_ID) return site;
  const DYGR_DIE_INFO* die = device.get_die_info();
  if (const DYGR_ROUTE_ELEMENT* element = die->get_route_info()->get_route_element(gid)) {
    site.x = element->get_x();
    site.y = element->get_y();
    const DEV_ELEMENT_ENUM kind = element->get_element_enum();
    const bool slot = !element->get_flavour().m_bypass_only &&
                      (kind == DEV_ELEMENT_LEIM_VR || kind == DEV_ELEMENT_H_VR || kind == DEV_ELEMENT_V_VR);
    site.kind = slot ? SITE::ROUTE_SLOT : SITE::OTHER;
    site.element = static_cast<int>(DYGR_ROUTE_INFO::index_of(gid));
    return site;
  }
  const DYGR_PLACE_BLOCK* block = die->get_place_info()->get_place_block(gid);
  if (!block) return site;
  site.x = block->get_x();
  site.y = block->get_y();
  site.z = block->get_z();
  if (const DYGR_LAB_SUBLOCATION* sub = die->get_place_info()->get_lab_sublocation(gid)) {
    site.ale = sub->index;
    site.half = sub->half;
    site.kind = !sub->is_vimo                          ? SITE::LAB_SLOT
                : sub->vimo_type == DYGR_LAB_VIMO_CARRY ? SITE::OTHER
                                                        : SITE::LAB_VIMO_SLOT;
    return site;
  }
  site.kind = block->get_element_enum() == DEV_ELEMENT_IO_PAD ? SITE::IO_PAD : SITE::BLOCK;
  return site;
}

// A LUT-RAM's clear is port 6, its enable port 42.
constexpr int LUTRAM_ENABLE_PORT = 42;

// Inputs of a LAB atom that take a control pin of its ALE half rather than
// one of the ALE's data pins.
bool is_control_input(const CDB_ATOM_NODE* atom, int port) {
  if (atom->is_ff()) return port != DB_DATA_IN && port != DB_SDATA;
  return port == DB_ACLR || port == LUTRAM_ENABLE_PORT;
}

std::string atom_text(const CDB_ATOM_NODE* atom) { return fmt::format("atom '{}'", atom->get_name()); }

// The sinks of each atom input in the order pins are handed out: by
// location (LAB slot order), then port order.
std::vector<CDB_ATOM_ITERM*> sorted_inputs(const CDB_ATOM_NODE* atom) {
  std::vector<CDB_ATOM_ITERM*> inputs(atom->iterms().begin(), atom->iterms().end());
  std::sort(inputs.begin(), inputs.end(), [](const CDB_ATOM_ITERM* a, const CDB_ATOM_ITERM* b) {
    return std::make_pair(int(a->get_port_type()), a->get_port_index()) <
           std::make_pair(int(b->get_port_type()), b->get_port_index());
  });
  return inputs;
}

class COLLECTOR {
 public:
  COLLECTOR(const CDB_ATOM_NETLIST& netlist, const DEV_DEVICE& device, std::string& error)
      : m_netlist(netlist), m_device(device), m_routes(*device.get_die_info()->get_route_info()), m_error(error) {}

  bool run(std::vector<ROUTE_NET>& nets) {
    std::vector<CDB_ATOM_NODE*> atoms;
    for (CDB_ATOM_NODE* atom : m_netlist.nodes(CDB_TRAVERSE::FLATTEN)) atoms.push_back(atom);
    // Pins are handed out in location order: LAB slots in slot order.
    std::vector<CDB_ATOM_NODE*> by_location = atoms;
    std::stable_sort(by_location.begin(), by_location.end(), [](const CDB_ATOM_NODE* a, const CDB_ATOM_NODE* b) {
      return a->get_location_index() < b->get_location_index();
    });
    for (CDB_ATOM_NODE* atom : by_location)
      for (CDB_ATOM_ITERM* iterm : sorted_inputs(atom))
        if (!classify(iterm)) return false;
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

  const SITE& site(const CDB_ATOM_NODE* atom) {
    auto [it, inserted] = m_sites.try_emplace(atom);
    if (inserted) it->second = site_of(atom, m_device);
    return it->second;
  }

  const DYGR_ROUTE_TILE& tile(const SITE& s) const { return *m_routes.get_tile(s.x, s.y); }

  // A pin of `group` for `source`: the one it already has, else the next free.
  bool pin_for(const std::tuple<int, int, int, int>& group, const CDB_ATOM_OTERM* source, int limit, int& pin) {
    std::vector<const CDB_ATOM_OTERM*>& taken = m_pins[group];
    auto it = std::find(taken.begin(), taken.end(), source);
    pin = static_cast<int>(it - taken.begin());
    if (it != taken.end()) return true;
    if (pin >= limit) return false;
    taken.push_back(source);
    return true;
  }

  bool classify(CDB_ATOM_ITERM* iterm) {
    const CDB_ATOM_OTERM* source = iterm->get_source(CDB_TRAVERSE::FLATTEN);
    if (!source || route_needs_no_routing(iterm, m_device)) return true;
    const CDB_ATOM_NODE* atom = iterm->get_my_node();
    const SITE& s = site(atom);
    if (s.kind == SITE::UNPLACED) return fail(fmt::format("{} is not placed", atom_text(atom)));
    const int port = iterm->get_port_type();
    ROUTE_SINK sink{iterm, ROUTE_SINK_KIND::FABRIC, -1, s.x, s.y, false};
    if (route_is_global_sink(iterm)) {
      sink.kind = ROUTE_SINK_KIND::GLOBAL;
      sink.lab_clock_line = s.kind == SITE::LAB_SLOT && route_is_clock_port(port);
      m_sinks.emplace(iterm, sink);
      return true;
    }
    const DYGR_ROUTE_TILE* t = s.x >= 0 ? &tile(s) : nullptr;
    const DEV_FAMILY_ENUM family = m_device.get_family();
    int pin = 0;
    switch (s.kind) {
      case SITE::LAB_SLOT:
        if (is_control_input(atom, port)) {
          if (!pin_for({s.x, s.y, s.ale, 1 + s.half}, source, DYGR_CONTROL_PINS_PER_HALF, pin))
            return fail(fmt::format("{}: the control inputs of ALE {} half {} of the LAB at ({}, {}) need more than {} pins",
                                    atom_text(atom), s.ale, s.half, s.x, s.y, DYGR_CONTROL_PINS_PER_HALF));
          sink.target = t->first_pin + dygr_lab_control_pin(family, s.ale, s.half, pin);
        } else {
          const int limit = dygr_lab_pins_per_ale(family) - 2 * DYGR_CONTROL_PINS_PER_HALF;
          if (!pin_for({s.x, s.y, s.ale, 0}, source, limit, pin))
            return fail(fmt::format("{}: ALE {} of the LAB at ({}, {}) needs more than {} input pins",
                                    atom_text(atom), s.ale, s.x, s.y, limit));
          sink.target = t->first_pin + dygr_lab_data_pin(family, s.ale, pin);
        }
        break;
      case SITE::IO_PAD:
        if (!pin_for({s.x, s.y, -1, s.z}, source, 1, pin))
          return fail(fmt::format("{}: an I/O pad takes one input signal", atom_text(atom)));
        sink.target = t->first_pin + s.z;
        break;
      case SITE::BLOCK:
        if (!pin_for({s.x, s.y, -1, -1}, source, DYGR_BLOCK_PORTS, pin))
          return fail(fmt::format("{}: the block at ({}, {}) needs more than {} input pins", atom_text(atom),
                                  s.x, s.y, DYGR_BLOCK_PORTS));
        sink.target = t->first_pin + pin;
        break;
      case SITE::ROUTE_SLOT:
      case SITE::LAB_VIMO_SLOT:
        if (!atom->is_ff() || port != DB_DATA_IN)
          return fail(fmt::format("{}: a register on an in-routing slot takes only its data and clock", atom_text(atom)));
        sink.target = s.kind == SITE::ROUTE_SLOT ? s.element : -1;
        break;
      default:
        return fail(fmt::format("{} sits on an element no route can reach", atom_text(atom)));
    }
    m_sinks.emplace(iterm, sink);
    return true;
  }

  bool add_nets(const CDB_ATOM_NODE* atom, std::vector<ROUTE_NET>& nets) {
    int output = 0;
    for (CDB_ATOM_OTERM* oterm : atom->oterms()) {
      ROUTE_NET net{oterm, -1, false, -1, -1, {}};
      for (CDB_ATOM_ITERM* load : oterm->fanout(CDB_TRAVERSE::FLATTEN)) {
        auto it = m_sinks.find(load);
        if (it != m_sinks.end()) net.sinks.push_back(it->second);
      }
      if (net.sinks.empty()) continue;
      const SITE& s = site(atom);
      if (s.kind == SITE::UNPLACED) return fail(fmt::format("{} is not placed", atom_text(atom)));
      net.x = s.x;
      net.y = s.y;
      const DYGR_ROUTE_TILE* t = s.x >= 0 ? &tile(s) : nullptr;
      switch (s.kind) {
        case SITE::LAB_SLOT:
          if (output >= dygr_lab_slot_outputs(s.z))
            return fail(fmt::format("{} drives more nets than its LAB site has outputs", atom_text(atom)));
          net.source_element = t->first_output + dygr_lab_output_index(s.z, output);
          break;
        case SITE::IO_PAD:
          if (output > 0) return fail(fmt::format("{} drives more nets than an I/O pad has outputs", atom_text(atom)));
          net.source_element = t->first_output + s.z;
          break;
        case SITE::BLOCK:
          if (output >= t->num_outputs)
            return fail(fmt::format("{} drives more nets than its block has outputs", atom_text(atom)));
          net.source_element = t->first_output + output;
          break;
        case SITE::ROUTE_SLOT:
          net.source_element = s.element;
          net.source_on_slot = true;
          break;
        case SITE::LAB_VIMO_SLOT:
          for (const ROUTE_SINK& sink : net.sinks)
            if (sink.kind != ROUTE_SINK_KIND::FABRIC || sink.x != s.x || sink.y != s.y)
              return fail(fmt::format("{}: a register on a LAB-level slot feeds only the pins of its own LAB",
                                      atom_text(atom)));
          net.source_on_slot = true;
          break;
        default: return fail(fmt::format("{} sits on an element no route can leave", atom_text(atom)));
      }
      ++output;
      nets.push_back(std::move(net));
    }
    return true;
  }

  const CDB_ATOM_NETLIST& m_netlist;
  const DEV_DEVICE& m_device;
  const DYGR_ROUTE_INFO& m_routes;
  std::string& m_error;
  std::map<const CDB_ATOM_NODE*, SITE> m_sites;
  std::map<std::tuple<int, int, int, int>, std::vector<const CDB_ATOM_OTERM*>> m_pins;
  std::map<const CDB_ATOM_ITERM*, ROUTE_SINK> m_sinks;
};

}  // namespace

bool route_is_clock_port(int port) { return port == DB_CLOCK || port == DB_CLK0 || port == DB_CLK1; }

bool route_is_global_sink(const CDB_ATOM_ITERM* sink) {
  return route_is_clock_port(sink->get_port_type()) || sink->is_global();
}

bool route_needs_no_routing(const CDB_ATOM_ITERM* sink, const DEV_DEVICE& device) {
  const int port = sink->get_port_type();
  if (sink->uses_dedicated_path() || port == DB_CARRY_IN || port == DB_SHARE_IN) return true;
  const CDB_ATOM_OTERM* source = sink->get_source(CDB_TRAVERSE::FLATTEN);
  if (!source || route_is_global_sink(sink)) return false;
  const CDB_ATOM_NODE* atom = sink->get_my_node();
  if (atom->is_ff() ? port != DB_DATA_IN && port != DB_SDATA : is_control_input(atom, port)) return false;
  const SITE to = site_of(atom, device);
  const SITE from = site_of(source->get_my_node(), device);
  return to.kind == SITE::LAB_SLOT && from.kind == SITE::LAB_SLOT && to.x == from.x && to.y == from.y &&
         to.ale == from.ale && to.half == from.half;
}

bool route_collect_nets(const CDB_ATOM_NETLIST& netlist, const DEV_DEVICE& device, std::vector<ROUTE_NET>& nets,
                        std::string& error) {
  nets.clear();
  return COLLECTOR(netlist, device, error).run(nets);
}
