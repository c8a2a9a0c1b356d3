// Cost of the "resyn" trick: the trick list "resyn -bob -mi 100" run once in
// critical-path mode at Post Quench on the generated designs of 10^3 to 10^5
// atoms and on the shared MCNC designs, undone after the run. Counters:
//   tries, accepts   tries of the apply engine and the kept ones
//   ms_per_try       the run's time over its tries (about flat with size when
//                    the limits of a candidate bound its work)
//   candidates       drivers expanded and divided (begin ... end brackets)
//   us_per_cand      their expansion and division time
//   expand_share     the expansion's share of it
//   cand_share       the candidates' share of the run (the rest: the apply
//                    engine's driver collection, implementing and timing)
//   fn_nodes         BDD nodes of an expanded cone function, mean and largest
//   bound_nodes      the largest interval bound a candidate's divisions left,
//                    mean and largest
//   hit_rate         of the cover table's lookups
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "apply/vesk_apply.h"
#include "apply/vesk_dispatch.h"
#include "bench_designs.h"
#include "cdb/cdb_atom_netlist.h"
#include "design/host_design.h"
#include "h/vesk_amu.h"
#include "h/vesk_design.h"
#include "modify/vesk_ctree.h"
#include "resyn/vesk_res.h"
#include "timing/vesk_tdb_api.h"

namespace {

constexpr const char* TRICK_LIST = "resyn -bob -mi 100";

void BM_ResynTrickList(benchmark::State& state, const std::string& path) {
  LOADED* loaded = LOADED::get(path, 1000);
  if (!loaded) {
    state.SkipWithError("design not loaded");
    return;
  }
  VESK_TDB_API* tdb = VESK_DESIGN::Get()->m_tdb_api.get();
  VESK_CTREE* tree = VESK_AMU::Get()->ctree();
  VESK_RESYN_COSTS costs;  // of the last run: one iteration
  double seconds = 0;
  int64_t tries = 0, accepts = 0;
  for (auto _ : state) {
    std::vector<VESK_SOLN_GENERATOR*> generators;
    if (!VESK_DISPATCH::parse_tricks(TRICK_LIST, generators) || generators.size() != 1) {
      state.SkipWithError("trick list not parsed");
      return;
    }
    std::unique_ptr<VESK_RES> res(static_cast<VESK_RES*>(generators.front()));
    VESK_CTREE_MARKER* marker = tree->get_marker();
    const int tries_before = vesk_try_cnt;
    {
      VESK_APPLY engine;
      const auto start = std::chrono::steady_clock::now();
      engine.apply_crit_paths(generators, nullptr);
      seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      accepts += engine.m_accept_cnt;
    }
    tries += vesk_try_cnt - tries_before;
    costs = res->m_resyn.m_costs;
    state.PauseTiming();
    tree->goto_marker(marker);
    tree->free_marker(marker);
    vesk_full_timing_update(tdb);
    state.ResumeTiming();
  }
  const auto per = [](double value, int64_t count) { return count ? value / static_cast<double>(count) : 0.0; };
  state.counters["atoms"] = static_cast<double>(loaded->m_design->netlist()->size());
  state.counters["tries"] = static_cast<double>(tries);
  state.counters["accepts"] = static_cast<double>(accepts);
  state.counters["ms_per_try"] = per(seconds * 1e3, tries);
  state.counters["candidates"] = static_cast<double>(costs.candidates);
  state.counters["us_per_cand"] = per(costs.seconds * 1e6, costs.candidates);
  state.counters["expand_share"] = costs.seconds > 0 ? costs.expand_seconds / costs.seconds : 0.0;
  state.counters["cand_share"] = seconds > 0 ? costs.seconds / seconds : 0.0;
  state.counters["fn_nodes"] = per(static_cast<double>(costs.function_nodes), costs.candidates);
  state.counters["fn_nodes_max"] = costs.max_function_nodes;
  state.counters["bound_nodes"] = per(static_cast<double>(costs.peak_bound_nodes), costs.candidates);
  state.counters["bound_nodes_max"] = costs.max_peak_bound_nodes;
  state.counters["hit_rate"] = per(static_cast<double>(costs.cover_hits), costs.cover_lookups);
}

// One run each: a run tries every critical driver until no gain.
const bool g_registered = [] {
  for (int atoms : {1000, 10000, 100000})
    benchmark::RegisterBenchmark(("BM_ResynTrickList/" + std::to_string(atoms)).c_str(),
                                 [atoms](benchmark::State& state) {
                                   BM_ResynTrickList(state, bench_generated_blif_path(atoms));
                                 })
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
  for (const auto& [name, path] : bench_mcnc_designs())
    benchmark::RegisterBenchmark(("BM_ResynTrickList/" + name).c_str(), BM_ResynTrickList, path)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
  return true;
}();

}  // namespace
