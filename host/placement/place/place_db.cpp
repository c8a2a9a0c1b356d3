/*
 * Indexes the atoms of one netlist by placement gid and by grid tile, so callers can ask which
 * atom holds a location and which atoms share a tile or an ALE. The current database lives in a
 * function-local static that set_current replaces and the test reset hook empties. The constructor
 * hooks atom creation and deletion for atoms under the netlist's root, which keeps the index in
 * step with netlist edits, and then builds the index from scratch. A gid that reads as a
 * non-negative int is a place block resolved through the place info. Any other gid except the
 * no-location value is resolved as a route element.
 */
#include "place/place_db.h"

#include <boost/signals2/connection.hpp>

#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_atom_notifier.h"
#include "cdb/cdb_atom_netlist.h"
#include "dev/dygr_place_info.h"
#include "dev/dygr_route_info.h"
#include "host_test/host_test.h"
#include "msg/msg.h"

namespace {

std::unique_ptr<PLACE_DB>& current() {
  static std::unique_ptr<PLACE_DB> db;
  return db;
}

// Empties the database at each test reset, so a test does not see a database left over from an
// earlier one.
const host_test::RESET_HOOK reset_hook([] { current().reset(); });

// A gid with the top bit set is negative as an int and is treated as a route element instead.
bool is_place_gid(unsigned gid) { return static_cast<int>(gid) >= 0; }

}  // namespace

struct PLACE_DB::WATCH {
  boost::signals2::scoped_connection m_deleted;
  boost::signals2::scoped_connection m_created;
};

PLACE_DB::PLACE_DB(CDB_ATOM_NETLIST* netlist, const DYGR_PLACE_INFO* place_info,
                   const DYGR_ROUTE_INFO* route_info)
    : m_netlist(netlist),
      m_place_info(place_info),
      m_route_info(route_info),
      m_watch(std::make_unique<WATCH>()) {
  CDB_ATOM_NOTIFIER& notifier = CDB_ATOM_NODE::get_notifier();
  m_watch->m_deleted = notifier.m_atom_deleted.connect([this](const CDB_ATOM_NODE& atom) {
    if (atom.get_parent_netlist()->get_root() == m_netlist) unindex(&atom);
  });
  // A restored atom comes back with its gid, unless another atom took it meanwhile.
  m_watch->m_created = notifier.m_atom_created.connect([this](const CDB_ATOM_NODE& atom) {
    if (atom.get_parent_netlist()->get_root() == m_netlist)
      index(const_cast<CDB_ATOM_NODE*>(&atom));
  });
  update(false);
}

PLACE_DB::~PLACE_DB() = default;

PLACE_DB* PLACE_DB::get() { return current().get(); }

void PLACE_DB::set_current(std::unique_ptr<PLACE_DB> db) { current() = std::move(db); }

// Rebuilds both indices from the whole flattened netlist. Indexing fails only when two atoms share
// a gid, which the assertion rejects.
void PLACE_DB::update(bool /*incremental*/) {
  m_by_gid.clear();
  m_by_tile.clear();
  for (CDB_ATOM_NODE* atom : m_netlist->nodes(CDB_TRAVERSE::FLATTEN)) {
    const bool alone = index(atom);
    MSG_ASSERT(alone, "PLACE");  // two atoms on one place block
  }
}

// Returns false only when a different atom already holds the gid. An atom without a location, or a
// LUTRAM atom whose place gid is not a column site, is left out of the index and counts as alone.
// The gid is entered under a tile only when it resolves to coordinates.
bool PLACE_DB::index(CDB_ATOM_NODE* atom) {
  const unsigned gid = atom->get_location_index();
  if (gid == CDB_ATOM_NO_LOCATION) return true;
  // A column made before routing keeps its model register's gid until it is
  // placed (docs/lutram.md): it holds no place yet.
  if (atom->is_lutram() && m_place_info && is_place_gid(gid) && !m_place_info->is_column_site(gid)) return true;
  auto [it, added] = m_by_gid.emplace(gid, atom);
  if (!added) return it->second == atom;
  const std::pair<int, int> xy = get_xy_from_gid(gid);
  if (xy.first >= 0) m_by_tile[xy].insert(gid);
  return true;
}

// Acts only when this atom is the one indexed at its current gid, so it has to run before the
// atom's location changes. A tile whose last gid is removed is dropped from the tile index.
void PLACE_DB::unindex(const CDB_ATOM_NODE* atom) {
  const unsigned gid = atom->get_location_index();
  auto it = m_by_gid.find(gid);
  if (it == m_by_gid.end() || it->second != atom) return;
  m_by_gid.erase(it);
  const std::pair<int, int> xy = get_xy_from_gid(gid);
  if (xy.first < 0) return;
  auto tile = m_by_tile.find(xy);
  tile->second.erase(gid);
  if (tile->second.empty()) m_by_tile.erase(tile);
}

