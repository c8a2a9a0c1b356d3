// Routing of BLIF designs: the five public MCNC designs and generated designs
// of 10^3, 10^4 and 10^5 atoms (figures in docs/routing.md). Each run loads,
// packs and places the design (counter place_s), routes it at the default
// track count and reports route time against placement time, iterations,
// wirelength against the nets' bounding boxes, the routed critical path
// against the estimated one and the mean routed / estimated delay of the
// fabric's connections. The smallest track count that routes and the growth
// of route time per decade are the routing report's (scripts/route_report.sh).
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <chrono>

#include "bench_designs.h"
#include "blif/blif_design.h"
#include "cdb/cdb_atom_netlist.h"
#include "design/host_design.h"
#include "route/route_design.h"
#include "tdc/tdc_accessories.h"

namespace {

struct LOADED {
  double place_seconds = 0;
  ROUTE_REPORT report;
  int atoms = 0;
};

// Load, pack, place and route at the default track count.
LOADED load_and_route(const std::string& path, std::string& error) {
  LOADED loaded;
  const auto start = std::chrono::steady_clock::now();
  std::unique_ptr<HOST_DESIGN> design = blif_load_design(path, {}, error);
  loaded.place_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!design) return loaded;
  loaded.atoms = design->netlist()->size();
  HOST_DESIGN::set_current(std::move(design));
  loaded.report = route_design(*HOST_DESIGN::current());
  tdc_destroy_timing_netlist();
  HOST_DESIGN::set_current(nullptr);
  return loaded;
}

void route(benchmark::State& state, const std::string& path) {
  LOADED loaded;
  std::string error;
  for (auto _ : state) loaded = load_and_route(path, error);
  if (!loaded.report.routed) {
    state.SkipWithError((error.empty() ? loaded.report.error : error).c_str());
    return;
  }
  const ROUTE_REPORT& r = loaded.report;
  state.counters["atoms"] = loaded.atoms;
  state.counters["place_s"] = loaded.place_seconds;
  state.counters["route_s"] = r.seconds;
  state.counters["route_per_place"] = r.seconds / loaded.place_seconds;
  state.counters["iterations"] = r.iterations();
  state.counters["wirelength"] = static_cast<double>(r.wirelength);
  state.counters["wl_per_bbox"] = double(r.wirelength) / double(std::max(1L, r.bounding_box_length));
  state.counters["cpd_routed_ps"] = r.critical_path_ps;
  state.counters["cpd_estimated_ps"] = r.estimated_critical_path_ps;
  state.counters["cpd_ratio"] = double(r.critical_path_ps) / double(std::max(1, r.estimated_critical_path_ps));
  state.counters["mean_delay_ratio"] = r.mean_delay_ratio;
}

void register_route_benchmarks() {
  for (const auto& [name, path] : bench_mcnc_designs())
    benchmark::RegisterBenchmark(fmt::format("BM_route/{}", name).c_str(), route, path)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
  for (int atoms : {1000, 10000, 100000})
    benchmark::RegisterBenchmark(fmt::format("BM_route/generated_{}", atoms).c_str(),
                                 [atoms](benchmark::State& state) {
                                   route(state, bench_generated_blif_path(atoms));
                                 })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
}

const int route_registered = (register_route_benchmarks(), 0);

}  // namespace
