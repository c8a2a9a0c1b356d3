// The analyser's full update against an outside timer's re-analysis
// (OpenSTA, the Debian package "opensta") of the same timing graph with the
// same delays: the outside timer reads the graph as a cell library, a
// netlist, one SDF per corner and the clocks, times it once, then every run
// invalidates its arrivals and finds arrivals and required times again
// ("sta::arrivals_invalid; sta::find_requireds": setup and hold at every
// corner, as a full update does). The outside timer stays running beside the
// program, and each run times the analyser once and then the outside timer
// once. Medians of the runs; the worst setup and hold slacks of both are
// printed so that a difference shows.
//
//   vesk_sta_compare [--runs N] [--threads N] DESIGN...
//
// DESIGN is "pipeline:<atoms>" (the generated pipeline of the timing
// benchmark) or a BLIF file, loaded and placed as vesk_fit does. --threads
// limits the analyser's threads (default: what the machine has).
#include <fmt/format.h>
#include <tbb/global_control.h>
#include <sys/wait.h>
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

// OpenSTA as a coprocess: commands go to its standard input, answers are read
// from its standard output (which echoes each command after its prompt).
class OUTSIDE_TIMER {
 public:
  OUTSIDE_TIMER() = default;
  OUTSIDE_TIMER(const OUTSIDE_TIMER&) = delete;
  OUTSIDE_TIMER& operator=(const OUTSIDE_TIMER&) = delete;
  ~OUTSIDE_TIMER() {
    if (m_in) {
      std::fputs("exit\n", m_in);
      std::fclose(m_in);
    }
    if (m_out) std::fclose(m_out);
    if (m_pid > 0) waitpid(m_pid, nullptr, 0);
  }

  bool start(std::string& error) {
    int to_child[2], from_child[2];
    if (pipe(to_child) != 0 || pipe(from_child) != 0) {
      error = "no pipe for the outside timer";
      return false;
    }
    m_pid = fork();
    if (m_pid == 0) {
      dup2(to_child[0], STDIN_FILENO);
      dup2(from_child[1], STDOUT_FILENO);
      dup2(from_child[1], STDERR_FILENO);
      for (int fd : {to_child[0], to_child[1], from_child[0], from_child[1]}) close(fd);
      execlp("sta", "sta", "-no_splash", "-no_init", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(to_child[0]);
    close(from_child[1]);
    m_in = fdopen(to_child[1], "w");
    m_out = fdopen(from_child[0], "r");
    if (m_pid < 0 || !m_in || !m_out) {
      error = "the outside timer could not be started";
      return false;
    }
    return true;
  }

  // Sends `commands`, then reads until a line matches `answer`; the lines
  // read are kept for an error report.
  std::optional<std::smatch> ask(const std::string& commands, const std::regex& answer) {
    std::fputs((commands + "\nflush stdout\n").c_str(), m_in);
    std::fflush(m_in);
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, m_out)) {
      m_line = buffer;
      m_said += m_line;
      if (!m_line.empty() && m_line.back() == '\n') m_line.pop_back();
      std::smatch m;
      if (std::regex_match(m_line, m, answer)) return m;
    }
    return std::nullopt;
  }
  const std::string& said() const { return m_said; }

 private:
  pid_t m_pid = -1;
  FILE* m_in = nullptr;
  FILE* m_out = nullptr;
  std::string m_line;  // the last line read; a match refers into it
  std::string m_said;
};

// The worst setup and hold slacks of the analyser's last update.
void our_slacks(FIGURES& f) {
  for (const auto& [domain, values] : sta_get_wns_map()) f.setup = std::min(f.setup, values[1]);
  for (TDB_NODE* node : sta_get_timing_endpoints()) f.hold = std::min(f.hold, sta_get_node_worst_hold_slack(node, true));
}

// The outside timer reads the graph and times it once.
bool load_outside(OUTSIDE_TIMER& outside, const TDB_NETLIST& tdb, const fs::path& dir, FIGURES& f, std::string& error) {
  if (!sta_compare_write(tdb, dir, error) || !outside.start(error)) return false;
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
  script += fmt::format("read_sdc {0}/top.sdc\nsta::find_requireds\n", dir.string());
  std::ofstream(dir / "load.tcl") << script;
  const std::regex slacks(R"(vesk_slacks (-?\d+) (-?\d+))");
  const auto m = outside.ask(fmt::format("source {}\nputs \"vesk_slacks [sta::format_time [sta::worst_slack_cmd max] 0] "
                                         "[sta::format_time [sta::worst_slack_cmd min] 0]\"",
                                         (dir / "load.tcl").string()),
                             slacks);
  if (!m) {
    error = "the outside timer failed:\n" + outside.said();
    return false;
  }
  f.setup = std::stoi((*m)[1]);
  f.hold = std::stoi((*m)[2]);
  return true;
}

// One run of each timer in turn, so that a change of the machine's load lands
// on both; medians of the runs.
bool time_both(TDB_NETLIST* tdb, OUTSIDE_TIMER& outside, int runs, FIGURES& ours, FIGURES& theirs, std::string& error) {
  sta_set_current_netlist(tdb);
  sta_full_update_timing(true);  // the first update sizes the analysis
  const std::regex us(R"(vesk_us (\d+))");
  std::vector<double> our_ms, their_ms;
  for (int r = 0; r < runs; ++r) {
    const auto start = std::chrono::steady_clock::now();
    sta_full_update_timing(true);
    our_ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    const auto m =
        outside.ask("puts \"vesk_us [lindex [time {sta::arrivals_invalid; sta::find_requireds}] 0]\"", us);
    if (!m) {
      error = "the outside timer failed:\n" + outside.said();
      return false;
    }
    their_ms.push_back(std::stoi((*m)[1]) / 1000.0);
  }
  ours.ms = median(our_ms);
  theirs.ms = median(their_ms);
  our_slacks(ours);
  return true;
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
    {
      OUTSIDE_TIMER timer;
      FIGURES theirs;
      if (tdb && load_outside(timer, *tdb, dir, theirs, error) && time_both(tdb, timer, runs, ours, theirs, error))
        outside = theirs;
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