// Takes the element kind from the place block or the route element. The kind is 0 for the
// no-location value or for a route gid when there is no route info. The call fails without
// changing anything when the gid resolves to nothing, or when it is exclusive and another atom
// holds the gid. Otherwise any holder is displaced and has its location cleared, and an element of
// -1 means the resolved kind is used.
bool PLACE_DB::place_atom(CDB_ATOM_NODE* atom, unsigned gid, int element, bool exclusive) {
  int kind = 0;
  if (gid != CDB_ATOM_NO_LOCATION) {
    if (is_place_gid(gid)) {
      const DYGR_PLACE_BLOCK* block = m_place_info->get_place_block(gid);
      if (!block) return false;
      kind = block->get_element_enum();
    } else if (m_route_info) {
      const DYGR_ROUTE_ELEMENT* route = m_route_info->get_route_element(gid);
      if (!route) return false;
      kind = route->get_element_enum();
    }
  }
  CDB_ATOM_NODE* holder = get_atom(gid);
  if (gid != CDB_ATOM_NO_LOCATION && exclusive && holder && holder != atom) return false;
  // This must come before set_location, because unindex finds the atom's entry through its old
  // gid.
  unindex(atom);
  if (holder && holder != atom) {  // displaced
    unindex(holder);
    holder->clear_location();
  }
  atom->set_location(gid, element != -1 ? element : kind);
  index(atom);
  return true;
}

CDB_ATOM_NODE* PLACE_DB::get_atom(unsigned gid) const {
  auto it = m_by_gid.find(gid);
  return it == m_by_gid.end() ? nullptr : it->second;
}

std::pair<int, int> PLACE_DB::get_xy_from_gid(unsigned gid) const {
  if (is_place_gid(gid)) {
    const DYGR_PLACE_BLOCK* block = m_place_info->get_place_block(gid);
    if (block) return {block->get_x(), block->get_y()};
  } else if (m_route_info && gid != CDB_ATOM_NO_LOCATION) {
    const DYGR_ROUTE_ELEMENT* route = m_route_info->get_route_element(gid);
    if (route) return {route->get_x(), route->get_y()};
  }
  return {-1, -1};
}

std::pair<int, int> PLACE_DB::get_base_xy_from_atom(const CDB_ATOM_NODE* atom) const {
  return get_xy_from_gid(atom->get_location_index());
}

std::vector<CDB_ATOM_NODE*> PLACE_DB::get_atoms_at(std::pair<int, int> xy, int atom_type,
                                                   bool lab_slots_only) const {
  std::vector<CDB_ATOM_NODE*> atoms;
  auto tile = m_by_tile.find(xy);
  if (tile == m_by_tile.end()) return atoms;
  for (unsigned gid : tile->second) {
    CDB_ATOM_NODE* atom = get_atom(gid);
    const DYGR_LAB_SUBLOCATION* sub = m_place_info->get_lab_sublocation(gid);
    // With lab_slots_only set, a gid is kept only when it has a LAB sublocation that is not marked
    // is_vimo.
    if (lab_slots_only && (!sub || sub->is_vimo)) continue;
    if (atom_type != PLACE_DB_ANY_ATOM && atom->get_basic_type() != atom_type) continue;
    atoms.push_back(atom);
  }
  return atoms;
}

// An atom that is not in a LAB slot is its own ALE. Otherwise the result is every slotted atom on
// the same tile whose sublocation has the same index, and, with half_only, the same half as well.
// The atom itself is included.
std::vector<CDB_ATOM_NODE*> PLACE_DB::ale_atoms(const CDB_ATOM_NODE* atom, bool half_only) const {
  const unsigned gid = atom->get_location_index();
  const DYGR_LAB_SUBLOCATION* mine =
      is_place_gid(gid) ? m_place_info->get_lab_sublocation(gid) : nullptr;
  if (!mine || mine->is_vimo) return {const_cast<CDB_ATOM_NODE*>(atom)};
  std::vector<CDB_ATOM_NODE*> atoms;
  for (CDB_ATOM_NODE* other : get_atoms_at(get_xy_from_gid(gid), PLACE_DB_ANY_ATOM, true)) {
    const DYGR_LAB_SUBLOCATION* sub = m_place_info->get_lab_sublocation(other->get_location_index());
    if (sub->index == mine->index && (!half_only || sub->half == mine->half)) atoms.push_back(other);
  }
  return atoms;
}

std::vector<CDB_ATOM_NODE*> PLACE_DB::get_ale_atoms_of(const CDB_ATOM_NODE* atom) const {
  return ale_atoms(atom, false);
}

std::vector<CDB_ATOM_NODE*> PLACE_DB::get_half_ale_atoms_of(const CDB_ATOM_NODE* atom) const {
  return ale_atoms(atom, true);
}

// Returns every atom on the atom's tile, of any type, including slots marked is_vimo.
std::vector<CDB_ATOM_NODE*> PLACE_DB::get_atoms_in_bcm(const CDB_ATOM_NODE* atom) const {
  return get_atoms_at(get_base_xy_from_atom(atom));
}
