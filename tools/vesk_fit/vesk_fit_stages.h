// Running optimisation stages: the module is loaded as a fitter loads it and
// its entry point is called once per stage, with a report of timing and
// netlist changes around each call.
#pragma once

#include <string>
#include <utility>
#include <vector>

// A slack of VESK_FIT_NO_SLACK means the value does not exist (no endpoint,
// or the clock had no paths on that side of the stage).
constexpr int VESK_FIT_NO_SLACK = 0x7fffffff;

struct VESK_FIT_CLOCK_TIMING {
  std::string clock;  // "all" for the whole design
  int wns_before, wns_after;
  int tns_before, tns_after;
};

struct VESK_FIT_STAGE_REPORT {
  int strategy;
  bool ok;
  double seconds;
  std::vector<VESK_FIT_CLOCK_TIMING> clocks;
  int worst_hold_before, worst_hold_after;
  int atoms_before, atoms_after;
  int created, deleted, moved;
  int repinned;  // LUTs that kept their place but whose inputs sit on other pins
  // The compile-report tables the stage added: name, then rows (header first).
  std::vector<std::pair<std::string, std::vector<std::vector<std::string>>>> tables;
};

// The module's exported `symbol`, the module loaded as a fitter loads it;
// nullptr, with the reason on stderr, when it cannot be loaded.
void* vesk_fit_module_symbol(const char* symbol);

// "-" for VESK_FIT_NO_SLACK, else "<ps> ps".
std::string vesk_fit_slack_text(int ps);
// The worst WNS over the clocks of the current design (all loaded corners).
int vesk_fit_worst_wns();
// The WNS of each clock ("all" for the whole design) over all loaded corners.
std::vector<std::pair<std::string, int>> vesk_fit_wns_per_clock();
// The critical path of each clock with timed paths, over all loaded corners:
// its period less its WNS.
std::vector<std::pair<std::string, int>> vesk_fit_critical_path_per_clock();

// The module's strategies, the stage numbers --stage accepts.
bool vesk_fit_is_stage(int stage);
// One line per stage: its number and what it is.
std::string vesk_fit_stage_help();

// Registers and design outputs (I/O pad inputs), and those that no timed
// path reaches, of the current design's timing netlist (built if missing).
struct VESK_FIT_ENDPOINTS {
  int endpoints;
  int unconstrained;
};
VESK_FIT_ENDPOINTS vesk_fit_count_endpoints();

// Runs the stages in order on the current design, prints each stage's report
// and appends it to `reports`. Returns the exit status: 0 when every stage
// succeeded, 1 when one returned false, 2 when the module cannot be loaded.
// `post_apl_ble_opts` is the call option do_post_apl_ble_opts of every stage.
int vesk_fit_run_stages(const std::vector<int>& stages,
                        std::vector<VESK_FIT_STAGE_REPORT>& reports, bool post_apl_ble_opts = false);
