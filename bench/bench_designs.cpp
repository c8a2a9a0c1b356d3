#include "bench_designs.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>

#include "blif/blif_design.h"
#include "core/vesk_startup.h"
#include "design/host_design.h"
#include "fmain/fmain_vpr_facade.h"
#include "h/vesk_amu.h"
#include "h/vesk_design.h"
#include "host_test/host_test.h"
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

}  // namespace

std::string bench_generated_blif_path(int atoms) {
  const fs::path path =
      fs::temp_directory_path() / fmt::format("vesk_bench_generated_{}.blif", atoms);
  if (!fs::exists(path)) std::ofstream(path) << generated_blif(atoms);
  return path.string();
}


std::vector<std::pair<std::string, std::string>> bench_mcnc_designs() {
  std::vector<std::pair<std::string, std::string>> designs;
  for (const char* name : {"bigkey", "diffeq", "dsip", "s298", "tseng"}) {
    const std::string path = std::string(VESK_BENCHMARKS_DIR) + "/mcnc6/" + name + ".blif";
    if (fs::exists(path)) designs.emplace_back(name, path);
  }
  return designs;
}

LOADED* LOADED::get(const std::string& path, int period_ps) {
  static LOADED* current = nullptr;
  if (!current || current->m_path != path || current->m_period != period_ps) {
    delete current;
    current = new LOADED(path, period_ps);
  }
  return current->m_design ? current : nullptr;
}

LOADED::~LOADED() {
  VESK_AMU::destroy_instance();
  vesk_delete_design();
  tdc_destroy_timing_netlist();
  host_test::reset_process();
}

LOADED::LOADED(const std::string& path, int period_ps) : m_path(path), m_period(period_ps) {
  host_test::reset_process();
  BLIF_LOAD_OPTIONS options;
  options.clock_period_ps = period_ps;
  std::unique_ptr<HOST_DESIGN> design = blif_load_design(path, options, m_error);
  if (!design) return;
  m_design = design.get();
  HOST_DESIGN::set_current(std::move(design));
  m_labs = m_design->facade().get_lab_mgr();
  tdc_create_timing_netlist(*m_design);
  vesk_read_load_time_values();
  vesk_create_design(VESK_POST_QUENCH, VESK_OPTIONS{});
  VESK_AMU::create_instance(true);
}
