// Reroute forests: the connections the change manager reroutes together
// with a load, as a forest of input terminals. Several loads' forests are
// united into one without duplicates, in an order taken from logical ports
// rather than addresses, so that runs queue the same reroutes in the same
// order.
#pragma once

#include "cdb/cdb_types.h"
#include "zgl/zgl_forest.h"

using VESK_REROUTE_FOREST = ZGL::FOREST<int, CDB_ATOM_ITERM*>;

// Node order: by the logical port of the iterm.
bool vesk_forest_node_before(const VESK_REROUTE_FOREST& forest, int a, int b);
// Copies of source node s's children, with their subtrees, become target
// node d's last children, in order (ids allocated in pre-order).
void vesk_copy_children(const VESK_REROUTE_FOREST& source, int s, VESK_REROUTE_FOREST& target, int d);
// A copy of source node s with its subtree, linked into the target before
// node `before`, or with `before` -1 as the last child of `parent` (the last
// root when -1). Returns the copy's id.
int vesk_insert_copy(VESK_REROUTE_FOREST& target, int before, int parent, const VESK_REROUTE_FOREST& source, int s);
// Orders the children of `parent` (the roots when -1) by logical port and,
// when `recursive`, every sibling list below them first.
void vesk_sort_siblings(VESK_REROUTE_FOREST& forest, int parent, bool recursive);
// Unites `source` into `target`, both sorted at every level: nodes of the
// same logical port merge level by level, other source subtrees are copied
// whole at their sorted place; target nodes are never reordered.
void vesk_merge_forest(VESK_REROUTE_FOREST& target, const VESK_REROUTE_FOREST& source);
