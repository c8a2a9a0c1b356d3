// VESK_CLUSTER_GEN: the other LABs an atom could move into, alone or with
// its packed partner, nearest first, before the location evaluator scores
// them. Every LAB within a Manhattan radius of the atom's LAB is taken that
// may be modified, has a location, lies inside both atoms' location
// constraints and regions, holds no LUT-RAM and can clock the registers.
#pragma once

#include <vector>

class CDB_ATOM_NODE;

struct VESK_CLUSTER_CANDIDATE {
  int lab;
  float key;  // the distance from the atom's LAB
  float x;    // where to evaluate: the LAB's location
  float y;
};

class VESK_CLUSTER_GEN {
 public:
  // Generates at once; `partner` may be null.
  VESK_CLUSTER_GEN(CDB_ATOM_NODE* atom, CDB_ATOM_NODE* partner);
  // The next candidate of the walk; null at the end.
  const VESK_CLUSTER_CANDIDATE* next();

  CDB_ATOM_NODE* m_atom;
  CDB_ATOM_NODE* m_partner;
  std::vector<VESK_CLUSTER_CANDIDATE> m_candidates;
  int m_next = 0;
  int m_max_distance;
  bool m_use_convex_hull;

 private:
  void generate();
};

// The register clocking test of a fast-recompile place fix-up: the LAB's
// registers with their clock, enable and clear sources and pulse widths
// leave room for `reg`. Passes for anything else.
bool vesk_cluster_accepts_register(const CDB_ATOM_NODE* reg, int lab);
