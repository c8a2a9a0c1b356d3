/*
 * Keeps, for each LUT-RAM capable LAB on a column site, a count of the atoms in each of its ALEs
 * and whether a memory has claimed it. The constructor counts every live placed atom and marks
 * LABs that hold a placed LUT-RAM column. It then claims LABs for LUT-RAM columns that lack a
 * column site, grouping them by memory. `fits` runs the shared `assign` step on a copy of the map,
 * and `take` runs it on the stored map. `assign` first frees the ALEs of removed registers, then
 * claims LABs for each memory with the greedy `assign_one`.
 */
#include "shiftreg/vesk_shiftreg_sites.h"

#include <algorithm>

#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_netlist.h"
#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_types.h"
#include "dev/dygr_place_info.h"

namespace {

// Columns that share a write address belong to one memory.
const void* memory_of(const CDB_ATOM_NODE* column) {
  // The write-address source is the memory's key, so every column driven from one source counts
  // toward a single memory.
  const CDB_ATOM_ITERM* address = column->get_input_term_by_type(DB_WRITE_ADDRESS, 0);
  const void* source = address ? address->get_source() : nullptr;
  // A column with no write address, or with no source on it, is keyed by itself and so forms a
  // memory of one column.
  return source ? source : column;
}

// An ALE counts as empty only when no atom is counted in it, so an ALE whose count drops to zero
// after removals becomes free.
int empty_ales(const std::array<int, DYGR_ALES_PER_LAB>& atoms) {
  return static_cast<int>(std::count(atoms.begin(), atoms.end(), 0));
}

}  // namespace

VESK_SHIFTREG_MLAB_SITES::VESK_SHIFTREG_MLAB_SITES(const CDB_ATOM_NETLIST& netlist, const DYGR_PLACE_INFO& place)
    : m_place(place) {
  for (unsigned gid = 0; gid < place.get_num_place_blocks(); ++gid)
    if (place.is_column_site(gid)) {
      const DYGR_PLACE_BLOCK* block = place.get_place_block(gid);
      // `operator[]` inserts a default LAB with all counts zero and no memory; two sites with the
      // same coordinates share one entry.
      m_labs[{block->get_x(), block->get_y()}];
    }
  std::map<const void*, int> unplaced;  // memory -> its columns without a site
  for (const CDB_ATOM_NODE* atom : netlist.nodes(CDB_TRAVERSE::FLATTEN)) {
    if (!atom->is_alive()) continue;
    // A LUT-RAM column off a column site is only tallied here, and its LAB is chosen after every
    // placed atom has been counted.
    if (atom->is_lutram() && !place.is_column_site(atom->get_location_index())) {
      ++unplaced[memory_of(atom)];
      continue;
    }
    const auto [lab, ale] = ale_of(m_labs, atom);
    // Atoms with no LAB sublocation, with a negative position, or in a LAB that is not capable are
    // not counted.
    if (!lab) continue;
    ++lab->atoms[static_cast<size_t>(ale)];
    if (atom->is_lutram()) lab->memory = true;
  }
  // These columns are assigned after all counting, so the room each LAB offers already reflects
  // every placed atom.
  for (const auto& [memory, columns] : unplaced) assign_one(m_labs, columns);
}

std::pair<VESK_SHIFTREG_MLAB_SITES::LAB*, int> VESK_SHIFTREG_MLAB_SITES::ale_of(LABS& labs,
                                                                              const CDB_ATOM_NODE* atom) const {
  const unsigned gid = atom->get_location_index();
  const DYGR_LAB_SUBLOCATION* sub = m_place.get_lab_sublocation(gid);
  if (!sub || sub->position < 0) return {nullptr, 0};
  const DYGR_PLACE_BLOCK* block = m_place.get_place_block(gid);
  auto it = labs.find({block->get_x(), block->get_y()});
  return {it == labs.end() ? nullptr : &it->second, sub->index};
}

bool VESK_SHIFTREG_MLAB_SITES::fits(const std::vector<int>& memories,
                                    const std::vector<const CDB_ATOM_NODE*>& removed) const {
  // The copy leaves `m_labs` untouched, so a failed or trial fit changes nothing.
  LABS labs = m_labs;
  return assign(labs, memories, removed);
}

void VESK_SHIFTREG_MLAB_SITES::take(const std::vector<int>& memories, const std::vector<const CDB_ATOM_NODE*>& removed) {
  // Applies the same frees and claims as `fits`, but to the stored map, so later `fits` and
  // `free_labs` calls see them.
  assign(m_labs, memories, removed);
}

int VESK_SHIFTREG_MLAB_SITES::free_labs() const {
  return static_cast<int>(std::count_if(m_labs.begin(), m_labs.end(), [](const auto& entry) {
    return !entry.second.memory && empty_ales(entry.second.atoms) > 0;
  }));
}

bool VESK_SHIFTREG_MLAB_SITES::assign(LABS& labs, const std::vector<int>& memories,
                                      const std::vector<const CDB_ATOM_NODE*>& removed) const {
  for (const CDB_ATOM_NODE* atom : removed)
    if (const auto [lab, ale] = ale_of(labs, atom); lab) --lab->atoms[static_cast<size_t>(ale)];
  for (int columns : memories)
    if (!assign_one(labs, columns)) return false;
  return true;
}

// A LAB's room is its number of empty ALEs, and a LAB that has a memory offers none. For 5 columns
// and rooms 3, 6 and 8, the LAB with 6 is chosen, because it is the smallest that holds them all.
// For 10 columns, none holds them, so the 8 is taken; the 2 columns left then go to the 3, since
// the 6 would also hold them and the 3 is smaller. Ties go to the first LAB in (x, y) order.
bool VESK_SHIFTREG_MLAB_SITES::assign_one(LABS& labs, int columns) {
  while (columns > 0) {
    LAB* chosen = nullptr;
    int chosen_room = 0;
    for (auto& [xy, lab] : labs) {
      const int room = lab.memory ? 0 : empty_ales(lab.atoms);
      if (room == 0) continue;
      const bool holds = room >= columns, chosen_holds = chosen_room >= columns;
      if (!chosen || (holds && (!chosen_holds || room < chosen_room)) || (!holds && !chosen_holds && room > chosen_room)) {
        chosen = &lab;
        chosen_room = room;
      }
    }
    if (!chosen) return false;
    // The chosen LAB is marked whole even when it has more room than the columns need, so no other
    // memory can share it.
    chosen->memory = true;
    columns -= chosen_room;
  }
  return true;
}
