// Greedy skew on routed generated family-28 pipelines of 10^3, 10^4 and 10^5
// atoms whose deep stages are followed by shallow ones in a ring (no register
// at the design's edge, whose try would re-time half a cone), clocked at 75 % of
// their routed critical path (figures in docs/skew.md), with and without the
// change manager, at most 50 tries.
// Counters: the time of one try as the step's flop loop makes it (the queue
// of the iteration included, the step's one-time set-up not), in the first
// timed pass and the best of the passes that replay it, the whole
// step's time over its tries, and without the change manager the
// measurement of every setting's clock delays beside one full timing update
// of the same design. The queue of the first iteration refreshes every
// record (the step's WNS map is new): that is set-up, like prepare_run, and
// is reported on its own (queue_setup_us). A kept try that changes the WNS
// makes the next queue refresh every record too; those refreshes stay in the
// time per try and are also counted and timed on their own.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>

#include "bench_designs.h"
#include "cdb/cdb_atom_netlist.h"
#include "cfg/cfg.h"
#include "core/vesk_flow.h"
#include "design/host_design.h"
#include "h/vesk_amu.h"
#include "h/vesk_design.h"
#include "h/vesk_strategy.h"
#include "retime/vesk_rtm_flop.h"
#include "skew/vesk_skew_core.h"
#include "skew/vesk_skew_state.h"
#include "sta/sta.h"
#include "timing/vesk_tdb_api.h"
#include "timing/vesk_wns_compare.h"
#include "tdc/tdc_accessories.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Timed passes of the second step when none keeps a try.
constexpr int k_replays = 5;

struct LOOP_TIMES {
  double tries = 0;        // every try with its iteration's queue, the first queue left out
  double queue_setup = 0;  // the first queue: every record refreshed
  double full_refreshes = 0;
  int full_refresh_count = 0;  // after the first
  int kept = 0;
  double us_per_try(int count) const { return count ? tries / count * 1e6 : 0; }
};

// Up to 50 tries of a second greedy step of the run, each timed with the
// queue of its iteration as optimize_flops makes them; a register whose try
// is not kept is not offered again in this step (the first step's failures
// are forgotten, so that the same registers are tried).
int timed_tries(VESK_SKEW_CORE& step, LOOP_TIMES& times) {
  for (auto& table : step.m_skew_opt_info_attr) table.clear();
  step.m_wns_map.clear();
  step.begin_run();
  int tries = 0;
  if (step.collect_skew_flops()) {
    std::vector<VESK_SKEW_FLOP_ENTRY> queue;
    int last = SKEW_TRY_KEPT;
    for (; tries < 50; ++tries) {
      const auto start = std::chrono::steady_clock::now();
      step.m_tdb_api->commit_changes();
      const VESK_WNS_MAP wns = sta_get_wns_map(step.m_tdb_api->m_tdb_netlist);
      const bool changed = !vesk_compare_wns_maps(wns, step.m_wns_map, nullptr) || wns.size() != step.m_wns_map.size();
      if (changed) step.m_wns_map = wns;
      const auto queue_start = std::chrono::steady_clock::now();
      step.build_flop_queue(queue, changed, last);
      if (tries == 0) {
        times.queue_setup = seconds_since(queue_start);
      } else if (changed) {
        times.full_refreshes += seconds_since(queue_start);
        ++times.full_refresh_count;
      }
      if (queue.empty()) break;
      const VESK_SKEW_FLOP_ENTRY& entry = queue.front();
      auto& table = step.m_skew_opt_info_attr[entry.flop->m_cell_kind == ALM_FF ? 1 : 0];
      table.insert(entry.clk_loc_key, entry.info);
      last = step.try_flop_skew(entry);
      if (last == SKEW_TRY_KEPT)
        ++times.kept;
      else
        table.find(entry.clk_loc_key)->second.failed = true;
      times.tries += seconds_since(start) - (tries == 0 ? times.queue_setup : 0);
    }
  }
  step.end_run();
  return tries;
}

