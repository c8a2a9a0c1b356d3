/*
 * Loads BLIF designs for the benchmarks and keeps generated designs as files in the temp
 * directory. bench_load_current makes a loaded design current; bench_load_routed adds routing on
 * top of it, and bench_load_routed_tight adds tightened clocks and a timed full update on top of
 * that. LOADED keeps one loaded design alive between benchmarks through a static pointer in get,
 * building the timing netlist, the design context and the AMU instance in its constructor and
 * tearing them down in reverse in its destructor.
 */
#include "bench_designs.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "blif/blif_design.h"
#include "core/vesk_startup.h"
#include "design/host_design.h"
#include "fmain/fmain_vpr_facade.h"
#include "h/vesk_amu.h"
#include "h/vesk_design.h"
#include "host_test/host_test.h"
#include "route/route_design.h"
#include "sta/sta.h"
#include "tdb/tdb_netlist.h"
#include "tdc/tdc_accessories.h"
#include "vesk_generated_blif.h"

namespace {

namespace fs = std::filesystem;

// `text` in the temp directory under `name`, written when the file is
// missing or holds other text (a generator changed since it was written).
std::string temp_file_with(const std::string& name, const std::string& text) {
  const fs::path path = fs::temp_directory_path() / name;
  std::ifstream in(path, std::ios::binary);
  const std::string held((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A missing file reads as no text, so it is written whenever the wanted text differs from that;
  // an unchanged file is left untouched.
  if (held != text) std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  return path.string();
}

}  // namespace

HOST_DESIGN* bench_load_current(benchmark::State& state, const std::string& path,
                                const BLIF_LOAD_OPTIONS& options) {
  std::string error;
  std::unique_ptr<HOST_DESIGN> loaded = blif_load_design(path, options, error);
  if (!loaded) {
    state.SkipWithError(error.c_str());
    return nullptr;
  }
  HOST_DESIGN::set_current(std::move(loaded));
  return HOST_DESIGN::current();
}

HOST_DESIGN* bench_load_routed(benchmark::State& state, const std::string& path, double* route_seconds,
                               const BLIF_LOAD_OPTIONS& options) {
  HOST_DESIGN* design = bench_load_current(state, path, options);
  if (!design) return nullptr;
  const ROUTE_REPORT report = route_design(*design);
  if (!report.routed) {
    state.SkipWithError(report.error.c_str());
    // On a routing failure the design is dropped, so no unrouted design stays current.
    HOST_DESIGN::set_current(nullptr);
    return nullptr;
  }
  if (route_seconds) *route_seconds = report.seconds;
  return design;
}

HOST_DESIGN* bench_load_routed_tight(benchmark::State& state, const std::string& path, double& full_timing_seconds) {
  BLIF_LOAD_OPTIONS options;
  options.family = 28;
  HOST_DESIGN* design = bench_load_routed(state, path, nullptr, options);
  if (!design) return nullptr;
  TDB_NETLIST* tdb = tdc_get_accessories()->get_tdb_netlist();
  // This first update gives the slacks at the original periods, from which the tightened periods
  // are derived.
  sta_full_update_timing(true);
  int wns = 0;
  // wns starts at 0 and only moves down, so periods shrink by exactly a quarter when no domain
  // fails.
  for (const auto& [domain, values] : sta_get_wns_map()) wns = std::min(wns, values[1]);
  // Example: a period of 1000 with wns -200 becomes (1000 + 200) * 3 / 4 = 900.
  for (int k = 0; k < static_cast<int>(tdb->clocks().size()); ++k)
    tdb->set_clock_period(k, (tdb->clocks()[size_t(k)].period - wns) * 3 / 4);
  // The timed span covers prepare_full_update as well as the update itself.
  const auto start = std::chrono::steady_clock::now();
  tdc_get_accessories()->prepare_full_update();
  sta_full_update_timing(true);
  full_timing_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return design;
}

std::string bench_generated_blif_path(int atoms, bool delay_lines) {
  return temp_file_with(fmt::format("vesk_bench_generated_{}{}.blif", atoms, delay_lines ? "_lines" : ""),
                        vesk_generated_blif(atoms, delay_lines));
}

std::string bench_generated_stages_blif_path(int atoms) {
  return temp_file_with(fmt::format("vesk_bench_generated_stages_{}.blif", atoms), vesk_generated_stages_blif(atoms));
}

std::string bench_generated_dsp_blif_path(int atoms, int dsps) {
  return temp_file_with(fmt::format("vesk_bench_generated_{}_dsp{}.blif", atoms, dsps),
                        vesk_generated_dsp_blif(atoms, dsps));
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
  // The old LOADED is deleted before the new one is built, so its teardown finishes before the
  // constructor resets the process.
  if (!current || current->m_path != path || current->m_period != period_ps) {
    delete current;
    current = new LOADED(path, period_ps);
  }
  // A failed load stays cached, so repeated calls with the same path and period return null
  // without reloading.
  return current->m_design ? current : nullptr;
}

LOADED::~LOADED() {
  // Teardown runs in the reverse order of the constructor's setup, with the process reset last.
  VESK_AMU::destroy_instance();
  vesk_delete_design();
  tdc_destroy_timing_netlist();
  host_test::reset_process();
}

LOADED::LOADED(const std::string& path, int period_ps) : m_path(path), m_period(period_ps) {
  // Resetting first clears state left by any earlier design before this one loads.
  host_test::reset_process();
  BLIF_LOAD_OPTIONS options;
  options.clock_period_ps = period_ps;
  std::unique_ptr<HOST_DESIGN> design = blif_load_design(path, options, m_error);
  // On failure m_error holds the reason and m_design stays null, which get turns into a null
  // return.
  if (!design) return;
  m_design = design.get();
  HOST_DESIGN::set_current(std::move(design));
  m_labs = m_design->facade().get_lab_mgr();
  tdc_create_timing_netlist(*m_design);
  vesk_read_load_time_values();
  vesk_create_design(VESK_POST_QUENCH, VESK_OPTIONS{});
  VESK_AMU::create_instance(true);
}
