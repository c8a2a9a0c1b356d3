// Placement legality for changes on loaded designs (the five public MCNC
// designs and generated ones of 10^3 to 10^5 atoms; figures in the notes):
// - legalize_lab for one new register in a LAB with room, and in a LAB
//   filled until the register needs a bump;
// - the location evaluator on a driver of 1000 sinks with the high-fanout
//   cut on and off: estimates per scored location and time per call;
// - prediction quality: registers moved to the evaluator's best LAB, the
//   predicted margins against the analysed ones.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

#include "bench_designs.h"
#include "blif/blif_design.h"
#include "cdb/cdb_atom_netlist.h"
#include "cfg/cfg.h"
#include "core/vesk_startup.h"
#include "design/host_design.h"
#include "dup/vesk_cluster_gen.h"
#include "dup/vesk_loc_eval.h"
#include "fmain/fmain_vpr_facade.h"
#include "h/vesk_amu.h"
#include "h/vesk_design.h"
#include "host_test/host_test.h"
#include "legal/vesk_blegal.h"
#include "legal/vesk_packer.h"
#include "modify/vesk_ctree.h"
#include "place/lab_manager.h"
#include "tdc/tdc_accessories.h"
#include "timing/vesk_tdb_api.h"
#include "vesk_register_copy.h"

namespace {

namespace fs = std::filesystem;

VESK_TDB_API* tdb() { return VESK_DESIGN::Get()->m_tdb_api.get(); }
VESK_CTREE* tree() { return VESK_AMU::Get()->ctree(); }

void settle_timing() {
  VESK_WNS_MAP map;
  tdb()->get_wns_map(map);
}

// The first register of the first modifiable LAB from the middle of the
// LAB list on that still takes a copy of it at once.
std::pair<int, CDB_ATOM_NODE*> lab_with_room(FMAIN_LAB_MANAGER* labs) {
  for (int i = 0; i < labs->num_labs(); ++i) {
    const int lab = (labs->num_labs() / 2 + i) % labs->num_labs();
    if (!labs->is_lab_modifiable(lab)) continue;
    for (CDB_ATOM_NODE* atom : labs->lab_slots(lab)) {
      if (!atom || !atom->is_ff()) continue;
      VESK_CTREE_MARKER* marker = tree()->get_marker();
      CDB_ATOM_NODE* copy = vesk_add_register_copy(lab, atom);
      VESK_PACKER packer;
      bool lines = false;
      const bool room = packer.pack_atoms(lab, labs->lab_slots(lab), copy, nullptr, nullptr, &lines, true);
      tree()->goto_marker(marker);
      tree()->free_marker(marker);
      if (room) return {lab, atom};
      break;
    }
  }
  return {-1, nullptr};
}

// Copies of `reg` are legalised into the LAB until the next one does not fit at once.
bool crowd(FMAIN_LAB_MANAGER* labs, int lab, CDB_ATOM_NODE* reg) {
  for (int n = 0; n < 60; ++n) {
    CDB_ATOM_NODE* copy = vesk_add_register_copy(lab, reg);
    VESK_PACKER packer;
    bool lines = false;
    if (!packer.pack_atoms(lab, labs->lab_slots(lab), copy, nullptr, nullptr, &lines, true)) {
      VESK_AMU::Get()->remove_from_lab(copy);  // the LAB is full; the copy stays aside
      return true;
    }
    VESK_BUMP_LEGALIZER(nullptr).repack_atom(lab, copy, true);
  }
  return false;
}

void legalize_lab(benchmark::State& state, const std::string& path, bool bump) {
  LOADED* loaded = LOADED::get(path, 2000);
  if (!loaded) {
    state.SkipWithError("design not loaded");
    return;
  }
  auto [lab, reg] = lab_with_room(loaded->m_labs);
  if (lab < 0 || (bump && !crowd(loaded->m_labs, lab, reg))) {
    state.SkipWithError("no LAB for the case");
    return;
  }
  settle_timing();
  VESK_WNS_MAP baseline;
  tdb()->get_wns_map(baseline);
  int succeeded = 0, runs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    VESK_CTREE_MARKER* marker = tree()->get_marker();
    CDB_ATOM_NODE* copy = vesk_add_register_copy(lab, reg);
    settle_timing();
    state.ResumeTiming();
    VESK_BUMP_LEGALIZER legalizer(nullptr);
    succeeded += legalizer.legalize_lab(lab, 1, copy->get_input_term_by_type(DB_DATA_IN), &baseline, 0);
    state.PauseTiming();
    tree()->goto_marker(marker);
    tree()->free_marker(marker);
    settle_timing();
    ++runs;
    state.ResumeTiming();
  }
  state.counters["atoms"] = loaded->m_design->netlist()->size();
  state.counters["labs"] = loaded->m_labs->num_labs();
  state.counters["legalised"] = runs ? static_cast<double>(succeeded) / runs : 0.0;
}

