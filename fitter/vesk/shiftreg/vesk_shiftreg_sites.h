// The LUT-RAM capable LABs that converted shift registers may still take.
// The columns of one LAB share their write addresses, so a LAB holds the
// columns of one memory (one part of a split candidate) only, one column to
// an empty ALE; a memory wider than a LAB takes the next. Columns are placed
// only before routing, after the conversion can no longer be undone: a
// candidate that would find no LAB is skipped before anything is made.
#pragma once

#include <array>
#include <map>
#include <utility>
#include <vector>

#include "dev/dygr_lab_layout.h"

class CDB_ATOM_NETLIST;
class CDB_ATOM_NODE;
class DYGR_PLACE_INFO;

class VESK_SHIFTREG_MLAB_SITES {
 public:
  // The capable LABs with the atoms in each of their ALEs; those that hold
  // a placed column, and those that the columns still without a site will
  // take, hold a memory.
  VESK_SHIFTREG_MLAB_SITES(const CDB_ATOM_NETLIST& netlist, const DYGR_PLACE_INFO& place);

  // Whether LABs are left for memories of the given column counts once the
  // registers `removed` (those the conversion replaces) are gone.
  bool fits(const std::vector<int>& memories, const std::vector<const CDB_ATOM_NODE*>& removed) const;
  // Takes the LABs of memories that fit, and frees the removed registers' ALEs.
  void take(const std::vector<int>& memories, const std::vector<const CDB_ATOM_NODE*>& removed);
  // The capable LABs without a memory that have an empty ALE.
  int free_labs() const;

 private:
  struct LAB {
    std::array<int, DYGR_ALES_PER_LAB> atoms{};  // per ALE
    bool memory = false;
  };
  using XY = std::pair<int, int>;
  using LABS = std::map<XY, LAB>;

  // The LAB and ALE of a placed atom in a capable LAB; null when it has none.
  std::pair<LAB*, int> ale_of(LABS& labs, const CDB_ATOM_NODE* atom) const;
  // Takes the LABs of the memories from `labs`; false when they run out.
  bool assign(LABS& labs, const std::vector<int>& memories, const std::vector<const CDB_ATOM_NODE*>& removed) const;
  // Takes the LABs of one memory, the one with the least room that holds
  // the rest first, else the one with the most.
  static bool assign_one(LABS& labs, int columns);

  const DYGR_PLACE_INFO& m_place;
  LABS m_labs;
};