void greedy_step(benchmark::State& state, int atoms, bool vcm) {
  double full_timing = 0;
  HOST_DESIGN* design = bench_load_routed_tight(state, bench_generated_stages_blif_path(atoms), full_timing);
  if (!design) return;
  std::chrono::steady_clock::time_point start;
  cfg_set_value("vesk_use_vcm", vcm ? "on" : "off");
  cfg_set_value("vesk_rtm_limited_moves", "50");
  // Every failing register may be tried, not only those within 35 ps of the
  // worst, so that the number of tries follows the design's candidates.
  cfg_set_value("vesk_skew_crit_range", "0");
  vesk_create_design(VESK_POST_ROUTE, VESK_OPTIONS{});
  VESK_AMU::create_instance(false);
  double measurement = 0, steps = 0;
  LOOP_TIMES loop;
  uint32_t tries = 0;
  int loop_tries = 0, passes = 1;
  double first_us_per_try = 0, best_us_per_try = 0;
  {
    VESK_FLOW flow(VESK_POST_ROUTE_GREEDY_SKEW);
    auto* step = flow.size() == 0 ? nullptr : dynamic_cast<VESK_SKEW_CORE*>(&flow.algorithm(0));
    if (!step) {
      state.SkipWithError("no greedy skew step on this design");
    } else {
      s_first_skew_step = true;
      start = std::chrono::steady_clock::now();
      step->prepare_run();
      measurement = seconds_since(start);
      s_first_skew_step = false;
      for (auto _ : state) {
        start = std::chrono::steady_clock::now();
        step->run();
        steps += seconds_since(start);
        tries += step->m_num_tried;
      }
      loop_tries = timed_tries(*step, loop);
      first_us_per_try = best_us_per_try = loop.us_per_try(loop_tries);
      // A pass that kept nothing left the design as it found it (a rejected
      // try restores it exactly), so the next pass replays the same tries.
      // Their best time is the try's cost without the shared machine's
      // interference, which a single pass of a few milliseconds does not
      // average out.
      for (int pass = 1; pass < k_replays && loop_tries && loop.kept == 0; ++pass) {
        LOOP_TIMES again;
        if (timed_tries(*step, again) != loop_tries || again.kept != 0) {
          state.SkipWithError("a replayed pass made other tries");
          break;
        }
        best_us_per_try = std::min(best_us_per_try, again.us_per_try(loop_tries));
        ++passes;
      }
    }
    VESK_SKEW_CORE::clear_static_caches();
    s_first_skew_step = true;
  }
  state.counters["atoms"] = design->netlist()->size();
  state.counters["tries"] = tries;
  state.counters["step_us_per_try"] = tries ? steps / tries * 1e6 : 0;
  state.counters["loop_tries"] = loop_tries;
  state.counters["loop_kept"] = loop.kept;
  state.counters["us_per_try"] = first_us_per_try;
  state.counters["best_us_per_try"] = best_us_per_try;
  state.counters["timed_passes"] = passes;
  state.counters["queue_setup_us"] = loop.queue_setup * 1e6;
  state.counters["full_refreshes"] = loop.full_refresh_count;
  state.counters["full_refresh_us"] = loop.full_refreshes * 1e6;
  state.counters["full_timing_us"] = full_timing * 1e6;
  if (!vcm) {
    state.counters["measurement_us"] = measurement * 1e6;
    state.counters["measurement_per_full_update"] = full_timing > 0 ? measurement / full_timing : 0;
  }
  VESK_AMU::destroy_instance();
  vesk_delete_design();
  tdc_destroy_timing_netlist();
  HOST_DESIGN::set_current(nullptr);
}

void register_benchmarks() {
  for (bool vcm : {false, true})
    for (int atoms : {1000, 10000, 100000})
      benchmark::RegisterBenchmark(
          fmt::format("BM_skew_greedy_step/{}/generated_{}", vcm ? "vcm" : "direct", atoms).c_str(),
          [atoms, vcm](benchmark::State& state) { greedy_step(state, atoms, vcm); })
          ->Unit(benchmark::kMillisecond)
          ->Iterations(1);
}

const int registered = (register_benchmarks(), 0);

}  // namespace
