/*
 * Tracks which in-routing register slots hold a register and on which (clock, inversion) pair, and
 * judges placements against the slot rules and the routing graph. initialize fills the slot map
 * from a placed netlist, place and unplace edit it and journal their inverse, and rules reads it
 * to count the clock lines of a tile. check_load runs a best-first search over the route graph,
 * bounded by a box, with mark and heap buffers kept on the manager between calls.
 */
#include "lchip/lchip_vimo_manager.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <set>

#include <fmt/format.h>

#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_netlist.h"
#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_atom_oterm.h"
#include "dev/clk_block_db.h"
#include "dev/dev_device.h"
#include "dev/dmgr_utility.h"
#include "dev/vimo_util.h"
#include "msg/msg.h"
#include "redb/cdb_re_routing.h"
#include "route/route_netlist.h"
#include "route/route_pathfinder.h"
#include "zcu/cdb_db_entries.h"

// Every enumerator has a text; "unknown" covers values outside the enum.
const char* lchip_vimo_reason_text(LCHIP_VIMO_REASON reason) {
  switch (reason) {
    case LCHIP_VIMO_LEGAL: return "legal";
    case LCHIP_VIMO_NOT_A_FREE_SLOT: return "not a free in-routing register slot";
    case LCHIP_VIMO_NON_GLOBAL_CLOCK: return "the clock is not a global signal";
    case LCHIP_VIMO_UNROUTED_CLOCK: return "the clock is not routed on the clock network";
    case LCHIP_VIMO_CLOCK_OVERUSE: return "the in-routing registers of the tile need more clock lines than it has";
    case LCHIP_VIMO_UNREACHABLE_LOADS: return "a load cannot be reached from the slot";
  }
  return "unknown";
}

LCHIP_VIMO_MANAGER::LCHIP_VIMO_MANAGER(CDB_CHIP_DB_ENTRY* chip)
    : m_netlist(chip->get_atom_netlist()), m_routing(chip->get_routing()), m_device(DMGR_UTILITY::get_current_device()) {
  MSG_ASSERT(m_routing != nullptr && m_device != nullptr, "LCHIP");
}

LCHIP_VIMO_MANAGER::~LCHIP_VIMO_MANAGER() = default;

// Overwrites the entry of each slot register it finds; other entries stay, and nothing is
// journalled.
void LCHIP_VIMO_MANAGER::initialize(bool read_placed, bool, bool, bool) {
  if (!read_placed) return;
  for (const CDB_ATOM_NODE* atom : m_netlist->nodes(CDB_TRAVERSE::FLATTEN)) {
    if (!atom->is_ff() || !is_slot(atom->get_location_index())) continue;
    const CDB_ATOM_ITERM* clock = atom->get_input_term_by_type(DB_CLOCK);
    // A register with no clock input is recorded with a null, non-inverted clock, which rules
    // counts as a line of its own.
    m_slots[atom->get_location_index()] = {clock ? clock->get_source(CDB_TRAVERSE::FLATTEN) : nullptr,
                                           clock && clock->is_inverted()};
  }
}

bool LCHIP_VIMO_MANAGER::is_slot(unsigned gid) const {
  const DYGR_DIE_INFO* die = m_device->get_die_info();
  if (!VIMO::UTIL(m_device).is_vimo(gid, die->get_route_info(), die->get_place_info())) return false;
  // Only slots a route can enter and leave (the carry slot and the
  // registers behind LAB-wide lines have no place in this host's routing).
  const ROUTE_SITE::KIND kind = route_site_of_gid(gid, *m_device).kind;
  return kind == ROUTE_SITE::ROUTE_SLOT || kind == ROUTE_SITE::LAB_VIMO_SLOT;
}

std::pair<int, int> LCHIP_VIMO_MANAGER::tile_of(unsigned gid) const {
  const ROUTE_SITE site = route_site_of_gid(gid, *m_device);
  return {site.x, site.y};
}

