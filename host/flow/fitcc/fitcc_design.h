// The fitter's design record: which atoms it knows and their location
// constraints.
#pragma once

#include <map>
#include <set>

#include "fmain/fmain_constraint.h"

class CDB_ATOM_NODE;

class FITCC_DESIGN {
 public:
  // The atom's constraint; empty (no box, region -1) when it has none.
  FMAIN_LOCATION_CONSTRAINT get_atom_location_constraint(unsigned atom_id) const;
  // False when the atom already holds a different constraint: the caller
  // clears it first.
  bool may_add_atom_location_constraint(const CDB_ATOM_NODE* atom,
                                        const FMAIN_LOCKED_CONSTRAINT& box, int source) const;
  // Refused additions are internal errors; ask may_add first.
  void add_atom_location_constraint(const CDB_ATOM_NODE* atom, const FMAIN_LOCKED_CONSTRAINT& box,
                                    int source);
  void clear_atom_constraints(const CDB_ATOM_NODE* atom);
  // Loading sets constraints by id, before the fitter knows the atoms.
  void set_atom_location_constraint(unsigned atom_id, const FMAIN_LOCATION_CONSTRAINT& constraint);
  const std::map<unsigned, FMAIN_LOCATION_CONSTRAINT>& constraints() const { return m_constraints; }

  // Atoms created during fitting are inserted; deleted ones leave with their
  // constraints. The atom objects stay with the netlist.
  void insert_atom(const CDB_ATOM_NODE* atom, bool update_placement, bool update_timing);
  void copy_atom_location_constraints(const CDB_ATOM_NODE* from, const CDB_ATOM_NODE* to,
                                      bool region_only, bool override_existing);
  void delete_atom_no_free(const CDB_ATOM_NODE* atom, bool update_placement, bool update_timing);
  bool is_inserted(unsigned atom_id) const { return m_inserted.count(atom_id) != 0; }

 private:
  std::map<unsigned, FMAIN_LOCATION_CONSTRAINT> m_constraints;
  std::set<unsigned> m_inserted;
};
