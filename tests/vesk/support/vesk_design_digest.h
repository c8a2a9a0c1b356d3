// The state a pass must give back when it undoes itself: netlist,
// placement, masks, LAB slots, SLM data, and per input its atom-to-cell mark,
// its saved pin rotation and (given the timing interface) its annotation delta.
#pragma once

#include <string>

class CDB_ATOM_NETLIST;
class FMAIN_LAB_MANAGER;
class VESK_TDB_API;

std::string vesk_design_digest(const CDB_ATOM_NETLIST& netlist, const FMAIN_LAB_MANAGER& lab_mgr,
                               const VESK_TDB_API* api = nullptr);
