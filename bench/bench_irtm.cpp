// One in-routing retiming transaction on routed generated designs of 10^3,
// 10^4 and 10^5 atoms (figures in docs/irtm.md): the critical register's
// move is planned, implemented with incremental routing and timing, judged
// against a reference it cannot reach, and undone to its checkpoint. The
// counters set a full timing update of the same design beside it, and the
// queue build with one and with four task-scheduler threads.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <tbb/task_arena.h>

#include <chrono>
#include <memory>

#include "bench_designs.h"
#include "cdb/cdb_atom_netlist.h"
#include "cfg/cfg.h"
#include "design/host_design.h"
#include "h/vesk_amu.h"
#include "h/vesk_design.h"
#include "h/vesk_strategy.h"
#include "irtm/vesk_irtm_engine.h"
#include "irtm/vesk_irtm_util.h"
#include "sta/sta.h"
#include "tdc/tdc_accessories.h"
#include "timing/vesk_tdb_api.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The transaction of `obj`, rejected: the design's cost can never reach 0.
bool rejected_transaction(IRTM_ENGINE& engine, IRTM_OBJ* obj) {
  engine.domain().m_current_cost = 0;
  obj->m_tried_mask = 0;
  std::vector<IRTM_OBJ*> list{obj};
  return engine.try_critical_ff(list);
}

void transaction(benchmark::State& state, int atoms) {
  HOST_DESIGN* current = bench_load_routed(state, bench_generated_blif_path(atoms));
  if (!current) return;
  HOST_DESIGN& design = *current;
  auto start = std::chrono::steady_clock::now();
  sta_full_update_timing(false);
  const double full_timing = seconds_since(start);
  cfg_set_value("vesk_use_vcm", "on");
  vesk_create_design(VESK_POST_ROUTE, VESK_OPTIONS{});
  VESK_AMU::create_instance(false);
  double queue_seconds[2] = {0, 0};
  {
    IRTM_ENGINE engine;
    engine.load_corners();
    const TDC_INCR_WNS_DOMAIN domain = sta_get_wns_domains().front();
    const int threads[2] = {1, 4};
    for (int k = 0; k < 2; ++k) {
      tbb::task_arena arena(threads[k]);
      start = std::chrono::steady_clock::now();
      arena.execute([&] { engine.queue().build(domain); });
      queue_seconds[k] = seconds_since(start);
    }
    engine.domain().start_pass(&domain, 0, util()->wns_cost(),
                               engine.queue().front() ? engine.queue().front()->worst_slack() : 0);
    // The first queued register whose move gets as far as being timed.
    IRTM_OBJ* chosen = nullptr;
    for (IRTM_OBJ* obj : engine.queue().list()) {
      const int timed = engine.update_count();
      rejected_transaction(engine, obj);
      if (engine.update_count() > timed) {
        chosen = obj;
        break;
      }
    }
    if (!chosen) {
      state.SkipWithError("no register of the queue can move");
    } else {
      for (auto _ : state) benchmark::DoNotOptimize(rejected_transaction(engine, chosen));
    }
    engine.finalize(false);
  }
  state.counters["atoms"] = design.netlist()->size();
  state.counters["full_timing_us"] = full_timing * 1e6;
  state.counters["queue_1_thread_us"] = queue_seconds[0] * 1e6;
  state.counters["queue_4_threads_us"] = queue_seconds[1] * 1e6;
  VESK_AMU::destroy_instance();
  vesk_delete_design();
  tdc_destroy_timing_netlist();
  HOST_DESIGN::set_current(nullptr);
}

void register_benchmarks() {
  for (int atoms : {1000, 10000, 100000})
    benchmark::RegisterBenchmark(fmt::format("BM_irtm_transaction/generated_{}", atoms).c_str(),
                                 [atoms](benchmark::State& state) { transaction(state, atoms); })
        ->Unit(benchmark::kMicrosecond)
        ->Iterations(200);
}

const int registered = (register_benchmarks(), 0);

}  // namespace
