// The shift-register pass on generated designs of 10^3 to 10^5 atoms with
// delay lines: its time should grow about linearly with the number of
// registers (per-register tables are vectors; the ordered maps only add a
// log factor). The pass's edits are final, so each size runs once on a
// freshly loaded design.
#include <benchmark/benchmark.h>

#include <chrono>

#include "bench_designs.h"
#include "cfg/cfg.h"
#include "fitcc/fitcc_env.h"
#include "h/vesk_design.h"
#include "hdb/hdb_assignment.h"
#include "rdb/rdb_report.h"
#include "shiftreg/vesk_shiftreg.h"

namespace {

void BM_ShiftReg(benchmark::State& state) {
  LOADED* loaded = LOADED::get(bench_generated_blif_path(static_cast<int>(state.range(0)), true), 1000);
  if (!loaded) {
    state.SkipWithError("design not loaded");
    return;
  }
  FITCC_ENV* env = VESK_DESIGN::Get()->m_fitcc_env;
  env->get_option_interface()->get_source_component().add("", 0, 485, "on");
  // The stage's folder, which the fitter opens before calling the module.
  env->get_cmp()->get_report()->open_folder("Stage 1");
  for (auto _ : state) {
    VESK_SHIFTREG pass(nullptr, TDC_INCR_WNS_DOMAIN{});
    const auto start = std::chrono::steady_clock::now();
    pass.run();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    state.counters["registers"] = pass.m_stats.registers;
    state.counters["converted"] = pass.m_stats.converted;
    state.counters["removed"] = pass.m_stats.removed;
    state.counters["us_per_register"] = pass.m_stats.registers ? seconds * 1e6 / pass.m_stats.registers : 0;
  }
}
BENCHMARK(BM_ShiftReg)->Arg(1000)->Arg(10000)->Arg(100000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
