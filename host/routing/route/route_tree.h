// One net's routes as the routing database stores them and design files
// carry them: the elements in tree order (each after its parent) and each
// routed sink below the element its route ends at.
#pragma once

#include <utility>
#include <vector>

#include "cdb/cdb_types.h"

struct ROUTE_TREE {
  const CDB_ATOM_OTERM* source = nullptr;
  std::vector<unsigned> gids;
  // Per element: its parent's position in `gids`; -1 for the elements that
  // follow the source (the driver's output, or the fanout of the slot a
  // driving register sits on).
  std::vector<int> parents;
  std::vector<std::pair<const CDB_ATOM_ITERM*, int>> sinks;  // sink, position of its last element
};
