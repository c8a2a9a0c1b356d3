// Brings the timing netlist in line with atom-netlist edits and annotates
// interconnect edges with the estimator's formula.
#pragma once

#include <vector>

#include "cdb/cdb_types.h"

class CMP_FACADE;

class PTI_DELAY_ANNOTATOR {
 public:
  PTI_DELAY_ANNOTATOR(CMP_FACADE* facade, bool flag);

  // On before routing: rebuilt iterms are re-estimated. Off, an iterm that
  // already has its edge keeps its (routed) delays; new atoms, and the fanout
  // of rebuilt oterms, are estimated either way.
  bool m_reestimate_connections = false;

  // New atoms and atoms with changed parameters get their cells anew; ids of
  // atoms gone are removed, other ids rebuilt; the fanout of each oterm and
  // the connection of each iterm are redone.
  void rebuild_netlist_for_atoms(const std::vector<CDB_ATOM_NODE*>& new_atoms,
                                 const std::vector<CDB_ATOM_NODE*>& param_atoms,
                                 const std::vector<unsigned>& ids,
                                 const std::vector<CDB_ATOM_OTERM*>& oterms,
                                 const std::vector<CDB_ATOM_ITERM*>& iterms);
  // Writes the estimate of the iterm's connection onto its interconnect edge
  // (creating the edge when the driver has a node and none exists).
  void annotate_iterm(const CDB_ATOM_ITERM* iterm);
};

// Writes the estimate of every interconnect edge into and out of the atom
// from the positions as they are now, so the next timing update sees where
// the atom went; while a stage runs, the current corner of an edge with an
// unplaced end keeps the module's estimate. Nothing without a timing netlist
// or without a cell.
void pti_reestimate_atom_connections(const CDB_ATOM_NODE* atom);

// While alive, no module is estimating: the host's own steps between stages.
// Every edge an atom move re-estimates takes the host's estimate, those with
// an unplaced end included.
class PTI_HOST_ESTIMATES_SCOPE {
 public:
  PTI_HOST_ESTIMATES_SCOPE();
  ~PTI_HOST_ESTIMATES_SCOPE();
  PTI_HOST_ESTIMATES_SCOPE(const PTI_HOST_ESTIMATES_SCOPE&) = delete;
  PTI_HOST_ESTIMATES_SCOPE& operator=(const PTI_HOST_ESTIMATES_SCOPE&) = delete;
};

// After a stage: every interconnect edge with an unplaced end, which carries
// the module's estimate, takes the host's, the delay the commit will give it
// (an atom in a LAB slot at its LAB, the dedicated path by the slots), once
// both ends have a position (a LAB slot or coordinates). So a stage ends with
// the timing its placement is committed with. Returns the edges whose delays
// changed.
int pti_reestimate_unplaced_connections();
