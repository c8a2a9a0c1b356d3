/*
 * Builds the metrics file as one nlohmann JSON object and writes it with fio_write_file. The
 * object holds the loaded design's summary with its endpoint counts, one object per stage report
 * and per host step, and optional sections for the routing, the final critical path and device
 * use. Every slack passes through slack(), so a missing slack shows as null and never as the
 * sentinel VESK_FIT_NO_SLACK. The routing section has a different shape on failure, carrying the
 * error and the congestion instead of the result figures.
 */
#include "vesk_fit_metrics.h"

#include <nlohmann/json.hpp>

#include "fio/fio.h"

namespace {

using JSON = nlohmann::json;

// A slack that does not exist is null rather than a sentinel number.
JSON slack(int ps) { return ps == VESK_FIT_NO_SLACK ? JSON(nullptr) : JSON(ps); }

// Each clock becomes a {name, period_ps} object in an array. kinds is handed to nlohmann as it is.
JSON design_json(const DESIGN_SUMMARY& design) {
  JSON clocks = JSON::array();
  for (const auto& [name, period_ps] : design.clocks)
    clocks.push_back({{"name", name}, {"period_ps", period_ps}});
  return {{"name", design.name},   {"family", design.family}, {"atoms", design.atoms},
          {"kinds", design.kinds}, {"clocks", clocks},       {"labs_used", design.labs_used},
          {"labs", design.labs}};
}

// Tables become an array of {name, rows} objects that keeps the report's order.
JSON tables_json(const VESK_FIT_STAGE_REPORT& stage) {
  JSON tables = JSON::array();
  for (const auto& [name, rows] : stage.tables) tables.push_back({{"name", name}, {"rows", rows}});
  return tables;
}

// result is the string "done" or "failed" taken from stage.ok. Each clock carries WNS and TNS
// before and after, each of which may be null.
JSON stage_json(const VESK_FIT_STAGE_REPORT& stage) {
  JSON clocks = JSON::array();
  for (const VESK_FIT_CLOCK_TIMING& clock : stage.clocks)
    clocks.push_back({{"clock", clock.clock},
                      {"wns_before_ps", slack(clock.wns_before)},
                      {"wns_after_ps", slack(clock.wns_after)},
                      {"tns_before_ps", slack(clock.tns_before)},
                      {"tns_after_ps", slack(clock.tns_after)}});
  return {{"strategy", stage.strategy},
          {"result", stage.ok ? "done" : "failed"},
          {"seconds", stage.seconds},
          {"timing", clocks},
          {"worst_hold_before_ps", slack(stage.worst_hold_before)},
          {"worst_hold_after_ps", slack(stage.worst_hold_after)},
          {"atoms_before", stage.atoms_before},
          {"atoms_after", stage.atoms_after},
          {"created", stage.created},
          {"deleted", stage.deleted},
          {"moved", stage.moved},
          {"luts_repinned", stage.repinned},
          {"tables", tables_json(stage)}};
}

// iterations() and the per-iteration overuse list are present in both shapes of the routing
// section.
JSON routing_json(const ROUTE_REPORT& report) {
  JSON routing = {{"result", report.routed ? "routed" : "failed"},
                  {"seconds", report.seconds},
                  {"iterations", report.iterations()},
                  {"overused_per_iteration", report.overused}};
  // A failed routing returns early with the error and the overused resources (name, x, y, nets).
  // The wirelength and delay figures appear only when the design routed.
  if (!report.routed) {
    routing["error"] = report.error;
    JSON congestion = JSON::array();
    for (const ROUTE_OVERUSE& o : report.congestion)
      congestion.push_back({{"resource", o.name}, {"x", o.x}, {"y", o.y}, {"nets", o.nets}});
    routing["congestion"] = congestion;
    return routing;
  }
  routing["wirelength"] = report.wirelength;
  routing["bounding_box_length"] = report.bounding_box_length;
  routing["critical_path_ps"] = report.critical_path_ps;
  routing["estimated_critical_path_ps"] = report.estimated_critical_path_ps;
  routing["connections"] = report.connections;
  routing["mean_delay_ratio"] = report.mean_delay_ratio;
  return routing;
}

}  // namespace

bool vesk_fit_write_metrics(const std::string& path, const DESIGN_SUMMARY& design,
                            const VESK_FIT_ENDPOINTS& endpoints, const VESK_FIT_FLOW& flow, std::string& error) {
  // The empty arrays are created up front, so "stages" and "host_steps" exist even when no stage
  // or step ran.
  JSON root = {{"design", design_json(design)}, {"stages", JSON::array()}, {"host_steps", JSON::array()}};
  // The endpoint counts come from a separate count, so they are merged into the design object
  // after it is built.
  root["design"]["timing_endpoints"] = endpoints.endpoints;
  root["design"]["unconstrained_endpoints"] = endpoints.unconstrained;
  for (const VESK_FIT_STAGE_REPORT& stage : flow.stages) root["stages"].push_back(stage_json(stage));
  for (const VESK_FIT_STEP_REPORT& step : flow.steps)
    root["host_steps"].push_back({{"after_stage", step.after_stage},
                                  {"step", step.step},
                                  {"seconds", step.seconds},
                                  {"placed", step.placed},
                                  {"moved", step.moved},
                                  {"evicted", step.evicted},
                                  {"wns_before_ps", slack(step.wns_before)},
                                  {"wns_after_ps", slack(step.wns_after)}});
  if (flow.routing) root["routing"] = routing_json(*flow.routing);
  if (flow.final_path) {
    JSON clocks = JSON::array();
    for (const auto& [clock, ps] : flow.final_path->clocks) clocks.push_back({{"clock", clock}, {"critical_path_ps", ps}});
    root["final_critical_path"] = {
        {"after_stage", flow.final_path->after_stage}, {"worst_ps", flow.final_path->worst}, {"clocks", clocks}};
  }
  // The wire and LAB-line counts are added only for a routed design. Otherwise device_use holds
  // only the LAB figures.
  if (const std::optional<DESIGN_DEVICE_USE>& use = flow.device_use) {
    root["device_use"] = {{"labs_used", use->labs_used}, {"labs", use->labs}};
    if (use->routed)
      root["device_use"].update({{"wires_used", use->wires_used},
                                 {"wires", use->wires},
                                 {"lab_lines_used", use->lab_lines_used},
                                 {"lab_lines", use->lab_lines}});
  }
  // Names that are not UTF-8 are written with U+FFFD: the metrics are for reading, not reloading.
  if (fio_write_file(path, root.dump(2, ' ', false, JSON::error_handler_t::replace) + "\n", error)) return true;
  // fio_write_file's message does not name the file, so the path is prefixed here.
  error = path + ": " + error;
  return false;
}
