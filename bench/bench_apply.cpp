// The cost of one try of the apply engine with the roll trick, on generated
// designs of 10^3 to 10^5 atoms, with vesk_dup_incremental on (the
// incremental update of the touched cone) and off (a full update before the
// accept test and after an undo). Each iteration tries one LUT's roll as a
// pass does and then puts the design back, so every iteration does the same
// work. Counters: tries per second and the share of tries accepted.
#include <benchmark/benchmark.h>

#include <vector>

#include "apply/vesk_apply.h"
#include "bench_designs.h"
#include "cdb/cdb_atom_node.h"
#include "h/vesk_amu.h"
#include "h/vesk_atom_attr.h"
#include "h/vesk_design.h"
#include "modify/vesk_ctree.h"
#include "place/lab_manager.h"
#include "roll/vesk_roll_soln.h"
#include "timing/vesk_tdb_api.h"

namespace {

// LUTs in LAB slots with at least two driven inputs: their roll has a choice.
std::vector<CDB_ATOM_NODE*> rollable_luts(const LOADED& loaded) {
  std::vector<CDB_ATOM_NODE*> luts;
  for (int lab = 0; lab < loaded.m_labs->num_labs(); ++lab)
    for (CDB_ATOM_NODE* atom : loaded.m_labs->lab_slots(lab)) {
      if (!atom || !atom->is_lcell_comb()) continue;
      int driven = 0;
      for (const CDB_ATOM_ITERM* iterm : atom->iterms()) driven += iterm->is_connected();
      if (driven >= 2 && atom->get_single_oterm()) luts.push_back(atom);
    }
  return luts;
}

void BM_RollTry(benchmark::State& state) {
  LOADED* loaded = LOADED::get(bench_generated_blif_path(static_cast<int>(state.range(0))), 1000);
  if (!loaded) {
    state.SkipWithError("design not loaded");
    return;
  }
  const std::vector<CDB_ATOM_NODE*> luts = rollable_luts(*loaded);
  if (luts.empty()) {
    state.SkipWithError("no LUT to roll");
    return;
  }
  VESK_TDB_API* tdb = VESK_DESIGN::Get()->m_tdb_api.get();
  VESK_CTREE* tree = VESK_AMU::Get()->ctree();
  VESK_ROLLER roller;
  VESK_APPLY engine;
  engine.m_dup_incremental = state.range(1) != 0;
  engine.refresh_wns_map();
  size_t next = 0;
  int64_t tries = 0, accepted = 0;
  for (auto _ : state) {
    CDB_ATOM_NODE* lut = luts[next++ % luts.size()];
    TDB_NODE* node = nullptr;
    CDB_ATOM_ITERM* sink = tdb->get_critical_fanout_iterm(lut->get_single_oterm(), node, engine.m_wns_map);
    if (!sink) continue;
    // The try, as a pass makes it, inside a marker that puts the design back.
    VESK_CTREE_MARKER* outer = tree->get_marker();
    VESK_MARKED_ATTR marked("marked", engine.m_mod_util);
    engine.m_marked = &marked;
    engine.m_generator = &roller;
    engine.add_driver(lut->get_single_oterm(), sink);
    engine.generate_solns(engine.m_drivers.front());
    engine.clear_drivers();
    for (VESK_APPLY_SOLN* soln : engine.m_solns) accepted += engine.try_soln(soln, true, false, true);
    engine.clear_solns();
    engine.m_marked = nullptr;
    engine.m_generator = nullptr;
    ++tries;
    state.PauseTiming();
    tree->goto_marker(outer);
    tree->free_marker(outer);
    engine.refresh_wns_map();
    state.ResumeTiming();
  }
  state.counters["tries_per_s"] = benchmark::Counter(static_cast<double>(tries), benchmark::Counter::kIsRate);
  state.counters["accepted"] = static_cast<double>(accepted) / static_cast<double>(std::max<int64_t>(tries, 1));
}

// Args: atoms, vesk_dup_incremental.
BENCHMARK(BM_RollTry)
    ->ArgsProduct({{1000, 10000, 100000}, {1, 0}})
    ->Unit(benchmark::kMicrosecond)
    ->ArgNames({"atoms", "incremental"});

}  // namespace
