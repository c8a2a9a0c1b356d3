// The "resyn" trick against an outside LUT mapper, cone by cone (the report
// scripts/resyn_abc_report.sh runs the mapper between the two commands).
//
//   vesk_resyn_compare dump OUT_DIR DESIGN.blif ...
//       loads each design (placed as vesk_fit does), runs "resyn -bob -mi 100"
//       in the critical-path mode at Post Quench and writes every cone the
//       trick priced: OUT_DIR/<design>_<n>.orig.blif (the root and the LUTs
//       it absorbed) and OUT_DIR/<design>_<n>.resyn.blif (the network priced),
//       the boundary signals arriving at minus their adjusted margins, and
//       OUT_DIR/<design>.lut, the LUT library of the measured input delays.
//       One line per cone: cone=<design>_<n> accepted=0|1 margin=.. ref_margin=..
//   vesk_resyn_compare eval LIBRARY REFERENCE.blif NETWORK.blif ...
//       one line per network: network=<file> luts=.. depth=.. arrival=..
//       equivalent=yes|no, timed and compared with the one evaluator; the
//       arrival in ps after the reference's latest input arrives.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "apply/vesk_apply.h"
#include "bench_designs.h"
#include "resyn_cone_capture.h"
#include "resyn_cone_eval.h"

namespace {

namespace fs = std::filesystem;

constexpr int MIN_IMPROVEMENT = 100;

int dump(const fs::path& out_dir, const std::vector<std::string>& designs) {
  fs::create_directories(out_dir);
  for (const std::string& path : designs) {
    const std::string name = fs::path(path).stem().string();
    LOADED* loaded = LOADED::get(path, 2000);
    if (!loaded) {
      std::fprintf(stderr, "vesk_resyn_compare: %s does not load\n", path.c_str());
      return 2;
    }
    vesk_read_resyn_options();
    RESYN_CONE_RECORDER recorder(MIN_IMPROVEMENT);
    {
      VESK_APPLY engine;
      std::vector<VESK_SOLN_GENERATOR*> generators = {&recorder};
      engine.apply_crit_paths(generators, nullptr);
    }
    std::ofstream library(out_dir / (name + ".lut"));
    write_lut_library(library, recorder.m_resyn.m_lut_delays);
    for (size_t i = 0; i < recorder.m_cones.size(); ++i) {
      const PRICED_CONE& cone = recorder.m_cones[i];
      const std::string id = name + "_" + std::to_string(i);
      std::ofstream orig(out_dir / (id + ".orig.blif")), ours(out_dir / (id + ".resyn.blif"));
      write_cone_blif(orig, cone.old_cone, id);
      write_cone_blif(ours, cone.new_network, id);
      std::printf("cone=%s accepted=%d margin=%d ref_margin=%d\n", id.c_str(), cone.accepted ? 1 : 0, cone.margin,
                  cone.ref_margin);
    }
    std::printf("design=%s cones=%zu reconvergent=%d\n", name.c_str(), recorder.m_cones.size(),
                recorder.m_reconvergent);
  }
  return 0;
}

int eval(const std::string& library, const std::string& reference_path, const std::vector<std::string>& networks) {
  std::map<int, std::vector<double>> delays;
  BLIF_NETWORK reference;
  std::string error;
  if (!read_lut_library(library, delays, error) || !read_blif_network(reference_path, reference, error)) {
    std::fprintf(stderr, "vesk_resyn_compare: %s\n", error.c_str());
    return 2;
  }
  // Arrivals count from the latest input's.
  double latest = -std::numeric_limits<double>::infinity();
  for (const auto& [input, arrival] : reference.arrivals) latest = std::max(latest, arrival);
  if (!std::isfinite(latest)) latest = 0;
  int status = 0;
  for (const std::string& path : networks) {
    BLIF_NETWORK net;
    CONE_FIGURES f;
    if (!read_blif_network(path, net, error) || !evaluate_cone(net, reference, delays, f, error)) {
      std::fprintf(stderr, "vesk_resyn_compare: %s: %s\n", path.c_str(), error.c_str());
      status = 2;
      continue;
    }
    std::printf("network=%s luts=%d depth=%d arrival=%s equivalent=%s\n", path.c_str(), f.luts, f.depth,
                std::isfinite(f.arrival) ? std::to_string(std::lround(f.arrival - latest)).c_str() : "-",
                f.equivalent ? "yes" : "no");
  }
  return status;
}

int usage() {
  std::fprintf(stderr,
               "usage: vesk_resyn_compare dump OUT_DIR DESIGN.blif ...\n"
               "       vesk_resyn_compare eval LIBRARY REFERENCE.blif NETWORK.blif ...\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() >= 3 && args[0] == "dump") return dump(args[1], {args.begin() + 2, args.end()});
  if (args.size() >= 4 && args[0] == "eval") return eval(args[1], args[2], {args.begin() + 3, args.end()});
  return usage();
}
