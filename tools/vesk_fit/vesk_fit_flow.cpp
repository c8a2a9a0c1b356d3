#include "vesk_fit_flow.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>

#include "design/host_design.h"
#include "fstep/fstep.h"
#include "cdb/cdb_atom_netlist.h"
#include "route/route_netlist.h"
#include "route/route_place.h"
#include "tdc/tdc_accessories.h"

namespace {

// The fitter's points; 0 stands for the routing.
constexpr int ROUTING = 0;
constexpr int FLOW_ORDER[] = {16, 1, 2, 4, 8, 1024, ROUTING, 128, 32, 64, 256, 512};

int position(int stage) {
  return static_cast<int>(std::find(std::begin(FLOW_ORDER), std::end(FLOW_ORDER), stage) - std::begin(FLOW_ORDER));
}

std::string point_text(int stage) { return stage == ROUTING ? "routing" : std::to_string(stage); }

// Where a host step ran, as its messages say it.
std::string step_point_text(int after_stage) {
  if (after_stage == VESK_FIT_AFTER_UNIT_LINES) return "after the unit lines";
  return after_stage ? "after stage " + std::to_string(after_stage) : "before routing";
}

// One host step, timed and reported.
bool run_step(int after_stage, const char* name, const std::function<FSTEP_RESULT()>& step, VESK_FIT_FLOW& flow) {
  VESK_FIT_STEP_REPORT report{after_stage, name, 0, 0, 0, 0, 0, vesk_fit_worst_wns(), 0};
  const auto start = std::chrono::steady_clock::now();
  const FSTEP_RESULT result = step();
  report.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  report.placed = result.placed;
  report.moved = result.moved;
  report.evicted = result.evicted;
  report.moved_registers = result.moved_registers;
  report.wns_after = vesk_fit_worst_wns();
  std::printf("  host step %s: %d placed, %d moved, %d evicted, WNS %s -> %s in %.3f s\n", name, report.placed,
              report.moved, report.evicted, vesk_fit_slack_text(report.wns_before).c_str(),
              vesk_fit_slack_text(report.wns_after).c_str(), report.seconds);
  if (!result.ok) {
    std::fprintf(stderr, "vesk_fit: host step %s %s: %s\n", name, step_point_text(after_stage).c_str(), result.error.c_str());
    if (flow.failed_steps.empty()) flow.failed_steps = step_point_text(after_stage);
  }
  std::fflush(stdout);
  flow.steps.push_back(std::move(report));
  return result.ok;
}

// What changed against `before` is clustered, legalised and committed.
bool cluster_and_commit(int after_stage, const FSTEP_SNAPSHOT& before, VESK_FIT_FLOW& flow) {
  HOST_DESIGN& design = *HOST_DESIGN::current();
  if (!run_step(after_stage, "clustering", [&] { return fstep_cluster_and_legalise(design, before); }, flow) ||
      !run_step(after_stage, "commit", [&] { return fstep_commit(design); }, flow))
    return false;
  std::printf("  device: %s\n", design_device_use_text(design_device_use(design)).c_str());
  return true;
}

// The atoms a stage added, as they stand after its host steps.
void note_added(int stage, const FSTEP_SNAPSHOT& before, const HOST_DESIGN& design, VESK_FIT_FLOW& flow) {
  for (const auto& [id, placement] : fstep_snapshot(design))
    if (!before.count(id)) flow.added_by[id] = stage;
}

// Where routing gave up, and which stages added atoms there.
void print_congestion_origin(const VESK_FIT_FLOW& flow, const HOST_DESIGN& design) {
  const ROUTE_REGION region = flow.routing->congested_region();
  if (region.empty()) return;
  std::map<int, int> by_stage;  // 0: loaded
  int atoms = 0;
  for (const CDB_ATOM_NODE* atom : design.netlist()->nodes(CDB_TRAVERSE::FLATTEN)) {
    const ROUTE_SITE site = route_site_of(atom, *design.device());
    if (site.kind == ROUTE_SITE::UNPLACED || !region.contains(site.x, site.y)) continue;
    ++atoms;
    auto it = flow.added_by.find(atom->get_id());
    ++by_stage[it == flow.added_by.end() ? 0 : it->second];
  }
  std::string origin;
  for (const auto& [stage, count] : by_stage)
    if (stage) origin += fmt::format(", {} added by stage {}", count, stage);
  std::printf("flow: the congested region (tiles x %d..%d, y %d..%d) holds %d atoms: %d loaded%s\n", region.x_low,
              region.x_high, region.y_low, region.y_high, atoms, by_stage[0], origin.c_str());
}

// The host's steps after a pre-route stage.
bool run_host_steps(int after_stage, const FSTEP_SNAPSHOT& before, VESK_FIT_FLOW& flow) {
  if (after_stage) std::printf("host steps after stage %d:\n", after_stage);
  else std::printf("host steps before routing:\n");
  return cluster_and_commit(after_stage, before, flow);
}

// Places the atoms of `kinds` that are still without a location; the timing
// netlist follows. `when` names the point in the message.
bool place_unplaced(HOST_DESIGN& design, ROUTE_PLACE_KINDS kinds, const char* when, std::string& error) {
  std::vector<CDB_ATOM_NODE*> placed;
  if (!route_place_unplaced(design, placed, error, kinds)) return false;
  if (!placed.empty()) {
    std::printf("placed %zu atoms without a location %s\n", placed.size(), when);
    tdc_create_timing_netlist(design);
  }
  return true;
}

// Places what is still without a location (blocks and pads), then routes.
ROUTE_REPORT place_and_route(HOST_DESIGN& design) {
  ROUTE_REPORT report;
  if (!place_unplaced(design, ROUTE_PLACE_KINDS::ALL, "before routing", report.error)) return report;
  return route_design(design);
}

// The stages and host steps after which the worst WNS is lower than before;
// a clustering that realised registers a stage moved by coordinates (which
// no stage times) names them as its cause.
void print_worsened(const VESK_FIT_FLOW& flow) {
  auto lost = [](int before, int after) {
    return before != VESK_FIT_NO_SLACK && after != VESK_FIT_NO_SLACK && after < before ? before - after : 0;
  };
  for (const VESK_FIT_STAGE_REPORT& stage : flow.stages) {
    int before = VESK_FIT_NO_SLACK, after = VESK_FIT_NO_SLACK;
    for (const VESK_FIT_CLOCK_TIMING& clock : stage.clocks) {
      before = std::min(before, clock.wns_before);
      after = std::min(after, clock.wns_after);
    }
    if (const int ps = lost(before, after)) std::printf("flow: stage %d worsened the WNS by %d ps\n", stage.strategy, ps);
  }
  for (const VESK_FIT_STEP_REPORT& step : flow.steps) {
    const int ps = lost(step.wns_before, step.wns_after);
    if (!ps) continue;
    const std::string cause =
        step.moved_registers ? fmt::format(": {} register{} moved by coordinates at stage {}", step.moved_registers,
                                           step.moved_registers == 1 ? "" : "s", step.after_stage)
                             : "";
    std::printf("flow: host step %s after stage %d worsened the WNS by %d ps%s\n", step.step.c_str(), step.after_stage,
                ps, cause.c_str());
  }
}

// The critical path the last stage left, per clock and worst: after routing
// the routing report gives it only before the post-route stages.
void report_final_path(VESK_FIT_FLOW& flow) {
  if (flow.stages.empty()) return;
  VESK_FIT_CRITICAL_PATH path{flow.stages.back().strategy, vesk_fit_critical_path_per_clock(), 0};
  if (path.clocks.empty()) return;
  std::string clocks;
  for (const auto& [clock, ps] : path.clocks) {
    path.worst = std::max(path.worst, ps);
    clocks += fmt::format("{}{}: {} ps", clocks.empty() ? "" : ", ", clock, ps);
  }
  std::printf("critical path after stage %d: %d ps (%s)\n", path.after_stage, path.worst, clocks.c_str());
  flow.final_path = std::move(path);
}

// What the design takes of its device at the end of the flow.
void print_device_use(const HOST_DESIGN& design, VESK_FIT_FLOW& flow) {
  flow.device_use = design_device_use(design);
  std::printf("device use: %s\n", design_device_use_text(*flow.device_use).c_str());
}

}  // namespace

