// Cost growth of the duplication passes on the generated designs of 10^3 to
// 10^5 atoms:
//   - the candidate LABs of one register by the radius scan (vesk_cluster_gen,
//     which visits every LAB of the device; counter "labs");
//   - one QDUP iteration in distance mode (vesk_qdup_trigger_dist 10), undone
//     after each run, and the hash-mode grouping of duplicate outputs with its
//     validation, each as "ratio" to one full timing update of the same design
//     measured in the same run (flat with size when they grow as the design).
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "apply/vesk_apply.h"
#include "bench_designs.h"
#include "cdb/cdb_atom_netlist.h"
#include "cdb/cdb_atom_node.h"
#include "design/host_design.h"
#include "dup/vesk_cluster_gen.h"
#include "h/vesk_amu.h"
#include "h/vesk_design.h"
#include "modify/vesk_ctree.h"
#include "place/lab_manager.h"
#include "qdup/vesk_dup_rewire.h"
#include "qdup/vesk_qdup.h"
#include "timing/vesk_tdb_api.h"

namespace {

using CLOCK = std::chrono::steady_clock;

double seconds_since(CLOCK::time_point start) {
  return std::chrono::duration<double>(CLOCK::now() - start).count();
}

LOADED* load(benchmark::State& state) {
  LOADED* loaded = LOADED::get(bench_generated_blif_path(static_cast<int>(state.range(0))), 1000);
  if (!loaded) state.SkipWithError("design not loaded");
  return loaded;
}

// Seconds of one full timing update of the loaded design.
double full_update_seconds() {
  const CLOCK::time_point start = CLOCK::now();
  vesk_full_timing_update(VESK_DESIGN::Get()->m_tdb_api.get());
  return seconds_since(start);
}

void BM_ClusterGenRadiusScan(benchmark::State& state) {
  LOADED* loaded = load(state);
  if (!loaded) return;
  std::vector<CDB_ATOM_NODE*> registers;
  for (CDB_ATOM_NODE* atom : loaded->m_design->netlist()->nodes(CDB_TRAVERSE::FLATTEN))
    if (atom->is_ff() && loaded->m_labs->lab_of_atom(atom) >= 0) registers.push_back(atom);
  if (registers.empty()) {
    state.SkipWithError("no register in a LAB");
    return;
  }
  size_t next = 0, candidates = 0;
  for (auto _ : state) {
    VESK_CLUSTER_GEN gen(registers[next++ % registers.size()], nullptr);
    candidates += gen.m_candidates.size();
  }
  const double labs = loaded->m_labs->num_labs();
  state.counters["labs"] = labs;
  state.counters["candidates"] = benchmark::Counter(static_cast<double>(candidates), benchmark::Counter::kAvgIterations);
}

void BM_QdupToFullUpdate(benchmark::State& state) {
  if (!load(state)) return;
  VESK_CTREE* tree = VESK_AMU::Get()->ctree();
  double qdup = 0, full = 0;
  for (auto _ : state) {
    full += full_update_seconds();
    VESK_CTREE_MARKER* marker = tree->get_marker();
    const CLOCK::time_point start = CLOCK::now();
    {
      VESK_QDUP pass(nullptr, TDC_INCR_WNS_DOMAIN());
      pass.m_trigger_dist = 10;
      pass.m_iterations = 1;
      pass.duplicate_candidates(0, false, false);
    }
    qdup += seconds_since(start);
    tree->goto_marker(marker);
    tree->free_marker(marker);
  }
  state.counters["ratio"] = qdup / full;
}

void BM_HashGroupingToFullUpdate(benchmark::State& state) {
  if (!load(state)) return;
  double grouping = 0, full = 0;
  size_t groups = 0;
  for (auto _ : state) {
    full += full_update_seconds();
    const CLOCK::time_point start = CLOCK::now();
    groups = get_duplicate_oterm_groups(false, false, nullptr, CDB_TRAVERSE::FLATTEN, 1).size();
    grouping += seconds_since(start);
  }
  state.counters["ratio"] = grouping / full;
  state.counters["groups"] = static_cast<double>(groups);
}

// By size, so that each design is loaded once for the three.
const bool g_registered = [] {
  for (int atoms : {1000, 10000, 100000}) {
    benchmark::RegisterBenchmark("BM_ClusterGenRadiusScan", BM_ClusterGenRadiusScan)
        ->Arg(atoms)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_QdupToFullUpdate", BM_QdupToFullUpdate)
        ->Arg(atoms)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
    benchmark::RegisterBenchmark("BM_HashGroupingToFullUpdate", BM_HashGroupingToFullUpdate)
        ->Arg(atoms)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
  }
  return true;
}();

}  // namespace
