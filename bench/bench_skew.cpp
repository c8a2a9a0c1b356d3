// Greedy skew on routed generated family-28 designs of 10^3, 10^4 and 10^5
// atoms, clocked at 75 % of their routed critical path (figures in
// docs/skew.md): one greedy step with at most 50 tries,
// with and without the change manager. The counters give the time per try,
// and without the change manager the measurement of every setting's clock
// delays beside one full timing update of the same design.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <chrono>

#include "bench_designs.h"
#include "cdb/cdb_atom_netlist.h"
#include "cfg/cfg.h"
#include "core/vesk_flow.h"
#include "design/host_design.h"
#include "h/vesk_amu.h"
#include "h/vesk_design.h"
#include "h/vesk_strategy.h"
#include "skew/vesk_skew_core.h"
#include "skew/vesk_skew_state.h"
#include "tdc/tdc_accessories.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void greedy_step(benchmark::State& state, int atoms, bool vcm) {
  double full_timing = 0;
  HOST_DESIGN* design = bench_load_routed_tight(state, atoms, full_timing);
  if (!design) return;
  std::chrono::steady_clock::time_point start;
  cfg_set_value("vesk_use_vcm", vcm ? "on" : "off");
  cfg_set_value("vesk_rtm_limited_moves", "50");
  vesk_create_design(VESK_POST_ROUTE, VESK_OPTIONS{});
  VESK_AMU::create_instance(false);
  double measurement = 0, steps = 0;
  uint32_t tries = 0;
  {
    VESK_FLOW flow(VESK_POST_ROUTE_GREEDY_SKEW);
    auto* step = flow.algorithms().empty() ? nullptr : dynamic_cast<VESK_SKEW_CORE*>(flow.algorithms().front().get());
    if (!step) {
      state.SkipWithError("no greedy skew step on this design");
    } else {
      s_first_skew_step = true;
      start = std::chrono::steady_clock::now();
      step->prepare_run();
      measurement = seconds_since(start);
      s_first_skew_step = false;
      for (auto _ : state) {
        start = std::chrono::steady_clock::now();
        step->run();
        steps += seconds_since(start);
        tries += step->m_num_tried;
      }
    }
    VESK_SKEW_CORE::clear_static_caches();
    s_first_skew_step = true;
  }
  state.counters["atoms"] = design->netlist()->size();
  state.counters["tries"] = tries;
  state.counters["us_per_try"] = tries ? steps / tries * 1e6 : 0;
  state.counters["full_timing_us"] = full_timing * 1e6;
  if (!vcm) {
    state.counters["measurement_us"] = measurement * 1e6;
    state.counters["measurement_per_full_update"] = full_timing > 0 ? measurement / full_timing : 0;
  }
  VESK_AMU::destroy_instance();
  vesk_delete_design();
  tdc_destroy_timing_netlist();
  HOST_DESIGN::set_current(nullptr);
}

void register_benchmarks() {
  for (bool vcm : {false, true})
    for (int atoms : {1000, 10000, 100000})
      benchmark::RegisterBenchmark(
          fmt::format("BM_skew_greedy_step/{}/generated_{}", vcm ? "vcm" : "direct", atoms).c_str(),
          [atoms, vcm](benchmark::State& state) { greedy_step(state, atoms, vcm); })
          ->Unit(benchmark::kMillisecond)
          ->Iterations(1);
}

const int registered = (register_benchmarks(), 0);

}  // namespace
