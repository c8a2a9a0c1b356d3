// Load + pack + place of BLIF designs: the five public MCNC designs and
// generated designs of 10^4 and 10^5 atoms. Each run also reports the
// design's size and its critical path delay after placement (counter cpd_ps).
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>

#include "bench_designs.h"
#include "blif/blif_design.h"
#include "cdb/cdb_atom_netlist.h"
#include "design/host_design.h"
#include "sta/sta.h"
#include "tdc/tdc_accessories.h"

namespace {

void load_pack_place(benchmark::State& state, const std::string& path) {
  std::unique_ptr<HOST_DESIGN> design;
  std::string error;
  for (auto _ : state) {
    design = blif_load_design(path, {}, error);
    if (!design) {
      state.SkipWithError(error.c_str());
      return;
    }
  }
  state.counters["atoms"] = design->netlist()->size();
  tdc_create_timing_netlist(*design);
  int cpd = 0;
  for (const auto& [domain, wns] : sta_get_wns_map())
    cpd = std::max(cpd, design->clocks().front().period_ps - wns[1]);
  tdc_destroy_timing_netlist();
  state.counters["cpd_ps"] = cpd;
}

void register_benchmarks() {
  for (const auto& [name, path] : bench_mcnc_designs()) {
    benchmark::RegisterBenchmark(fmt::format("BM_blif_load_pack_place/{}", name).c_str(),
                                 load_pack_place, path)
        ->Unit(benchmark::kMillisecond);
  }
  for (int atoms : {10000, 100000})
    benchmark::RegisterBenchmark(
        fmt::format("BM_blif_load_pack_place/generated_{}", atoms).c_str(),
        [atoms](benchmark::State& state) { load_pack_place(state, bench_generated_blif_path(atoms)); })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
}

const int registered = (register_benchmarks(), 0);

}  // namespace
