// The hold patch on generated designs of 10^3 to 10^5 atoms, timed against
// one full timing update of the same design: the ratio should stay a small
// constant (the pass examines each source register once per stage and does
// at most three full updates plus one commit per insertion). Each iteration
// runs the pass inside a marker that puts the design back.
#include <benchmark/benchmark.h>

#include <chrono>

#include "apply/vesk_apply.h"
#include "bench_designs.h"
#include "cfg/cfg.h"
#include "h/vesk_amu.h"
#include "h/vesk_design.h"
#include "modify/vesk_ctree.h"
#include "postroute/vesk_hold_patch.h"
#include "timing/vesk_tdb_api.h"

namespace {

double seconds_of(const std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_HoldPatch(benchmark::State& state) {
  LOADED* loaded = LOADED::get(bench_generated_blif_path(static_cast<int>(state.range(0))), 1000);
  if (!loaded) {
    state.SkipWithError("design not loaded");
    return;
  }
  VESK_TDB_API* tdb = VESK_DESIGN::Get()->m_tdb_api.get();
  VESK_CTREE* tree = VESK_AMU::Get()->ctree();
  cfg_set_value("vesk_run_hold_patch", "on");
  double pass = 0, full = 0;
  int added = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    vesk_full_update_with_annotation(tdb);
    full += seconds_of(start);
    VESK_CTREE_MARKER* outer = tree->get_marker();
    VESK_HOLD_PATCH patch(nullptr, TDC_INCR_WNS_DOMAIN{});
    start = std::chrono::steady_clock::now();
    patch.run();
    const double run = seconds_of(start);
    pass += run;
    state.SetIterationTime(run);
    added += patch.m_bypass_lut_count;
    tree->goto_marker(outer);
    tree->free_marker(outer);
  }
  cfg_set_value("vesk_run_hold_patch", "");
  state.counters["bypass_luts"] = added;
  state.counters["full_updates_per_pass"] = full > 0 ? pass / full : 0;
}
BENCHMARK(BM_HoldPatch)->Arg(1000)->Arg(10000)->Arg(100000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
