// Register copies made as in-routing registers take their slot at implement:
// one on the route that already carries their loads' signal. A register
// whose location the batch freed takes the nearest legal free place.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <tuple>

#include "cdb/cdb_atom_iterm.h"
#include "dev/dev_element.h"
#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_atom_oterm.h"
#include "design/host_design.h"
#include "dev/dev_device.h"
#include "dev/dygr_die_info.h"
#include "dev/dygr_route_info.h"
#include "lchip/lchip_vimo_manager.h"
#include "redb/cdb_re_routing.h"
#include "route/route_netlist.h"
#include "route/route_place.h"
#include "fstep/fstep.h"
#include "lblk/lblk_lab.h"
#include "place/place_db.h"
#include "dev/dygr_place_info.h"
#include "dev/dygr_lab_layout.h"
#include "vcm/vcm.h"

namespace {

// The physical implementation a copy asks for to sit in the routing.
constexpr int IMPL_IN_ROUTING = 401;

}  // namespace

std::vector<unsigned> VCM::in_routing_candidates(const CDB_ATOM_NODE* copy) const {
  const CDB_RE_ROUTING& routing = *m_design.routing();
  const DYGR_ROUTE_INFO& routes = *m_design.device()->get_die_info()->get_route_info();
  std::vector<unsigned> lines, wires;
  auto add = [&](std::vector<unsigned>& list, unsigned gid) {
    if (m_vimo->is_slot(gid) && !m_vimo->is_placed(gid) && std::find(list.begin(), list.end(), gid) == list.end())
      list.push_back(gid);
  };
  for (const CDB_ATOM_OTERM* oterm : copy->oterms())
    for (const CDB_ATOM_ITERM* load : oterm->fanout(CDB_TRAVERSE::FLATTEN)) {
      // The loads' routes as they stand, before this implement reroutes them.
      const int leaf = routing.get_sink_index(load);
      if (leaf < 0) continue;
      for (const int record : routing.path_to_source(leaf)) {
        if (!routing.is_element(record)) continue;
        // The slot's register drives the element onward: only where the
        // element carries the copy's loads alone.
        std::vector<int> leaves;
        routing.get_leaves(record, leaves);
        const bool own = std::all_of(leaves.begin(), leaves.end(), [&](int below) {
          const CDB_ATOM_ITERM* sink = routing.get_leaf_iterm(below);
          return sink && sink->get_my_node()->is_alive() && sink->get_source(CDB_TRAVERSE::FLATTEN) &&
                 sink->get_source(CDB_TRAVERSE::FLATTEN)->get_my_node() == copy;
        });
        if (!own) break;
        const unsigned gid = static_cast<unsigned>(routing.get_id(record));
        const DYGR_ROUTE_ELEMENT* element = routes.get_route_element(gid);
        if (!element) continue;
        const DEV_ELEMENT_ENUM kind = element->get_element_enum();
        if (kind == DEV_ELEMENT_H_VR || kind == DEV_ELEMENT_V_VR) add(wires, gid);
        if (kind != DEV_ELEMENT_LAB_LEIM) continue;
        const DYGR_ROUTE_TILE* tile = routes.get_tile(element->get_x(), element->get_y());
        const int index = static_cast<int>(DYGR_ROUTE_INFO::index_of(gid));
        if (tile && tile->first_line_register >= 0 && index >= tile->first_line &&
            index < tile->first_line + tile->num_lines)
          add(lines, DYGR_ROUTE_INFO::gid_of_index(size_t(tile->first_line_register + index - tile->first_line)));
      }
    }
  lines.insert(lines.end(), wires.begin(), wires.end());
  return lines;
}

bool VCM::lab_legal(int x, int y, LBLK_LAB& lab, CDB_ATOM_NODE* extra, int slot) const {
  const DYGR_PLACE_INFO& place = *m_design.device()->get_die_info()->get_place_info();
  PLACE_DB* db = PLACE_DB::get();
  LBLK_TX_ON_ATOMS tx;
  for (int k = 0; k < DYGR_SLOTS_PER_LAB; ++k)
    if (CDB_ATOM_NODE* atom = db ? db->get_atom(place.get_lab_slot_gid(x, y, k)) : nullptr)
      if (atom->is_alive()) tx.add_atom(atom, k);
  if (extra) tx.add_atom(extra, slot);
  return lab.apply(tx, LBLK_OPTS{});
}

bool VCM::try_slot(CDB_ATOM_NODE* reg, unsigned gid) {
  const CDB_ATOM_ITERM* clock = reg->get_input_term_by_type(DB_CLOCK);
  const CDB_ATOM_OTERM* clock_source = clock ? clock->get_source(CDB_TRAVERSE::FLATTEN) : nullptr;
  if (!clock_source || !m_vimo->can_place(gid, clock_source, clock->is_inverted(), true).first) return false;
  // Every load must be reachable from the slot; the check reads the
  // register's place, so it is tried there before the edit is made.
  const unsigned old = reg->get_location_index();
  const int old_element = reg->get_location_element();
  const DYGR_ROUTE_ELEMENT* element = m_design.device()->get_die_info()->get_route_info()->get_route_element(gid);
  reg->set_location(gid, element->get_element_enum());
  bool reachable = true;
  for (const CDB_ATOM_OTERM* oterm : reg->oterms())
    for (const CDB_ATOM_ITERM* load : oterm->fanout(CDB_TRAVERSE::FLATTEN))
      reachable = reachable && m_vimo->check_load(reg, load) == LCHIP_VIMO_LEGAL;
  reg->set_location(old, old_element);
  return reachable && set_location(reg, gid);
}

