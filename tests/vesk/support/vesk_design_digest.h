// The state a pass must give back when it undoes itself: netlist,
// placement, masks, LAB slots, SLM data and the atom-to-cell marks.
#pragma once

#include <string>

class CDB_ATOM_NETLIST;
class FMAIN_LAB_MANAGER;

std::string vesk_design_digest(const CDB_ATOM_NETLIST& netlist, const FMAIN_LAB_MANAGER& lab_mgr);