// One register drives 1000 registers spread over the device through a
// tree of LUTs' worth of distance: every sink is a register of its own LAB
// row, fed straight from the driver.
std::string fanout_path() {
  const fs::path path = fs::temp_directory_path() / "vesk_bench_fanout_1000.blif";
  if (fs::exists(path)) return path.string();
  std::string text = ".model fanout\n.inputs clk d\n.outputs";
  for (int i = 0; i < 1000; i += 50) text += fmt::format(" o{}", i);
  text += "\n.latch d q re clk 2\n";
  for (int i = 0; i < 1000; ++i) {
    text += fmt::format(".latch q s{} re clk 2\n", i);
    // Each sink feeds a little logic of its own, so the placer spreads them.
    text += fmt::format(".names s{} s{} t{}\n11 1\n", i, (i * 7 + 3) % 1000, i);
  }
  for (int i = 0; i < 1000; i += 50) text += fmt::format(".names t{} t{} o{}\n1- 1\n", i, i + 1, i);
  std::ofstream(path) << text << ".end\n";
  return path.string();
}

void loc_eval_fanout(benchmark::State& state, bool cut) {
  cfg_set_value("vesk_loc_eval_hf_cutoff", cut ? "400" : "0");
  cfg_set_value("vesk_loc_eval_max_edge_eval", "3");
  LOADED* loaded = LOADED::get(fanout_path(), 2000);
  if (!loaded) {
    state.SkipWithError("design not loaded");
    return;
  }
  vesk_read_load_time_values();
  CDB_ATOM_NODE* driver = nullptr;
  for (CDB_ATOM_NODE* atom : loaded->m_design->netlist()->nodes())
    if (atom->get_name() == "q") driver = atom;
  VESK_WNS_MAP map;
  tdb()->get_wns_map(map);
  const VESK_LOC_EVAL prototype(driver->get_single_oterm(), &map, true, false);
  const int locations = static_cast<int>(VESK_CLUSTER_GEN(driver, nullptr).m_candidates.size());
  long estimates = 0, calls = 0;
  for (auto _ : state) {
    VESK_LOC_EVAL eval(prototype);
    eval.evaluate_locations(nullptr, nullptr, 2, nullptr);
    estimates += eval.m_estimate_count - prototype.m_estimate_count;
    ++calls;
    benchmark::DoNotOptimize(eval.m_best.data());
  }
  state.counters["sinks"] = static_cast<double>(prototype.m_fanout.size());
  state.counters["hf_active"] = prototype.m_hf_active;
  state.counters["locations"] = locations;
  state.counters["estimates_per_location"] =
      calls && locations ? static_cast<double>(estimates) / calls / locations : 0.0;
  cfg_set_value("vesk_loc_eval_hf_cutoff", "");
  cfg_set_value("vesk_loc_eval_max_edge_eval", "");
  vesk_read_load_time_values();
}

