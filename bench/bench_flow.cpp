// The host's steps between the module's stages (clustering and
// legalisation, commit, quench) on generated designs, against the initial
// load, pack and place of the same design. A stage is stood in for by moving
// the coordinates of one LUT or register in a hundred and taking one in two
// hundred out of its LAB. Counters: seconds of the initial placement and of
// each step, and the steps over the placement.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <chrono>
#include <vector>

#include "bench_designs.h"
#include "blif/blif_design.h"
#include "cdb/cdb_atom_netlist.h"
#include "design/host_design.h"
#include "dev/dev_device.h"
#include "fmain/fmain_vpr_facade.h"
#include "fstep/fstep.h"
#include "place/lab_manager.h"
#include "tdc/tdc_accessories.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void host_steps(benchmark::State& state, const std::string& path) {
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    std::string error;
    std::unique_ptr<HOST_DESIGN> loaded = blif_load_design(path, {}, error);
    if (!loaded) {
      state.SkipWithError(error.c_str());
      return;
    }
    state.counters["place_s"] = seconds_since(start);
    HOST_DESIGN::set_current(std::move(loaded));
    HOST_DESIGN& design = *HOST_DESIGN::current();
    tdc_create_timing_netlist(design);
    const FSTEP_SNAPSHOT before = fstep_snapshot(design);
    FMAIN_LAB_MANAGER& labs = *design.facade().get_lab_mgr();
    const int nx = design.device()->get_nx();
    int n = 0;
    for (CDB_ATOM_NODE* atom : design.netlist()->nodes(CDB_TRAVERSE::FLATTEN)) {
      if (!atom->is_ff() && !atom->is_lcell_comb()) continue;
      if (++n % 100 == 0) atom->set_eplace_location(static_cast<float>((static_cast<int>(atom->m_eplace_x) + 3) % nx), atom->m_eplace_y);
      else if (n % 200 == 1) labs.remove_atom_from_lab(atom);
    }
    double steps = 0;
    auto step = [&](const char* name, auto&& run) {
      const auto at = std::chrono::steady_clock::now();
      const FSTEP_RESULT result = run();
      if (!result.ok) state.SkipWithError(result.error.c_str());
      state.counters[name] = seconds_since(at);
      steps += seconds_since(at);
    };
    step("cluster_s", [&] { return fstep_cluster_and_legalise(design, before); });
    step("commit_s", [&] { return fstep_commit(design); });
    step("quench_s", [&] { return fstep_quench(design); });
    state.counters["steps_s"] = steps;
    state.counters["steps_over_place"] = steps / state.counters["place_s"];
    state.counters["atoms"] = design.netlist()->size();
  }
}

void register_flow_benchmarks() {
  for (int atoms : {1000, 10000, 100000})
    benchmark::RegisterBenchmark(fmt::format("BM_flow_host_steps/generated_{}", atoms).c_str(),
                                 [atoms](benchmark::State& state) { host_steps(state, bench_generated_blif_path(atoms)); })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
}

const int flow_registered = (register_flow_benchmarks(), 0);

}  // namespace
