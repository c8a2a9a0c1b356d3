/*
 * Keeps the placer's record of which atom sits in which LAB, ALE and fragment in two views that
 * must agree: each LAB's slot vector and unslotted list, and the m_positions map from atom to
 * POSITION, which verify cross-checks. Every membership edit first goes through unlink_atom, so an
 * atom is never listed twice, and the constructor hooks atom deletion to the same call so a
 * deleted atom drops out without being asked. The newest manager registers itself as the source of
 * atom positions for the delay estimate. POSITION_WATCH, wrapped around each public edit,
 * re-estimates an atom's connections when its rounded position changes. The site map turns (x, y)
 * into a LAB index, and the per-row lists feed the row-clock check.
 */
#include "place/lab_manager.h"

#include <algorithm>
#include <boost/signals2/connection.hpp>

#include "cdb/cdb_atom_netlist.h"
#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_atom_notifier.h"
#include "dev/dev_device.h"
#include "dev/dygr_die_info.h"
#include "dev/dygr_place_info.h"
#include "msg/msg.h"
#include "pti/pti_connection.h"
#include "pti/pti_delay_annotator.h"

// The scoped_connection disconnects when the manager and its WATCH are destroyed, so the deletion
// lambda that captures this is never run on a dead manager.
struct FMAIN_LAB_MANAGER::WATCH {
  boost::signals2::scoped_connection m_deleted;
};

namespace {
// The newest LAB manager tells the delay estimate where its atoms sit, so a
// LAB move is seen by the next estimate.
const FMAIN_LAB_MANAGER* g_position_source = nullptr;

// Adding 0.5 before truncating rounds a non-negative location to the nearest grid point: a LAB at
// (3.4, 7.6) reports (3, 8). Returning false leaves the estimate without a position for an atom in
// no LAB, in an excluded LAB or in a LAB that has no location.
bool lab_position(const CDB_ATOM_NODE* atom, int& x, int& y) {
  const int lab = g_position_source->lab_of_atom(atom);
  float fx = 0.0f, fy = 0.0f;
  if (lab < 0 || g_position_source->is_lab_excluded(lab) || !g_position_source->get_lab_location(lab, fx, fy))
    return false;
  x = static_cast<int>(fx + 0.5f);
  y = static_cast<int>(fy + 0.5f);
  return true;
}

// An edit that changes where the estimate puts an atom re-estimates the
// atom's connections, so that incremental timing stays equal to a timing
// netlist built afresh.
class POSITION_WATCH {
 public:
  // Only the manager that currently feeds positions records the atom's position before the edit.
  // For any other manager the watch does nothing, because its edits do not change what the
  // estimate sees.
  POSITION_WATCH(const FMAIN_LAB_MANAGER* labs, const CDB_ATOM_NODE* atom)
      : m_atom(atom), m_active(labs == g_position_source) {
    if (m_active) m_had = pti_atom_position(atom, m_x, m_y);
  }
  // Runs when the enclosing edit method returns, so it compares the finished state with the state
  // recorded before it. Gaining or losing a position, or a change in either coordinate, triggers
  // the re-estimate.
  ~POSITION_WATCH() {
    if (!m_active) return;
    int x = -1, y = -1;
    const bool has = pti_atom_position(m_atom, x, y);
    if (has != m_had || x != m_x || y != m_y) pti_reestimate_atom_connections(m_atom);
  }
  POSITION_WATCH(const POSITION_WATCH&) = delete;
  POSITION_WATCH& operator=(const POSITION_WATCH&) = delete;

 private:
  const CDB_ATOM_NODE* m_atom;
  bool m_active;
  bool m_had = false;
  int m_x = -1;
  int m_y = -1;
};
}  // namespace

// Registration makes this the manager the position callback reads. An older manager that is still
// alive stops feeding positions.
FMAIN_LAB_MANAGER::FMAIN_LAB_MANAGER(int family)
    : m_family(family), m_watch(std::make_unique<WATCH>()) {
  m_watch->m_deleted = CDB_ATOM_NODE::get_notifier().m_atom_deleted.connect(
      [this](const CDB_ATOM_NODE& atom) { unlink_atom(&atom); });
  g_position_source = this;
  pti_set_position_callback(&lab_position);
}

// A manager that has already been replaced as the source leaves the callback alone, so destroying
// it does not cut off the newer manager.
FMAIN_LAB_MANAGER::~FMAIN_LAB_MANAGER() {
  if (g_position_source != this) return;
  g_position_source = nullptr;
  pti_set_position_callback(nullptr);
}

FMAIN_LAB_MANAGER::LAB& FMAIN_LAB_MANAGER::checked(int lab) {
  MSG_ASSERT(lab >= 0 && lab < num_labs(), "PLACE");
  return m_labs[lab];
}