bool vesk_fit_is_post_route_stage(int stage) { return position(stage) > position(ROUTING); }

std::vector<int> vesk_fit_flow_stages() {
  std::vector<int> stages;
  for (int stage : FLOW_ORDER)
    if (stage != ROUTING) stages.push_back(stage);
  return stages;
}

std::string vesk_fit_flow_order_text() {
  std::string text;
  for (int stage : FLOW_ORDER) text += (text.empty() ? "" : ", ") + point_text(stage);
  return text;
}

bool vesk_fit_check_stage_order(const std::vector<int>& stages, bool route, bool routed, std::string& error) {
  for (int stage : stages) {
    if (vesk_fit_is_post_route_stage(stage) && !route && !routed) {
      error = fmt::format("stage {} runs on a routed design, and this one is not routed: give --route (the order is {})",
                          stage, vesk_fit_flow_order_text());
      return false;
    }
    if (!vesk_fit_is_post_route_stage(stage) && routed) {
      error = fmt::format("stage {} runs before routing, and the design is routed already (the order is {})", stage,
                          vesk_fit_flow_order_text());
      return false;
    }
  }
  return true;
}

int vesk_fit_run_flow(const std::vector<int>& stages, bool route, bool post_apl_ble_opts, VESK_FIT_FLOW& flow) {
  std::vector<int> ordered = stages;
  std::stable_sort(ordered.begin(), ordered.end(), [](int a, int b) { return position(a) < position(b); });
  std::vector<int> before, after;
  for (int stage : ordered) (vesk_fit_is_post_route_stage(stage) ? after : before).push_back(stage);
  HOST_DESIGN& design = *HOST_DESIGN::current();
  int status = 0;
  // The fitter places pads and blocks before its first stage, and the steps
  // between the stages place only LUTs and registers.
  std::string error;
  if (route && !before.empty() && !design.is_routed() &&
      !place_unplaced(design, ROUTE_PLACE_KINDS::PADS_AND_BLOCKS, "before the first stage", error)) {
    std::fprintf(stderr, "vesk_fit: %s\n", error.c_str());
    return 1;
  }
  for (size_t i = 0; i < before.size(); ++i) {
    // The quench comes before the post-quench stage, once a stage ran.
    if (before[i] == 8 && i > 0 && !run_step(before[i - 1], "quench", [&] { return fstep_quench(design); }, flow))
      return 1;
    const FSTEP_SNAPSHOT snapshot = fstep_snapshot(design);
    status = std::max(status, vesk_fit_run_stages({before[i]}, flow.stages, post_apl_ble_opts));
    if (status == 2) return status;
    if (!design.is_routed() && !run_host_steps(before[i], snapshot, flow)) return 1;
    note_added(before[i], snapshot, design, flow);
  }
  if (!route) {
    if (!design.is_routed()) {
      print_worsened(flow);
      report_final_path(flow);
      print_device_use(design, flow);
      return status;
    }
  } else if (design.is_routed()) {
    std::printf("the design is routed already: its routes are kept\n");
  } else {
    if (before.empty() && !run_host_steps(0, fstep_snapshot(design), flow)) return 1;
    flow.routing = place_and_route(design);
    std::printf("%s", route_report_text(*flow.routing).c_str());
    std::fflush(stdout);
    if (!flow.routing->routed) {
      print_congestion_origin(flow, design);
      print_worsened(flow);
      print_device_use(design, flow);
      return 1;
    }
  }
  status = std::max(status, vesk_fit_run_stages(after, flow.stages, post_apl_ble_opts));
  // Post-route stages move atoms by gid.
  if (!after.empty()) fstep_follow_gids(design);
  print_worsened(flow);
  report_final_path(flow);
  print_device_use(design, flow);
  return status;
}

bool vesk_fit_run_host_steps_after_lines(const FSTEP_SNAPSHOT& before, VESK_FIT_FLOW& flow) {
  HOST_DESIGN& design = *HOST_DESIGN::current();
  if (design.is_routed()) {
    fstep_follow_gids(design);
    return true;
  }
  std::printf("host steps after the unit lines:\n");
  return cluster_and_commit(VESK_FIT_AFTER_UNIT_LINES, before, flow);
}