namespace {
// The tiles where the register's clock can reach an ALM site: those where
// another load of its clock net takes it on a register's clock port. The
// incremental router joins a clock load to such a path and makes no new one.
std::set<std::pair<int, int>> clocked_tiles(const CDB_ATOM_NODE* reg, const DEV_DEVICE& device) {
  std::set<std::pair<int, int>> tiles;
  const CDB_ATOM_ITERM* clock = reg->get_input_term_by_type(DB_CLOCK);
  const CDB_ATOM_OTERM* source = clock ? clock->get_source(CDB_TRAVERSE::FLATTEN) : nullptr;
  if (!source) return tiles;
  for (const CDB_ATOM_ITERM* other : source->fanout(CDB_TRAVERSE::FLATTEN)) {
    if (other->get_my_node() == reg || !route_is_clock_port(other->get_port_type())) continue;
    const ROUTE_SITE at = route_site_of(other->get_my_node(), device);
    if (at.kind == ROUTE_SITE::LAB_SLOT) tiles.emplace(at.x, at.y);
  }
  return tiles;
}
}  // namespace

bool VCM::place_freed_register(CDB_ATOM_NODE* reg) {
  const DYGR_DIE_INFO* die = m_design.device()->get_die_info();
  const DYGR_PLACE_INFO& place = *die->get_place_info();
  const DYGR_ROUTE_INFO& routes = *die->get_route_info();
  double cx = 0, cy = 0;
  fstep_connection_centroid(reg, cx, cy);
  // Free register sites of the LABs, and the slots on its loads' routes.
  std::vector<std::tuple<double, unsigned, bool>> sites;
  const std::set<std::pair<int, int>> clocked = clocked_tiles(reg, *m_design.device());
  for (unsigned gid = 0; gid < place.get_num_place_blocks(); ++gid) {
    if (!site_fits(reg, gid) || (PLACE_DB::get() && PLACE_DB::get()->get_atom(gid))) continue;
    const DYGR_PLACE_BLOCK* block = place.get_place_block(gid);
    if (!clocked.count({block->get_x(), block->get_y()})) continue;
    sites.emplace_back(std::abs(block->get_x() - cx) + std::abs(block->get_y() - cy), gid, false);
  }
  if (slot_fits(reg, DEV_ILLEGAL_GLOBAL_ID))
    for (const unsigned gid : in_routing_candidates(reg))
      if (const DYGR_ROUTE_ELEMENT* element = routes.get_route_element(gid))
        sites.emplace_back(std::abs(element->get_x() - cx) + std::abs(element->get_y() - cy), gid, true);
  std::sort(sites.begin(), sites.end());
  for (const auto& [distance, gid, slot] : sites) {
    if (slot) {
      if (try_slot(reg, gid)) return true;
      continue;
    }
    const DYGR_PLACE_BLOCK* block = place.get_place_block(gid);
    LBLK_LAB lab;
    if (lab_legal(block->get_x(), block->get_y(), lab, reg, place.get_lab_sublocation(gid)->z) &&
        set_location(reg, gid))
      return true;
  }
  return false;
}

int VCM::place_in_routing_copies(std::vector<std::string>& messages) {
  for (CDB_ATOM_NODE* copy : m_pending.created) {
    if (!copy->is_alive() || !copy->is_ff() || copy->get_physical_implementation() != IMPL_IN_ROUTING ||
        copy->get_location_index() != DEV_ILLEGAL_GLOBAL_ID)
      continue;
    for (const CDB_ATOM_ITERM* iterm : copy->iterms())
      if (iterm->get_port_type() != DB_DATA_IN && iterm->get_port_type() != DB_CLOCK &&
          (iterm->get_source(CDB_TRAVERSE::LOCAL) || iterm->is_vcc_or_gnd())) {
        messages.push_back(fmt::format("register '{}': an in-routing register takes only its data and clock",
                                       copy->get_name()));
        return VCM_STATUS_VIMO_UNREACHABLE;
      }
    const CDB_ATOM_ITERM* clock = copy->get_input_term_by_type(DB_CLOCK);
    const CDB_ATOM_OTERM* clock_source = clock ? clock->get_source(CDB_TRAVERSE::FLATTEN) : nullptr;
    if (!clock_source || !clock_source->is_global()) {
      messages.push_back(fmt::format("register '{}': {}", copy->get_name(),
                                     lchip_vimo_reason_text(LCHIP_VIMO_NON_GLOBAL_CLOCK)));
      return VCM_STATUS_NON_GLOBAL_VIMO_CLOCK;
    }
    bool placed = false;
    for (const unsigned gid : in_routing_candidates(copy))
      if ((placed = try_slot(copy, gid))) break;
    if (!placed) {
      messages.push_back(fmt::format("register '{}': no free in-routing slot on the route to its loads",
                                     copy->get_name()));
      return VCM_STATUS_VIMO_UNREACHABLE;
    }
  }
  // A register whose location the batch freed; one still unplaced is refused
  // by the check as unplaced.
  for (CDB_ATOM_NODE* reg : m_pending.moved)
    if (reg->is_alive() && reg->is_ff() && !m_pending.created.count(reg) &&
        reg->get_location_index() == DEV_ILLEGAL_GLOBAL_ID && route_has_connections(reg))
      place_freed_register(reg);
  return VCM_STATUS_SUCCESS;
}
