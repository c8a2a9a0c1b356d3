// The module's unit tester from the command line: a script run inside the
// stage calls (--unit), and single command lines sent to the module's
// exported tester after the stages (--unit-cmd).
#pragma once

#include <string>
#include <vector>

#include "vesk_fit_output.h"

struct VESK_FIT_FLOW;

struct VESK_FIT_UNIT {
  std::string script;              // --unit, or the setting vesk_run_unit_script
  std::string option = "--unit";   // which of the two named it, for the messages
  std::vector<std::string> lines;  // --unit-cmd, in order
};

// A script named by the setting vesk_run_unit_script (--set, --ini) is taken
// as --unit takes it: unchecked, it would run in every call of the module
// and could be replaced by an output. False, with `error`, when --unit names
// a script too.
bool vesk_fit_unit_take_setting(VESK_FIT_UNIT& unit, std::string& error);
// Before any stage: a script must be readable, at most 16 MiB, and cannot go
// with --flow (a call with a script runs the tester alone). It is read once
// here (a pipe too) and vesk_run_unit_script names a copy of its text; sets,
// unless the user set them, the module's debug level 2 and
// report_fmax_per_phase. `files`: the files the script's lines and the
// single lines read, as the module's tester reads the lines. False with
// `error`.
bool vesk_fit_unit_prepare(const VESK_FIT_UNIT& unit, bool flow_all, std::vector<VESK_FIT_LINE_FILE>& files,
                           std::string& error);
// The stage a script runs in when no --stage is given: 8 on a placed design,
// 32 on a routed one (or one that --route routes).
int vesk_fit_unit_default_stage(bool routed);
// After the --stage calls: the script is theirs alone. A later call of the
// module (the RACAD) would otherwise run the tester in place of its own flow.
void vesk_fit_unit_end_script(const VESK_FIT_UNIT& unit);
// Sends each line to the module's vesk_unit_run_cmd, then "vpr_postlude",
// then runs the host's steps after them (`flow` records them). The exit
// status: 0, 1 when a host step failed (the design is then not whole and is
// not written), 2 when the module cannot be loaded.
int vesk_fit_unit_run_lines(const std::vector<std::string>& lines, VESK_FIT_FLOW& flow);
// After the script, the lines and every step they go with: 1, with the
// count ("refused N of M lines", each script line counted once over the
// runs of its script), when the tester refused a line (the other lines and
// steps ran), 2 when the module cannot be loaded, else 0.
int vesk_fit_unit_refused_status(const VESK_FIT_UNIT& unit);
