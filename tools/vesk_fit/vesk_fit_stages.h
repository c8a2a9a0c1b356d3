// Running optimisation stages: the module is loaded as a fitter loads it and
// its entry point is called once per stage, with a report of timing and
// netlist changes around each call.
#pragma once

#include <vector>

// Runs the stages in order on the current design. Returns the exit status:
// 0 when every stage succeeded, 1 when one returned false, 2 when the module
// cannot be loaded.
int vesk_fit_run_stages(const std::vector<int>& stages);
