// One connection changed through the change manager on routed designs (the
// five MCNC designs and generated designs of 10^3, 10^4 and 10^5 atoms;
// figures in docs/routing.md): a LUT data input in the middle of the id
// order is rerouted within a budget around its routed delay, implemented
// (incremental routing and timing) and restored, many times over. The
// iteration time is one change and its restore; the counters set the
// restore alone, the full route and a full timing update of the same design
// beside it. The module's reroute of one critical sink (budgets, reroute,
// implement, compare, restore) runs on the generated designs beside it, and
// so does one try of each "pr_mdup" solution kind on the same sink's driver.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <chrono>
#include <climits>
#include <memory>

#include "bench_designs.h"
#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_netlist.h"
#include "cdb/cdb_atom_node.h"
#include "cfg/cfg.h"
#include "design/host_design.h"
#include "dev/dev_device.h"
#include "h/vesk_amu.h"
#include "h/vesk_design.h"
#include "h/vesk_strategy.h"
#include "apply/vesk_apply.h"
#include "dup/vesk_pr_mdup_reg.h"
#include "dup/vesk_pr_mdup_soln.h"
#include "roll/vesk_pr_alm_rot.h"
#include "postroute/vesk_incr_route_soln.h"
#include "pti/pti_delay_model.h"
#include "redb/cdb_re_routing.h"
#include "route/route_design.h"
#include "sta/sta.h"
#include "tdc/tdc_accessories.h"
#include "timing/vesk_tdb_api.h"
#include "vcm/vcm.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A routed LUT data input, the first from the middle of the id order.
CDB_ATOM_ITERM* pick_sink(const HOST_DESIGN& design) {
  std::vector<CDB_ATOM_NODE*> atoms(design.netlist()->nodes(CDB_TRAVERSE::FLATTEN).begin(),
                                    design.netlist()->nodes(CDB_TRAVERSE::FLATTEN).end());
  for (size_t k = atoms.size() / 2; k < atoms.size(); ++k)
    if (atoms[k]->is_lcell_comb())
      for (CDB_ATOM_ITERM* iterm : atoms[k]->iterms())
        if (design.routing()->get_sink_index(iterm) >= 0) return iterm;
  return nullptr;
}

void reroute_and_restore(benchmark::State& state, const std::string& path) {
  double route_seconds = 0;
  HOST_DESIGN* current = bench_load_routed(state, path, &route_seconds);
  if (!current) return;
  HOST_DESIGN& design = *current;
  const int atoms = design.netlist()->size();
  auto start = std::chrono::steady_clock::now();
  sta_full_update_timing(false);
  const double full_timing = seconds_since(start);
  start = std::chrono::steady_clock::now();
  auto vcm = std::make_unique<VCM>(3, true, design.fitcc_env());
  const double setup = seconds_since(start);
  CDB_ATOM_ITERM* sink = pick_sink(design);
  VCM_BUDGET_TABLE now;
  if (!sink || !vcm->get_current_delays_for_connection(sink, now)) {
    state.SkipWithError("no routed LUT input");
    HOST_DESIGN::set_current(nullptr);
    return;
  }
  const ORVIK::DELAY_BUDGET routed = now[sink].back();
  double restore_seconds = 0;
  int runs = 0, failures = 0;
  for (auto _ : state) {
    VCM_IMPLEMENT_ARGS args;
    args.budgets[sink] = {{routed.lower / 2, routed.upper * 2}};
    vcm->reroute(sink, false);
    failures += vcm->implement(&args).status != VCM_STATUS_SUCCESS;
    const auto restore_start = std::chrono::steady_clock::now();
    vcm->restore_checkpoint(0);
    restore_seconds += seconds_since(restore_start);
    ++runs;
  }
  state.counters["atoms"] = atoms;
  state.counters["failures"] = failures;
  state.counters["full_route_s"] = route_seconds;
  state.counters["full_timing_s"] = full_timing;
  state.counters["vcm_setup_s"] = setup;
  state.counters["restore_us"] = restore_seconds / std::max(1, runs) * 1e6;
  vcm.reset();
  tdc_destroy_timing_netlist();
  HOST_DESIGN::set_current(nullptr);
}

