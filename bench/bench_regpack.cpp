// Cost growth of the register-packing pass (engine flow, stage 1) on the
// generated designs of 10^3 to 10^5 atoms with one DSP block per 500 atoms
// between LUT logic: seconds of one run, undone after each, with the DSPs
// examined and unpacked as counters (scripts/regpack_cost_report.sh).
#include <benchmark/benchmark.h>

#include <chrono>

#include "bench_designs.h"
#include "cdb/cdb_atom_netlist.h"
#include "cdb/cdb_atom_node.h"
#include "cfg/cfg.h"
#include "design/host_design.h"
#include "h/vesk_amu.h"
#include "modify/vesk_ctree.h"
#include "regpack/vesk_regpack.h"

namespace {

using CLOCK = std::chrono::steady_clock;

void BM_RegpackPass(benchmark::State& state) {
  const int atoms = static_cast<int>(state.range(0)), dsps = static_cast<int>(state.range(1));
  LOADED* loaded = LOADED::get(bench_generated_dsp_blif_path(atoms, dsps), 1000);
  if (!loaded) {
    state.SkipWithError("design not loaded");
    return;
  }
  cfg_set_value("vesk_regpack", "on");
  VESK_CTREE* tree = VESK_AMU::Get()->ctree();
  double seconds = 0;
  size_t unpacked = 0;
  for (auto _ : state) {
    vesk_regpack_reset_for_tests();
    VESK_CTREE_MARKER* marker = tree->get_marker();
    const CLOCK::time_point start = CLOCK::now();
    {
      VESK_REGPACK pass(nullptr, TDC_INCR_WNS_DOMAIN());
      pass.run();
      unpacked = pass.modified_atoms().size();
    }
    seconds += std::chrono::duration<double>(CLOCK::now() - start).count();
    tree->goto_marker(marker);
    tree->free_marker(marker);
  }
  cfg_set_value("vesk_regpack", "off");
  size_t count = 0, blocks = 0;
  for (const CDB_ATOM_NODE* atom : loaded->m_design->netlist()->nodes(CDB_TRAVERSE::FLATTEN)) {
    ++count;
    blocks += atom->is_mac();
  }
  state.counters["atoms"] = static_cast<double>(count);
  state.counters["dsps"] = static_cast<double>(blocks);
  state.counters["changed_atoms"] = static_cast<double>(unpacked);
  state.counters["seconds"] = seconds / static_cast<double>(state.iterations());
}

const bool g_registered = [] {
  for (int atoms : {1000, 10000, 100000})
    benchmark::RegisterBenchmark("BM_RegpackPass", BM_RegpackPass)
        ->Args({atoms, atoms / 500})
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
  return true;
}();

}  // namespace
