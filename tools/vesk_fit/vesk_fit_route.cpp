/*
 * Runs the requested stages in the fitter's order around routing. The order check refuses
 * post-route stages on a design that neither is nor will be routed, and pre-route stages on a
 * design that is already routed. The run then splits the stages into pre-route and post-route
 * lists. When routing is asked for, it runs the first list, places any atoms still without a
 * location, rebuilding the timing netlist if any were placed, routes, and then runs the second
 * list. Stage reports go into flow.stages, and the routing report goes into flow.routing only when
 * routing ran here.
 */
#include "vesk_fit_route.h"

#include <fmt/format.h>

#include <cstdio>

#include "design/host_design.h"
#include "route/route_place.h"
#include "tdc/tdc_accessories.h"

bool vesk_fit_is_post_route_stage(int stage) {
  // Exactly five stages count as post-route, the powers of two from 32 to 512. Every other stage
  // runs before routing.
  return stage == 32 || stage == 64 || stage == 128 || stage == 256 || stage == 512;
}

// For example, stage 64 on an unrouted design without --route is refused. Stage 8 on a design
// loaded routed is refused even with --route.
bool vesk_fit_check_stage_order(const std::vector<int>& stages, bool route, bool routed, std::string& error) {
  for (int stage : stages) {
    if (vesk_fit_is_post_route_stage(stage) && !route && !routed) {
      error = fmt::format("stage {} runs on a routed design, and this one is not routed: give --route", stage);
      return false;
    }
    if (!vesk_fit_is_post_route_stage(stage) && routed) {
      error = fmt::format("stage {} runs before routing, and the design is routed already", stage);
      return false;
    }
  }
  return true;
}

namespace {

// Places what pre-route stages left without a location, then routes.
ROUTE_REPORT place_and_route(HOST_DESIGN& design) {
  std::vector<CDB_ATOM_NODE*> placed;
  std::string error;
  // When placement fails, the report is returned with only its error set, and no routing is
  // attempted.
  if (!route_place_unplaced(design, placed, error)) {
    ROUTE_REPORT report;
    report.error = error;
    return report;
  }
  if (!placed.empty()) {
    std::printf("placed %zu atoms without a location before routing\n", placed.size());
    // Newly placed atoms change the timing, so the timing netlist is rebuilt before routing.
    tdc_create_timing_netlist(design);
  }
  return route_design(design);
}

}  // namespace

int vesk_fit_run_flow(const std::vector<int>& stages, bool route, bool post_apl_ble_opts, VESK_FIT_FLOW& flow) {
  std::vector<int> before, after;
  // Each list keeps the order the stages were given in.
  for (int stage : stages) (vesk_fit_is_post_route_stage(stage) ? after : before).push_back(stage);
  int status = vesk_fit_run_stages(before, flow.stages, post_apl_ble_opts);
  // Without routing, the post-route stages run straight after the pre-route ones. The order check
  // allows that only on a design loaded routed.
  if (status == 2 || !route) return std::max(status, vesk_fit_run_stages(after, flow.stages, post_apl_ble_opts));
  HOST_DESIGN& design = *HOST_DESIGN::current();
  if (design.is_routed()) {
    std::printf("the design is routed already: its routes are kept\n");
  } else {
    flow.routing = place_and_route(design);
    std::printf("%s", route_report_text(*flow.routing).c_str());
    std::fflush(stdout);
    // A failed routing returns 1 at once, so no post-route stage runs on the unrouted design.
    if (!flow.routing->routed) return 1;
  }
  return std::max(status, vesk_fit_run_stages(after, flow.stages, post_apl_ble_opts));
}
