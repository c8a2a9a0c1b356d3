// The candidate filter's cost after routing, on the routed MCNC designs: per
// candidate, the feature extraction with one prediction of the linear test
// model (tests/data/onnx), against one try of the same sinks in the same run
// (reroute under delay budgets, implement, time the WNS map, restore; the
// tries that implement something). The
// counters give both averages, their ratio (the filter should stay below a
// tenth of a try) and the session's creation, once per engine.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <chrono>
#include <climits>
#include <filesystem>

#include "apply/vesk_apply_soln.h"
#include "bench_designs.h"
#include "blif/blif_design.h"
#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_netlist.h"
#include "cdb/cdb_atom_node.h"
#include "cfg/cfg.h"
#include "design/host_design.h"
#include "h/vesk_amu.h"
#include "h/vesk_design.h"
#include "h/vesk_strategy.h"
#include "model/vesk_ml_context.h"
#include "model/vesk_onnx_runtime.h"
#include "redb/cdb_re_routing.h"
#include "route/route_design.h"
#include "tdc/tdc_accessories.h"
#include "timing/vesk_tdb_api.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A candidate on one routed connection; only its ends are read.
struct BENCH_SOLN : VESK_APPLY_SOLN {
  const char* name() const override { return "BENCH"; }
  VESK_SOLN_KIND kind() const override { return VESK_SOLN_KIND::INCR_ROUTE; }
  bool implement() override { return false; }
};

// Up to `count` timed, routed LUT inputs, spread over the id order.
std::vector<CDB_ATOM_ITERM*> pick_sinks(const HOST_DESIGN& design, const VESK_TDB_API& api, size_t count) {
  std::vector<CDB_ATOM_ITERM*> all;
  for (CDB_ATOM_NODE* atom : design.netlist()->nodes(CDB_TRAVERSE::FLATTEN))
    if (atom->is_lcell_comb())
      for (CDB_ATOM_ITERM* iterm : atom->iterms())
        if (iterm->get_source() && design.routing()->get_sink_index(iterm) >= 0 &&
            api.get_iterm_worst_slack(iterm) != INT_MAX)
          all.push_back(iterm);
  std::vector<CDB_ATOM_ITERM*> picked;
  const size_t step = std::max<size_t>(1, all.size() / count);
  for (size_t k = 0; k < all.size() && picked.size() < count; k += step) picked.push_back(all[k]);
  return picked;
}

void filter_against_try(benchmark::State& state, const std::string& path) {
  const std::string model = std::string(VESK_SOURCE_DIR) + "/tests/data/onnx/linear.onnx";
  if (!std::filesystem::exists(vesk_onnx_default_library())) {
    state.SkipWithError("no ONNX Runtime library (scripts/setup.sh installs it)");
    return;
  }
  std::string error;
  std::unique_ptr<HOST_DESIGN> loaded = blif_load_design(path, {}, error);
  if (!loaded) {
    state.SkipWithError(error.c_str());
    return;
  }
  HOST_DESIGN::set_current(std::move(loaded));
  HOST_DESIGN& design = *HOST_DESIGN::current();
  auto finish = [&] {
    VESK_AMU::destroy_instance();
    vesk_delete_design();
    tdc_destroy_timing_netlist();
    HOST_DESIGN::set_current(nullptr);
  };
  const ROUTE_REPORT report = route_design(design);
  if (!report.routed) {
    state.SkipWithError(report.error.c_str());
    HOST_DESIGN::set_current(nullptr);
    return;
  }
  cfg_set_value("vesk_use_vcm", "on");
  vesk_create_design(VESK_POST_ROUTE, VESK_OPTIONS{});
  VESK_AMU::create_instance(false);
  VESK_AMU* amu = VESK_AMU::Get();
  VESK_TDB_API* api = VESK_DESIGN::Get()->m_tdb_api.get();
  const std::vector<CDB_ATOM_ITERM*> sinks = pick_sinks(design, *api, 100);
  if (sinks.empty() || !amu->m_vcm) {
    state.SkipWithError("no timed, routed LUT input");
    finish();
    return;
  }

  auto start = std::chrono::steady_clock::now();
  VESK_ML_CONTEXT context(model);
  const double session = seconds_since(start);
  if (!context.m_loaded) {
    state.SkipWithError("the linear test model did not load");
    finish();
    return;
  }

  // Every sink tried once, as critical as it is; a try that finds no
  // budget or nothing to reroute ends early and is left out of the average.
  const uint64_t checkpoint = amu->get_vcm_checkpoint();
  double try_seconds = 0;
  int rerouted = 0;
  for (CDB_ATOM_ITERM* sink : sinks) {
    start = std::chrono::steady_clock::now();
    const bool done = amu->reroute_iterms(api->get_iterm_worst_slack(sink) + 1, {sink}, 60);
    if (done) {
      VESK_WNS_MAP wns;
      api->get_wns_map(wns);
      benchmark::DoNotOptimize(wns);
    }
    amu->restore_vcm_checkpoint(checkpoint);
    if (done) try_seconds += seconds_since(start), ++rerouted;
  }

  size_t next = 0;
  int kept = 0;
  double filter_seconds = 0;
  for (auto _ : state) {
    BENCH_SOLN soln;
    soln.m_iterm = sinks[next++ % sinks.size()];
    soln.m_oterm = soln.m_iterm->get_source();
    start = std::chrono::steady_clock::now();
    kept += context.keep(&soln);
    filter_seconds += seconds_since(start);
  }
  const double filter_us = filter_seconds / std::max<double>(1, static_cast<double>(state.iterations())) * 1e6;
  const double try_us = try_seconds / std::max(1, rerouted) * 1e6;
  state.counters["atoms"] = design.netlist()->size();
  state.counters["sinks"] = static_cast<double>(sinks.size());
  state.counters["rerouted"] = rerouted;
  state.counters["kept"] = kept;
  state.counters["filter_us"] = filter_us;
  state.counters["try_us"] = try_us;
  state.counters["filter_per_try"] = rerouted ? filter_us / try_us : 0;
  state.counters["session_ms"] = session * 1e3;
  finish();
}

void register_benchmarks() {
  for (const auto& [name, path] : bench_mcnc_designs())
    benchmark::RegisterBenchmark(fmt::format("BM_model_filter/{}", name).c_str(), filter_against_try, path)
        ->Unit(benchmark::kMicrosecond)
        ->Iterations(2000);
}

const int registered = (register_benchmarks(), 0);

}  // namespace
