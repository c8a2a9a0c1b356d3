// The analyser's full update against an outside timer's re-analysis
// (OpenSTA, the Debian package "opensta") of the same timing graph with the
// same delays: the outside timer reads the graph as a cell library, a
// netlist, one SDF per corner and the clocks, times it once, then every run
// invalidates its arrivals and finds arrivals and required times again
// ("sta::arrivals_invalid; sta::find_requireds": setup and hold at every
// corner, as a full update does). Medians of the runs; the worst setup and
// hold slacks of both are printed so that a difference shows.
//
//   vesk_sta_compare [--runs N] [--threads N] DESIGN...
//
// DESIGN is "pipeline:<atoms>" (the generated pipeline of the timing
// benchmark) or a BLIF file, loaded and placed as vesk_fit does. --threads
// limits the analyser's threads (default: what the machine has).
#include <fmt/format.h>
#include <tbb/global_control.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "bench_pipeline.h"
#include "blif/blif_design.h"
#include "design/host_design.h"
#include "sta/sta.h"
#include "sta_compare_writer.h"
#include "tdc/tdc_accessories.h"
#include "vesk_run_program.h"

namespace {

namespace fs = std::filesystem;

struct FIGURES {
  double ms = 0;
  int setup = INT_MAX;
  int hold = INT_MAX;
};

std::string slack_text(int slack) { return slack == INT_MAX || slack == TDB_NOTHING_MEASURED ? "-" : std::to_string(slack); }

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

FIGURES time_ours(TDB_NETLIST* tdb, int runs) {
  sta_set_current_netlist(tdb);
  sta_full_update_timing(true);  // the first update sizes the analysis
  std::vector<double> ms;
  for (int r = 0; r < runs; ++r) {
    const auto start = std::chrono::steady_clock::now();
    sta_full_update_timing(true);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  FIGURES f;
  f.ms = median(ms);
  for (const auto& [domain, values] : sta_get_wns_map()) f.setup = std::min(f.setup, values[1]);
  for (TDB_NODE* node : sta_get_timing_endpoints()) f.hold = std::min(f.hold, sta_get_node_worst_hold_slack(node, true));
  return f;
}

std::optional<FIGURES> time_outside(const TDB_NETLIST& tdb, int runs, const fs::path& dir, std::string& error) {
  if (!sta_compare_write(tdb, dir, error)) return std::nullopt;
  std::string script = "define_corners";
  for (int c = 0; c < tdb.get_num_corners(); ++c) script += fmt::format(" c{}", c);
  script += "\n";
  for (int c = 0; c < tdb.get_num_corners(); ++c) script += fmt::format("read_liberty -corner c{1} {0}/cells.lib\n", dir.string(), c);
  // Setup on maximum delays throughout and hold on minimum ones, as the
  // analyser times (not on-chip variation).
  script += fmt::format("read_verilog {0}/top.v\nlink_design top\nset_operating_conditions -analysis_type bc_wc\n",
                        dir.string());
  for (int c = 0; c < tdb.get_num_corners(); ++c)
    script += fmt::format("read_sdf -analysis_type bc_wc -corner c{1} {0}/c{1}.sdf\n", dir.string(), c);
  script += fmt::format(
      "read_sdc {0}/top.sdc\nsta::find_requireds\n"
      "foreach m {{max min}} {{ puts \"worst slack [sta::format_time [sta::worst_slack_cmd $m] 0]\" }}\n"
      "set times {{}}\n"
      "for {{set i 0}} {{$i < {1}}} {{incr i}} {{\n"
      "  lappend times [lindex [time {{sta::arrivals_invalid; sta::find_requireds}}] 0]\n}}\n"
      "puts \"vesk_us [lindex [lsort -integer $times] [expr {{{1} / 2}}]]\"\nexit\n",
      dir.string(), runs);
  std::ofstream(dir / "run.tcl") << script;
  const PROGRAM_RESULT r = run_program({"sta", (dir / "run.tcl").string()});
  const std::regex worst(R"(worst slack (-?\d+))"), us(R"(vesk_us (\d+))");
  std::vector<int> slacks;
  for (std::sregex_iterator it(r.output.begin(), r.output.end(), worst), end; it != end; ++it)
    slacks.push_back(std::stoi((*it)[1]));
  std::smatch m;
  if (r.status != 0 || slacks.size() != 2 || !std::regex_search(r.output, m, us)) {
    error = "the outside timer failed:\n" + r.output;
    return std::nullopt;
  }
  return FIGURES{std::stoi(m[1]) / 1000.0, slacks[0], slacks[1]};
}

// The design's timing netlist; `pipeline` or the loaded design keeps it alive.
TDB_NETLIST* build(const std::string& design, std::unique_ptr<BENCH_PIPELINE>& pipeline, int& atoms, std::string& error) {
  if (design.rfind("pipeline:", 0) == 0) {
    pipeline = std::make_unique<BENCH_PIPELINE>(std::atoi(design.c_str() + 9));
    atoms = pipeline->atoms;
    return pipeline->tdb.get();
  }
  std::unique_ptr<HOST_DESIGN> loaded = blif_load_design(design, BLIF_LOAD_OPTIONS{}, error);
  if (!loaded) return nullptr;
  HOST_DESIGN::set_current(std::move(loaded));
  TDB_NETLIST* tdb = tdc_create_timing_netlist(*HOST_DESIGN::current());
  atoms = static_cast<int>(tdb->get_cell_atom_ids().size());
  return tdb;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  int threads = 0;
  std::vector<std::string> designs;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--runs") && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
    else if (!std::strcmp(argv[i], "--threads") && i + 1 < argc) threads = std::max(1, std::atoi(argv[++i]));
    else designs.push_back(argv[i]);
  }
  if (designs.empty()) {
    std::fprintf(stderr, "usage: vesk_sta_compare [--runs N] [--threads N] pipeline:<atoms>|DESIGN.blif...\n");
    return 1;
  }
  if (!program_on_path("sta")) {
    std::fprintf(stderr, "vesk_sta_compare: OpenSTA (sta) is not on PATH\n");
    return 1;
  }
  std::optional<tbb::global_control> limit;
  if (threads > 0) limit.emplace(tbb::global_control::max_allowed_parallelism, threads);
  std::printf("%-18s %8s %9s %12s %10s %7s %15s %15s\n", "design", "atoms", "edges", "full update", "OpenSTA", "ratio",
              "setup WNS", "hold WNS");
  int status = 0;
  for (const std::string& design : designs) {
    std::unique_ptr<BENCH_PIPELINE> pipeline;
    int atoms = 0;
    std::string error;
    TDB_NETLIST* tdb = build(design, pipeline, atoms, error);
    const fs::path dir = fs::temp_directory_path() / fmt::format("vesk_sta_compare_{}", getpid());
    fs::create_directories(dir);
    std::optional<FIGURES> outside;
    FIGURES ours;
    if (tdb) {
      ours = time_ours(tdb, runs);
      outside = time_outside(*tdb, runs, dir, error);
    }
    fs::remove_all(dir);
    const std::string name = fs::path(design).filename().string();
    if (!outside) {
      std::fprintf(stderr, "%s: %s\n", design.c_str(), error.c_str());
      status = 1;
    } else {
      std::printf("%-18s %8d %9d %9.2f ms %7.1f ms %6.1fx %7s/%-7s %7s/%-7s\n", name.c_str(), atoms, tdb->get_edge_count(),
                  ours.ms, outside->ms, outside->ms / ours.ms, slack_text(ours.setup).c_str(),
                  slack_text(outside->setup).c_str(), slack_text(ours.hold).c_str(), slack_text(outside->hold).c_str());
    }
    std::fflush(stdout);
    tdc_destroy_timing_netlist();
    sta_set_current_netlist(nullptr);
  }
  return status;
}
