// The fitter's own steps between the module's stages: clustering of the
// atoms a stage created or moved by coordinates into LABs, legalisation of
// the LABs a stage changed, the timing-driven quench before the post-quench
// stage, and the commit of every LAB slot to its location gid. After a
// commit the LAB manager, the atoms' coordinates and gids and PLACE_DB agree
// (see docs/flow.md).
#pragma once

#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class CDB_ATOM_NODE;
class HOST_DESIGN;

// Where one atom sits as far as each placement database says.
struct FSTEP_PLACEMENT {
  int lab = -1;  // LAB manager: LAB, ALE and fragment (-1: none)
  int ale = -1;
  int frag = -1;
  float x = -1.0f;  // estimated (BLE) coordinates; negative: none
  float y = -1.0f;
  unsigned gid = ~0u;  // location gid
  bool operator==(const FSTEP_PLACEMENT&) const = default;
};

// The placement of every atom by id, taken before a stage so that the steps
// after it know what the stage changed.
using FSTEP_SNAPSHOT = std::unordered_map<unsigned, FSTEP_PLACEMENT>;
FSTEP_SNAPSHOT fstep_snapshot(const HOST_DESIGN& design);
// Atoms present in both whose LAB, slot or gid differ.
int fstep_count_moved(const FSTEP_SNAPSHOT& before, const FSTEP_SNAPSHOT& after);

struct FSTEP_RESULT {
  bool ok = true;
  std::string error;  // the first atom that found no legal place
  int placed = 0;     // atoms that had no LAB slot and got one
  int moved = 0;      // atoms that changed LAB slot or gid
  int moved_registers = 0;  // clustering: registers among them, moved by coordinates at the stage
  int evicted = 0;    // atoms taken out of an illegal LAB (legalisation)
  bool changed() const { return placed || moved || evicted; }
};

// The mean position of the atoms the atom connects to (clocks and global
// signals left out), an atom in `chosen` at the site chosen for it there
// (placement picks sites for several atoms before committing any); false when
// none has a position.
using FSTEP_CHOSEN_SITES = std::map<const CDB_ATOM_NODE*, std::pair<int, int>>;
bool fstep_connection_centroid(const CDB_ATOM_NODE* atom, double& x, double& y,
                               const FSTEP_CHOSEN_SITES* chosen = nullptr);

// Clustering: every LUT and register that sits in no LAB slot goes into a
// legal slot of the LAB nearest its coordinates (its connections' centroid
// when it has none): those a stage created, those a stage took out of their
// LAB, and those whose coordinates a stage moved (against `before`) while
// their LAB stayed. An atom on the gid of a free slot, in no LAB before and
// after, is slotted there. The ALE each MLAB column without a site would
// take now is kept from them (columns get their sites only before routing).
// Legalisation then checks every LAB whose contents changed by the full LAB
// legality rules and moves atoms out of an illegal one, those the stage
// brought in first, to the nearest legal LAB.
FSTEP_RESULT fstep_cluster_and_legalise(HOST_DESIGN& design, const FSTEP_SNAPSHOT& before);

// The quench: a low-temperature timing-driven refinement of the LAB
// placement (LABs move whole), kept when the critical path shortens. The
// timing netlist is built anew.
FSTEP_RESULT fstep_quench(HOST_DESIGN& design);

// Commit: each atom in a LAB slot gets that slot's gid and the LAB's site as
// coordinates; PLACE_DB follows; a register's data input takes the
// dedicated path exactly when the LUT of its own half-ALE drives it. The timing netlist is
// built anew when anything changed.
FSTEP_RESULT fstep_commit(HOST_DESIGN& design);

// After routing the gids are the placement: the LAB manager follows them
// (an atom on a LAB slot's gid sits in that slot, any other in no LAB), so
// that a design file names one place; one without a position takes its
// LAB's. Returns the atoms whose LAB changed.
int fstep_follow_gids(HOST_DESIGN& design);
// The same for `atoms` alone; a deleted one among them leaves its LAB.
int fstep_follow_gids(HOST_DESIGN& design, const std::vector<CDB_ATOM_NODE*>& atoms);
