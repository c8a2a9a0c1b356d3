// The routing database as text: one block per source entry, the tree below
// it indented one step per level.
#include <fmt/format.h>

#include <memory>
#include <ostream>

#include "cdb/cdb_atom_netlist.h"
#include "cdb/cdb_atom_node.h"
#include "dev/dev_device.h"
#include "dev/dmgr_utility.h"
#include "dev/vimo_util.h"
#include "redb/cdb_re_routing.h"

namespace {

// Falls back to "atom" plus the id when the atom is gone, so a port of deleted atom 7 still prints
// as atom7 followed by its port and index.
std::string port_text(const CDB_ATOM_NETLIST* netlist, const CDB_ATOM_LOGICAL_PORT& port) {
  const CDB_ATOM_NODE* atom = netlist->get_atom_by_id(static_cast<unsigned>(port.get_atom_id()));
  return fmt::format("{}.{}[{}]", atom ? atom->get_name() : fmt::format("atom{}", port.get_atom_id()),
                     port.get_port().cname(), port.get_index());
}

}  // namespace

void CDB_RE_ROUTING::debug_dump(std::ostream& out, CDB_RE_ROUTING_VIMO_SKIP skip) const {
  const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
  const DYGR_DIE_INFO* die = device ? device->get_die_info() : nullptr;
  const VIMO::UTIL* vimo = nullptr;
  std::unique_ptr<VIMO::UTIL> util;
  // The in-routing slot helper is made only when skipping is asked for and a device exists; the
  // unique_ptr owns it for the length of the dump.
  if (device && skip.m_skip_vimo_elements) vimo = (util = std::make_unique<VIMO::UTIL>(device)).get();
  out << fmt::format("ROUTING {} records, {} sources, {} ports\n", size(), m_sources.size(), m_ports.size());
  auto print = [&](auto& self, int index, int depth) -> void {
    const int id = get_id(index);
    // A hidden element is not printed and adds no indent, so its children print at its own depth.
    const bool hidden = vimo && id < -1 &&
                        vimo->is_vimo(static_cast<unsigned>(id), die->get_route_info(), die->get_place_info());
    if (!hidden) {
      std::string text;
      if (id >= 0)
        text = fmt::format("{} {}", is_input_port(id) ? "SINK" : "SOURCE", port_text(m_atom_netlist, m_ports[id]));
      else
        text = die ? die->get_location_name(static_cast<unsigned>(id)) : std::to_string(id);
      if (is_alias(index)) text += fmt::format(" (alias of [{}])", resolve_alias(index));
      // "{:{}}" pads an empty string to 2*depth spaces, so depth 3 indents by six.
      out << fmt::format("{:{}}[{}] {}\n", "", 2 * depth, index, text);
    }
    for (int child = get_record(index).first_child; child >= 0; child = get_record(child).next_sibling)
      self(self, child, hidden ? depth : depth + 1);
  };
  // Only records reachable from a source entry are printed; unlinked records are not.
  for (int source : m_sources) print(print, source, 0);
}
