// The stage entry: one call of `vesk` is one optimisation stage of the
// fitter, framed for the host and bracketed by the per-call singletons.
#pragma once

#include <string>

#include "h/vesk_export.h"
#include "h/vesk_strategy.h"

class CDB_ATOM_NETLIST;

VESK_EXPORT bool vesk(VESK_STRATEGY_TYPE type, VESK_OPTIONS options);

// Default of vesk_disable_profile_bins for every algorithm's profiling
// switch: true at load, lowered by some stages for their duration.
extern bool vesk_disable_profile_bins_default;

// Strategy 1's precondition: every non-hierarchical atom without a location
// has both BLE coordinates set. Reports the first one that has not.
bool vesk_check_atom_placement();
// Unsets the BLE coordinates of unplaced LUTs and registers that hold
// positive ones.
void vesk_clear_ble_placement(CDB_ATOM_NETLIST* netlist);
// Writes the whole netlist as Verilog named by the dump prefix and `name`;
// warns when no design is loaded or the file cannot be written.
void vesk_dump_verification_verilog(const char* name);
// `prefix`, the stage number and the stage title in characters safe for file
// names, with ".v": "_golden_1_VESK_Post_APL-BLE.v".
std::string vesk_verification_dump_name(const char* prefix, int strategy);

// The per-call singletons, created in order and destroyed in reverse.
void vesk_create_singletons(VESK_STRATEGY_TYPE type, VESK_OPTIONS options);
void vesk_destroy_singletons();