// A routed design with the module's design and modification contexts over
// it and a critical-looking LUT input put on a detour of two hops, which
// stays as the kept state (checkpoint `checkpoint`). `ok` is false, with the
// benchmark skipped, when that cannot be set up.
struct DETOURED_DESIGN {
  DETOURED_DESIGN(benchmark::State& state, const std::string& path) {
    HOST_DESIGN* current = bench_load_routed(state, path, &route_seconds);
    if (!current) return;
    atoms = current->netlist()->size();
    auto start = std::chrono::steady_clock::now();
    sta_full_update_timing(true);
    full_timing = seconds_since(start);
    sink = pick_sink(*current);
    cfg_set_value("vesk_use_vcm", "on");
    vesk_create_design(VESK_POST_ROUTE, VESK_OPTIONS{});
    VESK_AMU::create_instance(false);
    amu = VESK_AMU::Get();
    api = VESK_DESIGN::Get()->m_tdb_api.get();
    VCM_BUDGET_TABLE now;
    if (!sink || !amu->m_vcm || !amu->m_vcm->get_current_delays_for_connection(sink, now)) {
      state.SkipWithError("no routed LUT input");
      return;
    }
    const int hop = pti_family_delays(current->device()->get_family()).ic_per_hop;
    VCM_IMPLEMENT_ARGS detour;
    detour.budgets[sink] = {{now[sink].back().lower + 2 * hop, 1000000}};
    amu->reroute_iterm(sink, 0, nullptr);
    if (amu->implement_vcm_changes(&detour).status != VCM_STATUS_SUCCESS) {
      state.SkipWithError("no detour for the chosen LUT input");
      amu->restore_vcm_checkpoint(0);
      return;
    }
    checkpoint = amu->get_vcm_checkpoint();
    ok = true;
  }
  ~DETOURED_DESIGN() {
    VESK_AMU::destroy_instance();
    vesk_delete_design();
    tdc_destroy_timing_netlist();
    HOST_DESIGN::set_current(nullptr);
  }
  DETOURED_DESIGN(const DETOURED_DESIGN&) = delete;
  DETOURED_DESIGN& operator=(const DETOURED_DESIGN&) = delete;

  bool ok = false;
  int atoms = 0;
  double route_seconds = 0;
  double full_timing = 0;
  CDB_ATOM_ITERM* sink = nullptr;
  VESK_AMU* amu = nullptr;
  VESK_TDB_API* api = nullptr;
  uint64_t checkpoint = 0;
};

// The module's reroute of one critical sink: each iteration computes its
// budgets, reroutes it with reroute_iterms (limit 60), implements, compares
// timing and restores the detour.
void module_reroute_and_restore(benchmark::State& state, const std::string& path) {
  DETOURED_DESIGN d(state, path);
  if (!d.ok) return;
  const int slack = d.api->get_iterm_worst_slack(d.sink);
  if (slack == INT_MAX) {
    state.SkipWithError("the chosen LUT input is not timed");
    return;
  }
  const int threshold = slack + 1;
  int failures = 0;
  double compare_seconds = 0, restore_seconds = 0;
  for (auto _ : state) {
    failures += !d.amu->reroute_iterms(threshold, {d.sink}, 60);
    auto start = std::chrono::steady_clock::now();
    VESK_WNS_MAP wns;
    d.api->get_wns_map(wns);
    benchmark::DoNotOptimize(wns);
    compare_seconds += seconds_since(start);
    start = std::chrono::steady_clock::now();
    d.amu->restore_vcm_checkpoint(d.checkpoint);
    restore_seconds += seconds_since(start);
  }
  const double runs = std::max<double>(1, static_cast<double>(state.iterations()));
  state.counters["atoms"] = d.atoms;
  state.counters["failures"] = failures;
  state.counters["compare_us"] = compare_seconds / runs * 1e6;
  state.counters["restore_us"] = restore_seconds / runs * 1e6;
}

// One Incremental Route try on the detoured sink, as the apply engine runs
// it: the solution computes its budgets, reroutes and implements, re-times
// and compares; the engine then goes back to its checkpoint, as it does
// after a rejection.
void incr_route_try(benchmark::State& state, const std::string& path) {
  DETOURED_DESIGN d(state, path);
  if (!d.ok) return;
  d.amu->clear_vcm_checkpoints();
  VESK_APPLY engine;
  engine.refresh_wns_map();
  int kept = 0;
  double try_seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    VESK_INCR_ROUTE_SOLN soln(3, false, true);
    soln.m_iterm = d.sink;
    soln.m_oterm = d.sink->get_source();
    soln.m_engine = &engine;
    kept += soln.implement();
    d.amu->return_to_vcm_checkpoint(0);
    try_seconds += seconds_since(start);
  }
  const double runs = std::max<double>(1, static_cast<double>(state.iterations()));
  state.counters["atoms"] = d.atoms;
  state.counters["kept"] = kept;
  state.counters["full_route_s"] = d.route_seconds;
  state.counters["full_timing_s"] = d.full_timing;
  state.counters["try_us"] = try_seconds / runs * 1e6;
  state.counters["try_over_full"] = try_seconds / runs / (d.route_seconds + d.full_timing);
}

