// Convex-hull placement of registers: a register (with the LUT packed with
// it, when that moves along) goes to the centroid of its connections, each
// weighted by how little slack it has and how far it runs.
#pragma once

#include <cstdio>
#include <vector>

class CDB_ATOM_NODE;
class FUTIL_CONVEX_HULL;

// The LUT or register packed with the atom at its location, or null.
CDB_ATOM_NODE* vesk_find_hull_partner(CDB_ATOM_NODE* atom);
// Adds the weighted locations of the atom's connections; the connection to
// `partner` counts 200 ps tighter when the partner stays, and not at all
// when it moves along.
void vesk_add_atom_to_convex_hull(FUTIL_CONVEX_HULL& hull, CDB_ATOM_NODE* atom, CDB_ATOM_NODE* partner,
                                  bool partner_fixed);
// Adds the register and its partner; returns the partner when it must move
// with the register (mode 0 and a partner that can move), else null.
CDB_ATOM_NODE* vesk_add_ff_to_convex_hull(FUTIL_CONVEX_HULL& hull, CDB_ATOM_NODE* reg, int mode);
// Moves one register to its hull's centroid: mode 0 moves the packed partner
// along, 1 leaves it, 2 keeps a register with a partner in place. Returns the
// atoms moved: 0, 1 (the register) or 2 (with its partner).
int vesk_move_ff_to_hull_centroid(CDB_ATOM_NODE* reg, int mode);
// Moves each register in order as above.
void vesk_convex_hull_place_flops(const std::vector<CDB_ATOM_NODE*>& regs, int mode);
// Where the moves write their centroid and "Moved" lines; null: nowhere.
void vesk_set_convex_hull_dump(FILE* dump);