const FMAIN_LAB_MANAGER::LAB& FMAIN_LAB_MANAGER::checked(int lab) const {
  MSG_ASSERT(lab >= 0 && lab < num_labs(), "PLACE");
  return m_labs[lab];
}

void FMAIN_LAB_MANAGER::check_ale(int lab, int ale) const {
  checked(lab);
  MSG_ASSERT(ale >= 0 && ale < LBLK_ALES_PER_LAB, "PLACE");
}

// The new LABs have no site, so they are absent from the site and row maps and get_lab_site
// returns false for them. Clearing m_positions forgets every membership at once, without unlinking
// each atom.
void FMAIN_LAB_MANAGER::create_lab_database(int size) {
  MSG_ASSERT(size > 0, "PLACE");
  m_labs.clear();
  m_labs.resize(size);
  m_site_labs.clear();
  m_row_labs.clear();
  m_positions.clear();
}

// The new LAB takes the next index. The assertion rejects a second LAB at a site that is already
// taken, and each row lists its LABs in the order they were added.
int FMAIN_LAB_MANAGER::add_lab(int site_x, int site_y) {
  const int lab = num_labs();
  MSG_ASSERT(m_site_labs.emplace(std::make_pair(site_x, site_y), lab).second, "PLACE");
  LAB& added = m_labs.emplace_back();
  added.m_site_x = site_x;
  added.m_site_y = site_y;
  m_row_labs[site_y].push_back(lab);
  added.m_has_location = true;
  added.m_x = static_cast<float>(site_x);
  added.m_y = static_cast<float>(site_y);
  return lab;
}

void FMAIN_LAB_MANAGER::load_placement(const CDB_ATOM_NETLIST& netlist, const DEV_DEVICE& device) {
  const DYGR_PLACE_INFO* place_info = device.get_die_info()->get_place_info();
  m_labs.clear();
  m_site_labs.clear();
  m_positions.clear();
  // A tile gets a LAB when its sublocation 0 has a LAB slot gid. Columns are walked in the outer
  // loop, so LAB indices rise with x first.
  for (int x = 0; x < device.get_nx(); ++x)
    for (int y = 0; y < device.get_ny(); ++y)
      if (place_info->get_lab_slot_gid(x, y, 0) != DEV_ILLEGAL_GLOBAL_ID) add_lab(x, y);
  // An atom is skipped when its gid is negative as an int, when the gid has no LAB sublocation, or
  // when the sublocation is marked is_vimo. Any other atom is slotted in the LAB at its place
  // block's tile, with sub->index as the ALE and sub->position as the fragment.
  for (CDB_ATOM_NODE* atom : netlist.nodes(CDB_TRAVERSE::FLATTEN)) {
    const unsigned gid = atom->get_location_index();
    const DYGR_LAB_SUBLOCATION* sub =
        static_cast<int>(gid) >= 0 ? place_info->get_lab_sublocation(gid) : nullptr;
    if (!sub || sub->is_vimo) continue;
    const DYGR_PLACE_BLOCK* block = place_info->get_place_block(gid);
    add_atom_to_lab(atom, fetch_lab_id_at_location(block->get_x(), block->get_y()), sub->index,
                    sub->position);
  }
}

int FMAIN_LAB_MANAGER::fetch_lab_id_at_location(int x, int y) const {
  auto it = m_site_labs.find({x, y});
  return it == m_site_labs.end() ? -1 : it->second;
}

bool FMAIN_LAB_MANAGER::get_lab_site(int lab, int& x, int& y) const {
  const LAB& l = checked(lab);
  if (l.m_site_y < 0) return false;
  x = l.m_site_x;
  y = l.m_site_y;
  return true;
}

int FMAIN_LAB_MANAGER::lab_of_atom(const CDB_ATOM_NODE* atom, int* ale, int* frag) const {
  auto it = m_positions.find(atom);
  const POSITION where = it == m_positions.end() ? POSITION{-1, -1, -1} : it->second;
  if (ale) *ale = where.m_ale;
  if (frag) *frag = where.m_frag;
  return where.m_lab;
}

std::vector<CDB_ATOM_NODE*> FMAIN_LAB_MANAGER::lab_slots(int lab) const {
  return checked(lab).m_slots;
}

void FMAIN_LAB_MANAGER::lab_atoms(int lab, std::vector<CDB_ATOM_NODE*>& atoms) const {
  const LAB& l = checked(lab);
  atoms.clear();
  for (CDB_ATOM_NODE* atom : l.m_slots)
    if (atom) atoms.push_back(atom);
  atoms.insert(atoms.end(), l.m_unslotted.begin(), l.m_unslotted.end());
}

const std::vector<CDB_ATOM_NODE*>& FMAIN_LAB_MANAGER::lab_unslotted_atoms(int lab) const {
  return checked(lab).m_unslotted;
}

