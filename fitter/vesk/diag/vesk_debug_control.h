// Developer controls at a breakpoint: LAB legality of the running call, one
// report command of the timing analyser, the timing corner, and the fitter's
// incremental timing set up again after edits.
#pragma once

#include "h/vesk_export.h"

// The LAB manager's own answer, then every LAB checked as the design rules
// do (mode 2). False with "No design", "No facade", "No lab_mgr" or "No LAB
// <n>" when that is missing.
VESK_EXPORT bool vesk_is_ble_netlist_legal();
VESK_EXPORT bool vesk_is_lab_legal(int lab);
// Hands the text to the analyser's closed set of report commands; a command
// it does not know is reported as such.
VESK_EXPORT void vesk_run_sta_tcl_cmd(const char* command);
// Makes current the corner whose timing model's debug string is `name`.
// Timing is not updated.
VESK_EXPORT void vesk_debug_set_corner(const char* name);
// Tells the fitter the netlist changed and has its incremental-timing
// utility made over the loaded models when it has none.
VESK_EXPORT void vesk_debug_run_post_fit_dat();
