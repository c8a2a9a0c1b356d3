// Placing, before routing, the atoms that have connections but no location
// (registers a pre-route stage created, as before placement; MLAB columns a
// stage left at a BLE position): each goes to the legal free site nearest its
// coordinates, or without them the centroid of its connections.
#pragma once

#include <string>
#include <vector>

class HOST_DESIGN;
class CDB_ATOM_NODE;
class DYGR_PLACE_INFO;

// The atom drives a load or has a driven input.
bool route_has_connections(const CDB_ATOM_NODE* atom);
// No site yet: no gid, or a column on a gid that is no column site (a
// column takes its model register's gid when it is made).
bool route_needs_site(const CDB_ATOM_NODE* atom, const DYGR_PLACE_INFO& place);
// Which unplaced atoms to place: all, or only I/O pads and DSP and memory
// blocks (which the steps between pre-route stages do not place).
enum class ROUTE_PLACE_KINDS { ALL, PADS_AND_BLOCKS };
// The atoms placed, in id order; false with `error` naming every atom that
// has no legal free site (LUTs, registers and columns by the LAB legality
// rules, a column only at fragment 0 of a LUT-RAM capable LAB, I/O pads and
// blocks on a free site of their kind), and then none is placed.
bool route_place_unplaced(HOST_DESIGN& design, std::vector<CDB_ATOM_NODE*>& placed, std::string& error,
                          ROUTE_PLACE_KINDS kinds = ROUTE_PLACE_KINDS::ALL);
