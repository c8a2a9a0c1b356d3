// Load + pack + place of BLIF designs: the five public MCNC designs and
// generated designs of 10^4 and 10^5 atoms. Each run also reports the
// design's size and its critical path delay after placement (counter cpd_ps).
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>

#include "blif/blif_design.h"
#include "cdb/cdb_atom_netlist.h"
#include "design/host_design.h"
#include "sta/sta.h"
#include "tdc/tdc_accessories.h"

namespace {

namespace fs = std::filesystem;

// Roughly three LUTs per register, in layers of LAYER LUTs: a LUT reads 2 to
// 6 signals near its own position, from the layer before it or, on the first
// layer of every DEPTH, from the registers. Registers take their data from
// the last layer of a block, so the logic depth stays at DEPTH and the
// design has locality for the placer to find.
std::string generated_blif(int atoms) {
  constexpr int LAYER = 256, DEPTH = 6;
  std::mt19937 rng(2024);
  const int registers = atoms / 4, luts = atoms - registers, inputs = 64, outputs = 64;
  auto near = [&](int position, int count) {
    return std::clamp(position + static_cast<int>(rng() % 16) - 8, 0, count - 1);
  };
  std::string text = ".model generated\n.inputs clk";
  for (int i = 0; i < inputs; ++i) text += fmt::format(" i{}", i);
  text += "\n.outputs";
  for (int i = 0; i < outputs; ++i) text += fmt::format(" n{}", luts - 1 - i);
  text += "\n";
  for (int r = 0; r < registers; ++r) {
    // The last layer of the block of layers that sits at the register's position.
    const int block_end = std::min(
        luts, (static_cast<int>(static_cast<long>(r) * luts / registers) / (LAYER * DEPTH) + 1) *
                  LAYER * DEPTH);
    text += fmt::format(".latch n{} q{} re clk 2\n",
                        block_end - 1 - static_cast<int>(rng() % LAYER), r);
  }
  for (int l = 0; l < luts; ++l) {
    const int width = 2 + static_cast<int>(rng() % 5);
    const int layer = l / LAYER;
    const int position = l % LAYER;
    text += ".names";
    for (int k = 0; k < width; ++k) {
      if (layer % DEPTH == 0)
        text += rng() % 16
                    ? fmt::format(" q{}",
                                  near(static_cast<int>(static_cast<long>(l) * registers / luts),
                                       registers))
                    : fmt::format(" i{}", static_cast<int>(rng() % inputs));
      else
        text += fmt::format(" n{}", (layer - 1) * LAYER + near(position, LAYER));
    }
    text += fmt::format(" n{}\n", l);
    std::string cube;
    for (int k = 0; k < width; ++k) cube += "01-"[rng() % 3];
    text += cube + " 1\n";
  }
  return text + ".end\n";
}

std::string generated_path(int atoms) {
  const fs::path path =
      fs::temp_directory_path() / fmt::format("vesk_bench_generated_{}.blif", atoms);
  if (!fs::exists(path)) std::ofstream(path) << generated_blif(atoms);
  return path.string();
}

void load_pack_place(benchmark::State& state, const std::string& path) {
  std::unique_ptr<HOST_DESIGN> design;
  std::string error;
  for (auto _ : state) {
    design = blif_load_design(path, {}, error);
    if (!design) {
      state.SkipWithError(error.c_str());
      return;
    }
  }
  state.counters["atoms"] = design->netlist()->size();
  tdc_create_timing_netlist(*design);
  int cpd = 0;
  for (const auto& [domain, wns] : sta_get_wns_map())
    cpd = std::max(cpd, design->clocks().front().period_ps - wns[1]);
  tdc_destroy_timing_netlist();
  state.counters["cpd_ps"] = cpd;
}

void register_benchmarks() {
  for (const char* name : {"bigkey", "diffeq", "dsip", "s298", "tseng"}) {
    const std::string path = std::string(VESK_BENCHMARKS_DIR) + "/mcnc6/" + name + ".blif";
    if (!fs::exists(path)) continue;
    benchmark::RegisterBenchmark(fmt::format("BM_blif_load_pack_place/{}", name).c_str(),
                                 load_pack_place, path)
        ->Unit(benchmark::kMillisecond);
  }
  for (int atoms : {10000, 100000})
    benchmark::RegisterBenchmark(
        fmt::format("BM_blif_load_pack_place/generated_{}", atoms).c_str(),
        [atoms](benchmark::State& state) { load_pack_place(state, generated_path(atoms)); })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
}

const int registered = (register_benchmarks(), 0);

}  // namespace