// The most critical registers in LABs are moved to the evaluator's best LAB;
// each connection's predicted margin is held against the analysed one.
void prediction_quality(benchmark::State& state, const std::string& path) {
  LOADED* loaded = LOADED::get(path, 1000);
  if (!loaded) {
    state.SkipWithError("design not loaded");
    return;
  }
  VESK_WNS_MAP map;
  tdb()->get_wns_map(map);
  std::vector<std::pair<int, CDB_ATOM_NODE*>> registers;
  for (CDB_ATOM_NODE* atom : loaded->m_design->netlist()->nodes())
    if (atom->is_ff() && loaded->m_labs->lab_of_atom(atom) >= 0)
      registers.emplace_back(tdb()->get_atom_margin(atom, map), atom);
  std::sort(registers.begin(), registers.end());
  registers.resize(std::min<size_t>(registers.size(), 20));
  cfg_set_value("msg_debug_level.VESK", "2");
  long lines = 0, exact = 0, moved = 0;
  double sum = 0;
  int worst = 0;
  for (auto _ : state) {
    for (const auto& [margin, reg] : registers) {
      VESK_LOC_EVAL eval(reg->get_single_oterm(), &map, true, false);
      eval.evaluate_locations(nullptr, nullptr, 2, nullptr);
      if (eval.m_best.empty()) continue;
      const auto best = std::max_element(eval.m_best.begin(), eval.m_best.end(),
                                         [](const auto& a, const auto& b) { return a.margin < b.margin; });
      VESK_CTREE_MARKER* marker = tree()->get_marker();
      VESK_AMU::Get()->move_to_lab(reg, best->lab, -1, -1);
      tdb()->commit_changes();
      host_test::MESSAGE_CAPTURE capture;
      eval.check_delta(reg);
      for (const auto& m : capture.messages()) {
        int delta = 0, predicted = 0, real = 0;
        if (std::sscanf(m.text.c_str(), "CHECK %*s delta-delay: %d  margin: %d  real: %d", &delta, &predicted,
                        &real) != 3 &&
            std::sscanf(m.text.c_str(), "CHECK ** Mismatch delta-delay: %d  margin: %d  real: %d", &delta,
                        &predicted, &real) != 3)
          continue;
        ++lines;
        exact += predicted == real;
        sum += std::abs(real - predicted);
        worst = std::max(worst, std::abs(real - predicted));
      }
      tree()->goto_marker(marker);
      tree()->free_marker(marker);
      ++moved;
    }
  }
  cfg_set_value("msg_debug_level.VESK", "");
  state.counters["moved"] = static_cast<double>(moved);
  state.counters["lines"] = static_cast<double>(lines);
  state.counters["exact"] = lines ? static_cast<double>(exact) / lines : 0.0;
  state.counters["mean_abs_diff_ps"] = lines ? sum / lines : 0.0;
  state.counters["worst_abs_diff_ps"] = worst;
}

void register_benchmarks() {
  std::vector<std::pair<std::string, std::string>> designs;
  for (const char* name : {"bigkey", "diffeq", "dsip", "s298", "tseng"}) {
    const std::string path = std::string(VESK_BENCHMARKS_DIR) + "/mcnc6/" + name + ".blif";
    if (fs::exists(path)) designs.emplace_back(name, path);
  }
  std::vector<std::pair<std::string, std::string>> generated;
  for (int atoms : {1000, 10000, 100000}) generated.emplace_back(fmt::format("generated_{}", atoms), "");
  for (const auto& [name, path] : designs)
    benchmark::RegisterBenchmark(fmt::format("BM_loc_eval_prediction/{}", name).c_str(), prediction_quality, path)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
  for (auto& design : generated) designs.push_back(design);
  for (const auto& [name, path] : designs)
    for (bool bump : {false, true}) {
      const int atoms = path.empty() ? std::stoi(name.substr(name.find('_') + 1)) : 0;
      benchmark::RegisterBenchmark(
          fmt::format("BM_legalize_lab/{}/{}", name, bump ? "bump" : "room").c_str(),
          [path, atoms, bump](benchmark::State& state) {
            legalize_lab(state, path.empty() ? bench_generated_blif_path(atoms) : path, bump);
          })
          ->Unit(benchmark::kMicrosecond)
          ->Iterations(100);  // each run sets up and undoes a copy outside the clock
    }
  for (bool cut : {true, false})
    benchmark::RegisterBenchmark(fmt::format("BM_loc_eval_1000_sinks/cut_{}", cut ? "on" : "off").c_str(),
                                 loc_eval_fanout, cut)
        ->Unit(benchmark::kMicrosecond);
}

const int registered = (register_benchmarks(), 0);

}  // namespace