LCHIP_VIMO_REASON LCHIP_VIMO_MANAGER::rules(unsigned gid, const CDB_ATOM_OTERM* clock, bool inverted,
                                            bool check_clock_routing) const {
  if (!is_slot(gid)) return LCHIP_VIMO_NOT_A_FREE_SLOT;
  if (!clock || !clock->is_global()) return LCHIP_VIMO_NON_GLOBAL_CLOCK;
  if (check_clock_routing && global_record(clock) < 0) return LCHIP_VIMO_UNROUTED_CLOCK;
  // The checks run in a fixed order, which decides the reason reported. The set holds distinct
  // (clock, inversion) pairs; e.g. a candidate on (clk, false) with tile neighbours on (clk, true)
  // and (clk2, false) makes 3 lines > 2, overuse.
  std::set<std::pair<const CDB_ATOM_OTERM*, bool>> lines{{clock, inverted}};
  const std::pair<int, int> tile = tile_of(gid);
  // The slot's own entry is skipped, so re-checking a placed register counts it once, with the
  // clock from the arguments.
  for (const auto& [other, use] : m_slots)
    if (other != gid && tile_of(other) == tile) lines.emplace(use.clock, use.inverted);
  return int(lines.size()) > LCHIP_VIMO_CLOCK_LINES ? LCHIP_VIMO_CLOCK_OVERUSE : LCHIP_VIMO_LEGAL;
}

std::pair<bool, LCHIP_VIMO_REASON> LCHIP_VIMO_MANAGER::can_place(unsigned gid, const CDB_ATOM_OTERM* clock,
                                                                 bool inverted, bool check_clock_routing) const {
  // A taken slot is refused before any rule; check_register skips this test, so it can judge a
  // register already placed.
  const LCHIP_VIMO_REASON reason =
      is_placed(gid) ? LCHIP_VIMO_NOT_A_FREE_SLOT : rules(gid, clock, inverted, check_clock_routing);
  return {reason == LCHIP_VIMO_LEGAL, reason};
}

bool LCHIP_VIMO_MANAGER::place(unsigned gid, const CDB_ATOM_OTERM* clock, bool inverted, bool check) {
  // A refusal leaves the map and the journal untouched; without `check`, only a taken slot is
  // refused.
  if (is_placed(gid) || (check && !can_place(gid, clock, inverted, true).first)) return false;
  m_slots[gid] = {clock, inverted};
  journal([this, gid] { m_slots.erase(gid); });
  return true;
}

void LCHIP_VIMO_MANAGER::unplace(unsigned gid) {
  auto it = m_slots.find(gid);
  if (it == m_slots.end()) return;
  // The use is copied before the erase so the undo restores the same clock and inversion.
  const SLOT_USE use = it->second;
  m_slots.erase(it);
  journal([this, gid, use] { m_slots[gid] = use; });
}

LCHIP_VIMO_REASON LCHIP_VIMO_MANAGER::check_register(const CDB_ATOM_NODE* reg) const {
  const CDB_ATOM_ITERM* clock = reg->get_input_term_by_type(DB_CLOCK);
  return rules(reg->get_location_index(), clock ? clock->get_source(CDB_TRAVERSE::FLATTEN) : nullptr,
               clock && clock->is_inverted(), true);
}

