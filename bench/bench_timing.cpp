// Full versus one-LUT incremental timing updates on generated pipelines of
// 10^3, 10^4 and 10^5 atoms (figures in docs/timing.md).
#include <benchmark/benchmark.h>

#include "bench_pipeline.h"
#include "sta/sta.h"

namespace {

void BM_full_update(benchmark::State& state) {
  BENCH_PIPELINE p(static_cast<int>(state.range(0)));
  sta_set_current_netlist(p.tdb.get());
  sta_full_update_timing(true);  // the first update sizes the analysis
  for (auto _ : state) sta_full_update_timing(true);
  state.counters["atoms"] = p.atoms;
  state.SetComplexityN(p.atoms);
}

void BM_one_lut_incremental_update(benchmark::State& state) {
  BENCH_PIPELINE p(static_cast<int>(state.range(0)));
  sta_set_current_netlist(p.tdb.get());
  sta_full_update_timing(true);
  // A LUT in the middle of the design whose output drives something.
  size_t pick = p.lut_arcs.size() / 2;
  while (!p.lut_arcs[pick]->get_dst_node()->has_fanout()) ++pick;
  TDB_EDGE* arc = p.lut_arcs[pick];
  // Pin A's arc alternates between its model delay and 400 ps more, so the
  // LUT's arrival and its fanout cone change every time.
  int delay = 245;
  for (auto _ : state) {
    delay = delay == 245 ? 645 : 245;
    arc->set_4_delays({delay, delay * 4 / 5, delay, delay * 4 / 5}, 0);
    sta_increm_update_timing();
  }
  state.counters["atoms"] = p.atoms;
  state.SetComplexityN(p.atoms);
}

}  // namespace

BENCHMARK(BM_full_update)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_one_lut_incremental_update)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond)->Complexity();
