// The netlist legality check after a pass has edited the netlist: every DSP
// block legal by its rules, every register and LUT well formed.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "cdb/cdb_types.h"

// Messages a check prints at most: `drc_detail_message_limit` (default 100).
int cut_get_drc_detail_message_limit_from_global_namespace();

// True when the netlist (and its child netlists, except those in `skip`) is
// legal. With `print` set the first `message_limit` problems are printed as
// warnings; `messages`, when given, receives them all. `check_registers` and
// `check_luts` choose the checks beside the DSPs'.
bool cut_legality_check_atom_netlist(int family, int message_limit, const CDB_ATOM_NETLIST* netlist, bool print,
                                     bool check_registers, bool check_luts,
                                     const std::set<const CDB_ATOM_NETLIST*>& skip,
                                     std::vector<std::string>* messages = nullptr);
