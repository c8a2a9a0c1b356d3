// Routability and route time of BLIF designs, for the routing report
// (scripts/route_report.sh).
//
//   vesk_route_report DESIGN.blif [--tracks N]   loads, places and routes at N tracks per channel
//   vesk_route_report DESIGN.blif --min          the smallest track count that routes
//   vesk_route_report --generated ATOMS ...      the generated design of about ATOMS atoms
//
// Each route prints one line of key=value fields: tracks, routed, the
// iterations and the overused resources after the last one, route and
// placement seconds (wall; routing also in CPU seconds), the critical path
// routed and estimated, the critical connections rerouted after
// convergence. --min bisects over the even track
// counts below the default, then routes every even count from the one found
// to 8 above it, so that a count failing above the smallest is seen, and
// ends with "min_tracks=N".
#include <fmt/format.h>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "blif/blif_design.h"
#include "cdb/cdb_atom_netlist.h"
#include "design/host_design.h"
#include "dev/dev_description.h"
#include "route/route_design.h"
#include "tdc/tdc_accessories.h"
#include "vesk_generated_blif.h"

// Under callgrind started with --instr-atstart=no only the route is
// instrumented: loading and placing run at the cheaper uninstrumented speed.
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_START_INSTRUMENTATION
#define CALLGRIND_STOP_INSTRUMENTATION
#endif

namespace {

// Loads, packs, places and routes at `tracks` (0: the default); prints the line.
bool route_at(const std::string& path, int tracks) {
  const int previous = host_test::set_default_tracks(tracks);
  const auto start = std::chrono::steady_clock::now();
  std::string error;
  std::unique_ptr<HOST_DESIGN> design = blif_load_design(path, {}, error);
  const double place_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  host_test::set_default_tracks(previous);
  if (!design) {
    std::fprintf(stderr, "vesk_route_report: %s\n", error.c_str());
    std::exit(2);
  }
  const int atoms = design->netlist()->size();
  HOST_DESIGN::set_current(std::move(design));
  // CPU time beside the report's wall time: the machine is shared.
  const std::clock_t cpu = std::clock();
  CALLGRIND_START_INSTRUMENTATION;
  const ROUTE_REPORT r = route_design(*HOST_DESIGN::current());
  CALLGRIND_STOP_INSTRUMENTATION;
  const double route_cpu = double(std::clock() - cpu) / CLOCKS_PER_SEC;
  tdc_destroy_timing_netlist();
  HOST_DESIGN::set_current(nullptr);
  std::printf(
      "tracks=%d atoms=%d routed=%d iterations=%d overused=%d route_s=%.3f route_cpu_s=%.3f place_s=%.3f cpd_routed_ps=%d "
      "cpd_estimated_ps=%d rerouted_critical=%d mean_delay_ratio=%.4f\n",
      tracks ? tracks : dev_default_tracks(), atoms, r.routed ? 1 : 0, r.iterations(),
      r.overused.empty() ? 0 : r.overused.back(), r.seconds, route_cpu, place_seconds, r.critical_path_ps,
      r.estimated_critical_path_ps, r.rerouted_critical, r.mean_delay_ratio);
  std::fflush(stdout);
  return r.routed;
}

int smallest_tracks(const std::string& path) {
  int low = 2, high = dev_default_tracks();  // low fails, high routes
  while (high - low > 2) {
    const int middle = (low + high) / 4 * 2;
    (route_at(path, middle) ? high : low) = middle;
  }
  for (int tracks = high + 2; tracks <= high + 8; tracks += 2) route_at(path, tracks);
  return high;
}

int usage() {
  std::fprintf(stderr, "usage: vesk_route_report (DESIGN.blif | --generated ATOMS) [--tracks N | --min]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string path;
  int tracks = 0;
  bool min = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if ((arg == "--tracks" || arg == "--generated") && i + 1 < argc) {
      const int value = std::atoi(argv[++i]);
      if (value <= 0) return usage();
      if (arg == "--tracks") {
        tracks = value;
      } else {
        const std::filesystem::path file =
            std::filesystem::temp_directory_path() / fmt::format("vesk_route_report_{}.blif", value);
        std::ofstream(file) << vesk_generated_blif(value);
        path = file.string();
      }
    } else if (arg == "--min") {
      min = true;
    } else if (!arg.empty() && arg[0] != '-' && path.empty()) {
      path = arg;
    } else {
      return usage();
    }
  }
  if (path.empty() || (min && tracks)) return usage();
  if (min) {
    std::printf("min_tracks=%d\n", smallest_tracks(path));
    return 0;
  }
  return route_at(path, tracks) ? 0 : 1;
}
