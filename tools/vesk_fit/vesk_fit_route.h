// The fitter's order around routing: the pre-route stages given, then the
// routing when asked, then the post-route stages.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "route/route_design.h"
#include "vesk_fit_stages.h"

// Stages 32 to 512 run on routed designs, the others before routing.
bool vesk_fit_is_post_route_stage(int stage);
// Whether the stages can run in fitter order on a design that is `routed`
// (when loaded) with routing asked for or not; false with `error` saying why.
bool vesk_fit_check_stage_order(const std::vector<int>& stages, bool route, bool routed, std::string& error);

struct VESK_FIT_FLOW {
  std::vector<VESK_FIT_STAGE_REPORT> stages;
  std::optional<ROUTE_REPORT> routing;  // when the design was routed here
  bool routing_failed() const { return routing && !routing->routed; }
};

// Runs the pre-route stages, then (with `route`) places the atoms that have
// no location and routes the current design, printing the routing report,
// then the post-route stages. A design loaded routed keeps its routes. The
// exit status: 0, 1 when a stage or the routing failed (nothing runs after
// a failed routing), 2 when the module cannot be loaded.
int vesk_fit_run_flow(const std::vector<int>& stages, bool route, bool post_apl_ble_opts, VESK_FIT_FLOW& flow);