LCHIP_VIMO_REASON LCHIP_VIMO_MANAGER::check_load(const CDB_ATOM_NODE* reg, const CDB_ATOM_ITERM* load) const {
  const ROUTE_SITE from = route_site_of(reg, *m_device);
  const ROUTE_SITE to = route_site_of(load->get_my_node(), *m_device);
  if (route_is_global_sink(load)) return LCHIP_VIMO_UNREACHABLE_LOADS;  // slots drive no clock network
  // A LAB-level slot reaches only the LAB slot pins of its own tile, with no search.
  if (from.kind == ROUTE_SITE::LAB_VIMO_SLOT)
    return to.kind == ROUTE_SITE::LAB_SLOT && to.x == from.x && to.y == from.y ? LCHIP_VIMO_LEGAL
                                                                               : LCHIP_VIMO_UNREACHABLE_LOADS;
  // The elements the load may end at: its slot, or its pin group.
  int first = to.element, count = 1;
  ROUTE_PIN_GROUP group;
  if (to.kind != ROUTE_SITE::ROUTE_SLOT) {
    if (!route_pin_group(load, to, *m_device, group)) return LCHIP_VIMO_UNREACHABLE_LOADS;
    first = group.first;
    count = group.count;
  }
  // Best first over the routing graph from the slot toward the load's tile,
  // inside the box round the slot, the far end of its wire (which may lead
  // away from the load) and the load: from any wire end the fabric turns every
  // way but back, so the margin holds a way round; a reachable load is found
  // along the way the routing goes and an unreachable one costs the box, not
  // the device.
  const DYGR_ROUTE_INFO& routes = *m_device->get_die_info()->get_route_info();
  const unsigned slot = reg->get_location_index();
  // The wire end is that of the slot's last fanout with a route element; with none it stays at the
  // slot's tile.
  std::pair<int, int> wire_end{from.x, from.y};
  for (auto it = routes.begin_fanout_gids(slot); !(it == routes.end_fanout_gids(slot)); ++it)
    if (const DYGR_ROUTE_ELEMENT* e = routes.get_route_element(*it)) wire_end = {e->get_end_x(), e->get_end_y()};
  const ROUTE_PATHFINDER::BOX box = ROUTE_PATHFINDER::box_around({{from.x, from.y}, wire_end, {to.x, to.y}});
  // Priority is the Manhattan distance from the element's nearer end to the load's tile.
  auto distance = [&](const DYGR_ROUTE_ELEMENT* e) {
    return std::min(std::abs(e->get_x() - to.x) + std::abs(e->get_y() - to.y),
                    std::abs(e->get_end_x() - to.x) + std::abs(e->get_end_y() - to.y));
  };
  // The marks are resized and zeroed only when the element count changes.
  if (m_seen.size() != routes.get_num_elements()) m_seen.assign(routes.get_num_elements(), 0);
  if (++m_search == 0) {  // the marks wrapped: none may look current
    std::fill(m_seen.begin(), m_seen.end(), 0);
    m_search = 1;
  }
  // std::greater makes the heap a min-heap, so the smallest distance pops first and ties go to the
  // smaller gid.
  const std::greater<std::pair<int, unsigned>> later;
  m_open.clear();
  // Marking at push keeps any element from being queued twice.
  m_seen[DYGR_ROUTE_INFO::index_of(slot)] = m_search;
  m_open.push_back({0, slot});
  while (!m_open.empty()) {
    std::pop_heap(m_open.begin(), m_open.end(), later);
    const unsigned gid = m_open.back().second;
    m_open.pop_back();
    const auto end = routes.end_fanout_gids(gid);
    for (auto it = routes.begin_fanout_gids(gid); !(it == end); ++it) {
      const size_t index = DYGR_ROUTE_INFO::index_of(*it);
      if (index >= m_seen.size() || m_seen[index] == m_search) continue;
      m_seen[index] = m_search;
      // The target test comes before the box test, so a target outside the box is still found.
      if (int(index) >= first && int(index) < first + count) return LCHIP_VIMO_LEGAL;
      const DYGR_ROUTE_ELEMENT* e = routes.get_route_element(*it);
      // Elements with no route element, or whose end lies outside the box, are marked but never
      // expanded.
      if (!e || e->get_end_x() < box.xl || e->get_end_x() > box.xh || e->get_end_y() < box.yl ||
          e->get_end_y() > box.yh)
        continue;
      m_open.push_back({distance(e), *it});
      std::push_heap(m_open.begin(), m_open.end(), later);
    }
  }
  // The heap emptied inside the box without reaching any target element.
  return LCHIP_VIMO_UNREACHABLE_LOADS;
}
