// The post-route LUT passes' costs: the twelve-input truth-table operations
// (an input exchange and a cofactor of a random table, the two-LUT symmetry
// test), and each pass run once on the routed generated designs of 10^3,
// 10^4 and 10^5 atoms, with its run time per implemented try as a counter
// (one implement per try, one walk over the atoms per pass).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <random>

#include "bench_designs.h"
#include "cdb/cdb_atom_netlist.h"
#include "cfg/cfg.h"
#include "design/host_design.h"
#include "h/vesk_amu.h"
#include "h/vesk_design.h"
#include "h/vesk_incr_route.h"
#include "h/vesk_strategy.h"
#include "lutopt/vesk_lut_rot.h"
#include "lutopt/vesk_pr_resyn.h"
#include "lutopt/vesk_pr_rminv.h"
#include "sta/sta.h"
#include "tdc/tdc_accessories.h"

namespace {

VESK_TRUTH_TABLE random_table() {
  std::mt19937_64 random(3);
  VESK_TRUTH_TABLE t;
  for (uint64_t& w : t.m_words) w = random();
  return t;
}

void BM_TruthTableSwap(benchmark::State& state) {
  const VESK_TRUTH_TABLE f = random_table();
  VESK_TRUTH_TABLE out;
  int a = 0;
  for (auto _ : state) {
    vesk_lutmask_swap_inputs(f, a, 11 - a, out);
    benchmark::DoNotOptimize(out);
    a = (a + 1) % 6;
  }
}
BENCHMARK(BM_TruthTableSwap);

void BM_TruthTableCofactor(benchmark::State& state) {
  const VESK_TRUTH_TABLE f = random_table();
  VESK_TRUTH_TABLE out;
  int k = 0;
  for (auto _ : state) {
    vesk_lutmask_positive_cofactor(f, k, out);
    benchmark::DoNotOptimize(out);
    k = (k + 1) % 12;
  }
}
BENCHMARK(BM_TruthTableCofactor);

void BM_PairSymmetry(benchmark::State& state) {
  VESK_TRUTH_TABLE pair;
  vesk_resyn_pair_table(0x6996966996696996ull, 0x8000000000000001ull, 1, false, pair);
  int p = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(vesk_resyn_symmetry(pair, 2, p));
    p = p == 0 ? 2 : 0;
  }
}
BENCHMARK(BM_PairSymmetry);

// One run of the pass on a routed generated design.
template <class PASS>
void BM_PassOnGenerated(benchmark::State& state) {
  const int size = static_cast<int>(state.range(0));
  HOST_DESIGN* design = bench_load_routed(state, bench_generated_blif_path(size));
  if (!design) return;
  cfg_set_value("vesk_use_vcm", "on");
  vesk_create_design(VESK_POST_ROUTE, VESK_OPTIONS{});
  VESK_AMU::create_instance(false);
  const TDC_INCR_WNS_DOMAIN domain = sta_get_wns_domains().front();
  double seconds = 0;
  int tries = 0;
  for (auto _ : state) {
    PASS pass(nullptr, domain);
    const auto start = std::chrono::steady_clock::now();
    pass.run();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    tries += pass.m_tries;
  }
  state.counters["atoms"] = design->netlist()->size();
  state.counters["tries"] = tries;
  state.counters["ms_per_try"] = tries ? seconds / tries * 1e3 : 0;
  VESK_AMU::destroy_instance();
  vesk_delete_design();
  tdc_destroy_timing_netlist();
  HOST_DESIGN::set_current(nullptr);
}
BENCHMARK(BM_PassOnGenerated<VESK_LUT_ROT>)->Arg(1000)->Arg(10000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PassOnGenerated<VESK_PR_RESYN>)->Arg(1000)->Arg(10000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PassOnGenerated<VESK_PR_RMINV>)->Arg(1000)->Arg(10000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
