/*
 * Keeps location constraints keyed by atom id, plus the set of ids inserted during fitting. Every
 * lookup goes through get_atom_location_constraint, which returns a default, empty constraint for
 * an unknown id, so callers test is_empty rather than presence. An addition is accepted only when
 * the atom has no constraint or already holds the identical one. Setting by id either replaces or
 * erases, copying moves a constraint from one atom to another, and deleting an atom drops both its
 * id and its constraint.
 */
#include "fitcc/fitcc_design.h"

#include "cdb/cdb_atom_node.h"
#include "msg/msg.h"

// find is used rather than operator[] so that a lookup never adds an entry. A missing id gives a
// default constraint with has=false and region FMAIN_NO_REGION, which is_empty reports as empty.
FMAIN_LOCATION_CONSTRAINT FITCC_DESIGN::get_atom_location_constraint(unsigned atom_id) const {
  auto it = m_constraints.find(atom_id);
  return it == m_constraints.end() ? FMAIN_LOCATION_CONSTRAINT{} : it->second;
}

bool FITCC_DESIGN::may_add_atom_location_constraint(const CDB_ATOM_NODE* atom,
                                                    const FMAIN_LOCKED_CONSTRAINT& box,
                                                    int source) const {
  const FMAIN_LOCATION_CONSTRAINT existing = get_atom_location_constraint(atom->get_id());
  // Equality compares box, source and region. The candidate has region -1, so an atom holding a
  // region-only constraint such as region 3 is refused. Re-adding the same box with the same
  // source passes, so repeating an addition is harmless.
  return existing.is_empty() || existing == FMAIN_LOCATION_CONSTRAINT(box, source);
}

void FITCC_DESIGN::add_atom_location_constraint(const CDB_ATOM_NODE* atom,
                                                const FMAIN_LOCKED_CONSTRAINT& box, int source) {
  // Checked before the assignment below, which overwrites whatever the atom holds.
  if (!may_add_atom_location_constraint(atom, box, source))
    MSG_INTERNAL_ERROR::report("may_add_atom_location_constraint(atom, box, source)", "FITCC",
                               __FILE__, __LINE__);
  // An added constraint carries a box and a source but no region.
  m_constraints[atom->get_id()] = FMAIN_LOCATION_CONSTRAINT(box, source);
}

void FITCC_DESIGN::clear_atom_constraints(const CDB_ATOM_NODE* atom) {
  // Erasing an id that has no constraint changes nothing.
  m_constraints.erase(atom->get_id());
}

void FITCC_DESIGN::set_atom_location_constraint(unsigned atom_id,
                                                const FMAIN_LOCATION_CONSTRAINT& constraint) {
  // Empty constraints are kept out of the map, so constraints() lists only atoms with something
  // set, and setting an empty constraint acts as a clear.
  if (constraint.is_empty())
    m_constraints.erase(atom_id);
  else
    m_constraints[atom_id] = constraint;
}

void FITCC_DESIGN::insert_atom(const CDB_ATOM_NODE* atom, bool, bool) {
  // Both flags are ignored, and inserting an id twice leaves one entry.
  m_inserted.insert(atom->get_id());
}

void FITCC_DESIGN::copy_atom_location_constraints(const CDB_ATOM_NODE* from,
                                                  const CDB_ATOM_NODE* to, bool region_only,
                                                  bool override_existing) {
  const FMAIN_LOCATION_CONSTRAINT source = get_atom_location_constraint(from->get_id());
  // An unconstrained source copies nothing, so the target's existing constraint is never cleared
  // here.
  if (source.is_empty()) return;
  // Without override_existing, a constraint the target already holds wins.
  if (!override_existing && !get_atom_location_constraint(to->get_id()).is_empty()) return;
  // region_only drops the box and uses the default source, keeping just the region index.
  m_constraints[to->get_id()] =
      region_only ? FMAIN_LOCATION_CONSTRAINT::in_region(source.get_region_index()) : source;
}

void FITCC_DESIGN::delete_atom_no_free(const CDB_ATOM_NODE* atom, bool, bool) {
  // The atom object itself stays untouched; only this record forgets its id and its constraint.
  m_inserted.erase(atom->get_id());
  m_constraints.erase(atom->get_id());
}
