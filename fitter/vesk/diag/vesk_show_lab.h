// LAB inspection: the placer's view of a LAB (its line and slot list) and
// the placement database's view of a location (its sub-locations 0 to 59),
// and the one-LAB writer that the LAB dump and the design rules share.
#pragma once

#include <cstdio>
#include <vector>

#include "h/vesk_export.h"

class CDB_ATOM_NODE;
class FMAIN_LAB_MANAGER;

// The LAB's line and, when it is modifiable, its slots; "No facade" without
// the placer. Works without the design context.
VESK_EXPORT void vesk_show_lab_by_id(int lab);
// The map of the LAB location the atom (gid) is on; needs the design context.
VESK_EXPORT void vesk_show_lab_of_atom(CDB_ATOM_NODE* atom);
VESK_EXPORT void vesk_show_lab_of_gid(unsigned gid);
// One block per slot: empty, or the atom with its kind, path and inputs.
VESK_EXPORT void vesk_show_lab_slots(const std::vector<CDB_ATOM_NODE*>& slots);

// One LAB with a location: its line and, with `with_slots` and a modifiable
// LAB, its slots; into `file`, or as debug messages when it is null.
void vesk_dump_lab(const FMAIN_LAB_MANAGER& lab_mgr, FILE* file, unsigned lab, bool with_slots);
void vesk_dump_lab_slots(FILE* file, const std::vector<CDB_ATOM_NODE*>& slots);
