// Grid points in rings of growing Manhattan distance around a centre, kept
// inside an atom's location constraint and region: the places the post-route
// moves and duplications, and register packing, try in order.
#pragma once

#include <utility>
#include <vector>

class CDB_ATOM_NODE;

// Rings 1 to `radius` around (x, y), each ring from (x, y + k) outward in a
// fixed order; the centre never comes back, a radius below 1 gives nothing.
// With an atom, points outside its constraint box, or outside every
// rectangle of its (non-floating, multi-rectangle) region, are left out.
std::vector<std::pair<int, int>> vesk_collect_ring_locations(int x, int y, int radius, const CDB_ATOM_NODE* atom);
