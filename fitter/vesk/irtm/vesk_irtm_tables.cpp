// The engine's tables of queue objects: live registers by atom id, the
// objects of registers a move deleted (revived by an undo), and the pins.
#include "cdb/cdb_atom_netlist.h"
#include "cdb/cdb_atom_node.h"
#include "irtm/vesk_irtm_engine.h"
#include "place/place_db.h"
#include "util/vesk_message.h"

// Finds only live registers; the stored object must be bound to this same atom.
IRTM_FF* IRTM_ENGINE::find_ff(const CDB_ATOM_NODE* atom) const {
  auto it = m_ff_by_atom.find(atom->get_id());
  if (it == m_ff_by_atom.end()) return nullptr;
  IRTM_FF* result = it->second.get();
  VESK_ASSERT(result->get_atom() == atom);
  return result;
}

IRTM_FF* IRTM_ENGINE::get_or_create_ff(CDB_ATOM_NODE* atom) {
  // Returns null for non-registers and unplaced atoms. A live object is found through the atom
  // placed at this atom's location, which must be this atom.
  if (!atom || !atom->is_ff() || atom->get_location_index() == CDB_ATOM_NO_LOCATION) return nullptr;
  if (const CDB_ATOM_NODE* placed = PLACE_DB::get()->get_atom(atom->get_location_index()))
    if (IRTM_FF* ff = find_ff(placed)) {
      if (ff->get_atom() != atom) VESK_ASSERT(0);
      return ff;
    }
  std::unique_ptr<IRTM_FF> ff;
  // A register that a move deleted gets its old object back. A new object starts from the tried
  // mask kept for its atom id, if one is kept.
  if (auto it = m_deleted_ffs.find(atom->get_id()); it != m_deleted_ffs.end()) {
    // Its tried and scheduled masks stay: the kinds that failed are remembered.
    ff = std::move(it->second);
    VESK_ASSERT(ff->is_deleted());
    m_deleted_ffs.erase(it);
    ff->bind(atom);
  } else {
    ff = std::make_unique<IRTM_FF>(atom);
    if (m_kept_tried)
      if (const auto kept = m_kept_tried->find(atom->get_id()); kept != m_kept_tried->end())
        ff->m_tried_mask = kept->second;
  }
  IRTM_FF* result = ff.get();
  m_ff_by_atom[atom->get_id()] = std::move(ff);
  return result;
}

// Returns false when there is no live object. Otherwise the object is parked by atom id, so
// get_or_create_ff can revive it after an undo.
bool IRTM_ENGINE::forget_ff(unsigned atom_id) {
  auto it = m_ff_by_atom.find(atom_id);
  if (it == m_ff_by_atom.end()) return false;
  it->second->mark_deleted();
  const auto iter2 = m_deleted_ffs.emplace(atom_id, std::move(it->second));
  VESK_ASSERT(iter2.second);
  m_ff_by_atom.erase(it);
  return true;
}

IRTM_PIN* IRTM_ENGINE::get_or_create_pin(const CDB_ATOM_LOGICAL_PORT& pin) {
  // Makes one pin object per port on first request; returns null for a null port or an atom the
  // netlist lacks.
  if (pin.is_null() || !m_netlist->get_atom_by_id(static_cast<unsigned>(pin.get_atom_id()))) return nullptr;
  IRTM_PIN*& entry = m_pins[pin];
  if (!entry) entry = new IRTM_PIN(pin);
  return entry;
}
