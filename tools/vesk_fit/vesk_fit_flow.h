// The fitter's flow around the module's stages: the pre-route stages in the
// fitter's order (16, 1, 2, 4, 8, 1024) with the host's own steps between
// them, the routing, then the post-route stages (128, 32, 64, 256, 512).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fstep/fstep.h"
#include "design/design_use.h"
#include "route/route_design.h"
#include "vesk_fit_stages.h"

// Stages 32 to 512 run on routed designs, the others before routing.
bool vesk_fit_is_post_route_stage(int stage);
// Every stage in the fitter's order, as --flow runs them.
std::vector<int> vesk_fit_flow_stages();
// The order as text: "16, 1, 2, 4, 8, 1024, routing, 128, 32, 64, 256, 512".
std::string vesk_fit_flow_order_text();
// Whether the stages can run on a design that is `routed` (when loaded) with
// routing asked for or not; false with `error` saying why.
bool vesk_fit_check_stage_order(const std::vector<int>& stages, bool route, bool routed, std::string& error);

// The point of the host steps that follow the unit lines (--unit-cmd).
constexpr int VESK_FIT_AFTER_UNIT_LINES = -1;

// The host's steps after one pre-route stage (or before routing): what they
// changed, their time, and the worst WNS before and after them.
struct VESK_FIT_STEP_REPORT {
  int after_stage;   // the stage they follow; 0 before routing, or VESK_FIT_AFTER_UNIT_LINES
  std::string step;  // "clustering", "commit", "quench"
  double seconds;
  int placed, moved, evicted;
  int moved_registers;  // clustering: registers the stage moved by coordinates
  int wns_before, wns_after;  // worst over the clocks; VESK_FIT_NO_SLACK when none
};

// The critical path after the last stage, over all loaded corners.
struct VESK_FIT_CRITICAL_PATH {
  int after_stage;
  std::vector<std::pair<std::string, int>> clocks;  // clock, ps
  int worst;                                        // the longest of them
};

struct VESK_FIT_FLOW {
  std::vector<VESK_FIT_STAGE_REPORT> stages;
  std::vector<VESK_FIT_STEP_REPORT> steps;
  std::optional<ROUTE_REPORT> routing;  // when the design was routed here
  std::optional<VESK_FIT_CRITICAL_PATH> final_path;  // when a stage ran and a clock has timed paths
  std::map<unsigned, int> added_by;     // atom id -> the pre-route stage that added it
  std::optional<DESIGN_DEVICE_USE> device_use;  // at the end of the flow
  std::string failed_steps;  // where a host step failed ("after stage 1"); empty when none did
  bool routing_failed() const { return routing && !routing->routed; }
};

// Runs the stages in the fitter's order, whatever order they were given in
// (a stage given twice runs twice): the pre-route stages, each followed by the host's steps (clustering
// and legalisation of what the stage changed, then the commit of LAB slots
// to gids; the quench before stage 8 when a stage ran before it), then (with
// `route`) places the atoms that still have no location and routes the
// current design, printing the routing report, then the post-route stages.
// A design loaded routed keeps its routes. The exit status: 0, 1 when a stage,
// a host step or the routing failed (nothing runs after a failed step or
// routing), 2 when the module cannot be loaded.
int vesk_fit_run_flow(const std::vector<int>& stages, bool route, bool post_apl_ble_opts, VESK_FIT_FLOW& flow);
// The host's steps after the unit lines (--unit-cmd), which run after the
// last stage: as after a stage, what they changed against `before` is
// clustered, legalised and committed before routing, and the LABs follow
// the gids after it. Reported as after the unit lines; false when a step
// failed.
bool vesk_fit_run_host_steps_after_lines(const FSTEP_SNAPSHOT& before, VESK_FIT_FLOW& flow);
