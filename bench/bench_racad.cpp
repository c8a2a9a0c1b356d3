// RACAD in mode 1 (the timing library's retiming utility) on routed generated
// family-28 designs of 10^3, 10^4 and 10^5 atoms, clocked at 75 % of their
// routed critical path: one apply plus its removal beside one full timing
// update of the same design (figures in docs/skew.md).
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <chrono>

#include "bench_designs.h"
#include "cdb/cdb_atom_netlist.h"
#include "cfg/cfg.h"
#include "design/host_design.h"
#include "h/vesk_design.h"
#include "h/vesk_strategy.h"
#include "skew/vesk_racad.h"
#include "skew/vesk_racad_mgr.h"
#include "tdc/tdc_accessories.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Loads the routed design, with the helper also filling in one full timing update's seconds,
// creates the engine design and the RACAD manager with vesk_use_vcm off, and then times each apply
// and its removal separately.
void racad_apply_remove(benchmark::State& state, int atoms) {
  double full_timing = 0;
  HOST_DESIGN* design = bench_load_routed_tight(state, bench_generated_blif_path(atoms), full_timing);
  if (!design) return;
  std::chrono::steady_clock::time_point start;
  cfg_set_value("vesk_use_vcm", "off");
  vesk_create_design(VESK_POST_ROUTE, VESK_OPTIONS{});
  vesk_create_racad_mgr();
  double apply = 0, remove = 0;
  for (auto _ : state) {
    start = std::chrono::steady_clock::now();
    vesk_apply_racad(VESK_RACAD_RTM_UTILITY, true);
    apply += seconds_since(start);
    start = std::chrono::steady_clock::now();
    vesk_remove_racad();
    remove += seconds_since(start);
  }
  // Averages divide by the iteration count, which the registration fixes at one; the last ratio
  // sets one apply plus removal against one full update, and is zero when that update measured no
  // time.
  const double runs = static_cast<double>(state.iterations());
  state.counters["atoms"] = design->netlist()->size();
  state.counters["full_timing_us"] = full_timing * 1e6;
  state.counters["apply_us"] = apply / runs * 1e6;
  state.counters["remove_us"] = remove / runs * 1e6;
  state.counters["apply_remove_per_full_update"] = full_timing > 0 ? (apply + remove) / runs / full_timing : 0;
  // Teardown runs in the reverse order of creation and clears the current design before the next
  // benchmark.
  vesk_delete_racad_mgr();
  vesk_delete_design();
  tdc_destroy_timing_netlist();
  HOST_DESIGN::set_current(nullptr);
}

void register_benchmarks() {
  // One benchmark per size, with the lambda capturing its atom count.
  for (int atoms : {1000, 10000, 100000})
    benchmark::RegisterBenchmark(fmt::format("BM_racad_mode1/generated_{}", atoms).c_str(),
                                 [atoms](benchmark::State& state) { racad_apply_remove(state, atoms); })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
}

// The comma expression runs the registration during static initialization, before the benchmark
// library reads its list.
const int registered = (register_benchmarks(), 0);

}  // namespace
