// Cost growth of the register-packing pass (engine flow, stage 1) on the
// generated designs of 10^3 to 10^5 atoms with one DSP block per 500 atoms
// between LUT logic: seconds of one run on the timed design next to one full
// timing update of the same design, with the DSPs and changed atoms as
// counters (scripts/regpack_cost_report.sh).
#include <benchmark/benchmark.h>

#include <chrono>

#include "apply/vesk_apply.h"
#include "bench_designs.h"
#include "cdb/cdb_atom_netlist.h"
#include "cdb/cdb_atom_node.h"
#include "cfg/cfg.h"
#include "design/host_design.h"
#include "h/vesk_design.h"
#include "regpack/vesk_regpack.h"
#include "timing/vesk_tdb_api.h"

namespace {

using CLOCK = std::chrono::steady_clock;

void BM_RegpackPass(benchmark::State& state) {
  const int atoms = static_cast<int>(state.range(0)), dsps = static_cast<int>(state.range(1));
  LOADED* loaded = LOADED::get(bench_generated_dsp_blif_path(atoms, dsps), 1000);
  if (!loaded) {
    state.SkipWithError("design not loaded");
    return;
  }
  // The design as loaded, before the pass adds registers.
  size_t count = 0, blocks = 0;
  for (const CDB_ATOM_NODE* atom : loaded->m_design->netlist()->nodes(CDB_TRAVERSE::FLATTEN)) {
    ++count;
    blocks += atom->is_mac();
  }
  cfg_set_value("vesk_regpack", "on");
  // The design is timed before the pass, as at stage 1: the first analysis
  // of a freshly loaded design is not the pass's cost. Its time is the yardstick.
  const CLOCK::time_point timing_start = CLOCK::now();
  vesk_full_timing_update(VESK_DESIGN::Get()->m_tdb_api.get());
  const double full_update = std::chrono::duration<double>(CLOCK::now() - timing_start).count();
  // One run per design: a second would find the blocks already unpacked.
  double seconds = 0;
  size_t changed = 0;
  for (auto _ : state) {
    vesk_regpack_reset_for_tests();
    const CLOCK::time_point start = CLOCK::now();
    VESK_REGPACK pass(nullptr, TDC_INCR_WNS_DOMAIN());
    pass.run();
    seconds += std::chrono::duration<double>(CLOCK::now() - start).count();
    changed = pass.modified_atoms().size();
  }
  cfg_set_value("vesk_regpack", "off");
  state.counters["atoms"] = static_cast<double>(count);
  state.counters["dsps"] = static_cast<double>(blocks);
  state.counters["changed_atoms"] = static_cast<double>(changed);
  state.counters["seconds"] = seconds;
  state.counters["full_update_seconds"] = full_update;
}

const bool g_registered = [] {
  for (int atoms : {1000, 10000, 100000})
    benchmark::RegisterBenchmark("BM_RegpackPass", BM_RegpackPass)
        ->Args({atoms, atoms / 500})
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
  return true;
}();

}  // namespace