// One try of a "pr_mdup" solution kind (range(0): 2, 3, 5 or 14) for the
// detoured sink and its driver, with the restore of the try, as a fraction
// of a full route and a full timing update. A solution that does not apply
// to the driver (a register kind on a LUT) costs its tests alone. The
// rotation counts its eligibility computations against the atoms it asked
// about.
void pr_mdup_try(benchmark::State& state, const std::string& path) {
  DETOURED_DESIGN d(state, path);
  if (!d.ok) return;
  d.amu->clear_vcm_checkpoints();
  VESK_APPLY engine;
  engine.refresh_wns_map();
  VESK_ALM_ROT_ATTEMPTS attempts;
  const int kind = static_cast<int>(state.range(0));
  int kept = 0;
  double try_seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    std::unique_ptr<VESK_APPLY_SOLN> soln;
    if (kind == 2) soln = std::make_unique<VESK_PR_MDUP_SOLN>(&engine.m_wns_map, 3);
    if (kind == 3) soln = std::make_unique<VESK_PR_VIMO_DUP_SOLN>(3, &engine.m_wns_map);
    if (kind == 5) soln = std::make_unique<VESK_PR_REG_DUP_SOLN>(&engine.m_wns_map, 3);
    if (kind == 14) soln = std::make_unique<VESK_PR_ALM_ROT_SOLN>(&engine.m_wns_map, &attempts, 3);
    soln->m_iterm = d.sink;
    soln->m_oterm = d.sink->get_source();
    soln->m_engine = &engine;
    kept += soln->implement();
    d.amu->return_to_vcm_checkpoint(0);
    attempts.clear();  // every iteration asks afresh
    try_seconds += seconds_since(start);
  }
  const double runs = std::max<double>(1, static_cast<double>(state.iterations()));
  state.counters["atoms"] = d.atoms;
  state.counters["kept"] = kept;
  state.counters["try_us"] = try_seconds / runs * 1e6;
  state.counters["try_over_full"] = try_seconds / runs / (d.route_seconds + d.full_timing);
}

void register_benchmarks() {
  for (const auto& [name, path] : bench_mcnc_designs())
    benchmark::RegisterBenchmark(fmt::format("BM_vcm/{}", name).c_str(), reroute_and_restore, path)
        ->Unit(benchmark::kMicrosecond)
        ->Iterations(200);
  for (int atoms : {1000, 10000, 100000})
    benchmark::RegisterBenchmark(fmt::format("BM_vcm/generated_{}", atoms).c_str(),
                                 [atoms](benchmark::State& state) {
                                   reroute_and_restore(state, bench_generated_blif_path(atoms));
                                 })
        ->Unit(benchmark::kMicrosecond)
        ->Iterations(200);
  for (int atoms : {1000, 10000, 100000})
    benchmark::RegisterBenchmark(fmt::format("BM_vcm_module_reroute/generated_{}", atoms).c_str(),
                                 [atoms](benchmark::State& state) {
                                   module_reroute_and_restore(state, bench_generated_blif_path(atoms));
                                 })
        ->Unit(benchmark::kMicrosecond)
        ->Iterations(5000);
  for (int atoms : {1000, 10000, 100000})
    benchmark::RegisterBenchmark(fmt::format("BM_vcm_incr_route_try/generated_{}", atoms).c_str(),
                                 [atoms](benchmark::State& state) {
                                   incr_route_try(state, bench_generated_blif_path(atoms));
                                 })
        ->Unit(benchmark::kMicrosecond)
        ->Iterations(500);
  for (int atoms : {1000, 10000, 100000})
    benchmark::RegisterBenchmark(fmt::format("BM_vcm_pr_mdup_try/generated_{}", atoms).c_str(),
                                 [atoms](benchmark::State& state) {
                                   pr_mdup_try(state, bench_generated_blif_path(atoms));
                                 })
        ->Unit(benchmark::kMicrosecond)
        ->ArgName("kind")
        ->Arg(2)
        ->Arg(3)
        ->Arg(5)
        ->Arg(14)
        ->Iterations(200);
}

const int registered = (register_benchmarks(), 0);

}  // namespace