// All assertions run before anything changes, so a failed check leaves the database as it was.
// Giving only one of ale and frag as -1 still counts as slotted, and the range check then fails.
// Re-adding an atom to the slot it already holds passes the occupant check, because unlink_atom
// empties that slot first.
void FMAIN_LAB_MANAGER::add_atom_to_lab(CDB_ATOM_NODE* atom, int lab, int ale, int frag) {
  MSG_ASSERT(atom, "PLACE");
  LAB& target = checked(lab);
  const bool slotted = ale != -1 || frag != -1;
  if (slotted) {
    check_ale(lab, ale);
    MSG_ASSERT(frag >= 0 && frag < LBLK_FRAGS_PER_ALE, "PLACE");
    CDB_ATOM_NODE* occupant = target.m_slots[lblk_slot(ale, frag)];
    MSG_ASSERT(occupant == nullptr || occupant == atom, "PLACE");
  }
  // The watch is built before unlink_atom so that it records the position the atom had before the
  // move.
  const POSITION_WATCH watch(this, atom);
  unlink_atom(atom);
  if (slotted) {
    target.m_slots[lblk_slot(ale, frag)] = atom;
    target.m_ale_stale[ale] = true;
  } else {
    target.m_unslotted.push_back(atom);
  }
  m_positions[atom] = POSITION{lab, ale, frag};
}

void FMAIN_LAB_MANAGER::remove_atom_from_lab(const CDB_ATOM_NODE* atom) {
  const POSITION_WATCH watch(this, atom);
  unlink_atom(atom);
}

// The vacated ALE is marked stale so its view gets rebuilt. The erase from the unslotted list
// depends on the atom being listed there, which holds as long as both views agree.
void FMAIN_LAB_MANAGER::unlink_atom(const CDB_ATOM_NODE* atom) {
  auto it = m_positions.find(atom);
  if (it == m_positions.end()) return;
  const POSITION where = it->second;
  m_positions.erase(it);
  LAB& lab = m_labs[where.m_lab];
  if (where.m_ale >= 0) {
    lab.m_slots[lblk_slot(where.m_ale, where.m_frag)] = nullptr;
    lab.m_ale_stale[where.m_ale] = true;
  } else {
    lab.m_unslotted.erase(std::find(lab.m_unslotted.begin(), lab.m_unslotted.end(), atom));
  }
}

// Every listed atom has already been matched in the map, so comparing the count with the map size
// at the end catches map entries that no LAB lists. For example, two slotted atoms plus one
// unslotted atom give a count of 3, so a map with 4 entries fails.
bool FMAIN_LAB_MANAGER::verify(std::string* why) const {
  auto fail = [why](std::string text) {
    if (why) *why = std::move(text);
    return false;
  };
  size_t listed = 0;
  for (int lab = 0; lab < num_labs(); ++lab) {
    const LAB& l = m_labs[lab];
    for (int s = 0; s < LBLK_SLOTS_PER_LAB; ++s) {
      if (!l.m_slots[s]) continue;
      ++listed;
      auto it = m_positions.find(l.m_slots[s]);
      if (it == m_positions.end() || it->second.m_lab != lab ||
          it->second.m_ale != lblk_ale_of(s) || it->second.m_frag != lblk_frag_of(s))
        return fail("LAB " + std::to_string(lab) + " slot " + std::to_string(s) +
                    " holds an atom the atom map places elsewhere");
    }
    for (const CDB_ATOM_NODE* atom : l.m_unslotted) {
      ++listed;
      auto it = m_positions.find(atom);
      if (it == m_positions.end() || it->second.m_lab != lab || it->second.m_ale != -1)
        return fail("LAB " + std::to_string(lab) +
                    " lists an unslotted atom the atom map places elsewhere");
    }
    // A LAB without a site (m_site_y < 0) skips the site check.
    if (l.m_site_y >= 0 && fetch_lab_id_at_location(l.m_site_x, l.m_site_y) != lab)
      return fail("LAB " + std::to_string(lab) + " is not found at its site");
  }
  if (listed != m_positions.size()) return fail("the atom map holds atoms no LAB lists");
  return true;
}

void FMAIN_LAB_MANAGER::set_atom_locked(const CDB_ATOM_NODE* atom, bool locked) {
  if (locked)
    m_locked.insert(atom);
  else
    m_locked.erase(atom);
}

bool FMAIN_LAB_MANAGER::get_lab_location(int lab, float& x, float& y) const {
  const LAB& l = checked(lab);
  if (!l.m_has_location) return false;
  x = l.m_x;
  y = l.m_y;
  return true;
}

void FMAIN_LAB_MANAGER::set_lab_location(int lab, float x, float y, int origin) {
  // Any nonzero origin fails this assertion.
  MSG_ASSERT(origin == 0, "PLACE");
  LAB& l = checked(lab);
  l.m_has_location = true;
  l.m_x = x;
  l.m_y = y;
}
