// vesk_fit: the host program. Loads a design into the host layer, loads the
// module as a fitter would and runs the requested stages.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cfg/cfg.h"
#include "design/design_file.h"
#include "design/design_load.h"
#include "design/host_design.h"
#include "vesk_fit_load.h"
#include "vesk_fit_metrics.h"
#include "vesk_fit_route.h"
#include "vesk_fit_stages.h"

namespace {

void usage(FILE* out) {
  std::fprintf(out,
               "usage: vesk_fit [DESIGN] [--stage N ...] [--route] [--set key=value ...] [--ini FILE] "
               "[-o OUT] [--metrics FILE]\n"
               "  --route         routes the design after the pre-route stages, before the post-route ones\n"
               "  --metrics FILE  writes the design summary and each stage's report as JSON\n");
}

}  // namespace

int main(int argc, char** argv) {
  std::string design;
  std::vector<int> stages;
  std::string output;
  std::string metrics;
  bool route = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&](const char* what) -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "vesk_fit: %s needs %s\n", arg.c_str(), what);
        std::exit(2);
      }
      return argv[++i];
    };
    if (arg == "-h" || arg == "--help") {
      usage(stdout);
      return 0;
    } else if (arg == "--set") {
      const std::string assignment = value("key=value");
      if (!cfg_set_assignment(assignment)) {
        std::fprintf(stderr, "vesk_fit: --set expects key=value, got '%s'\n", assignment.c_str());
        return 2;
      }
    } else if (arg == "--stage") {
      const std::string text = value("a stage value");
      char* end = nullptr;
      const long stage = std::strtol(text.c_str(), &end, 10);
      if (text.empty() || *end != '\0' || stage <= 0 || stage > 0x7fffffff) {
        std::fprintf(stderr, "vesk_fit: --stage expects a positive number, got '%s'\n",
                     text.c_str());
        return 2;
      }
      stages.push_back(static_cast<int>(stage));
    } else if (arg == "-o") {
      output = value("an output file");
    } else if (arg == "--route") {
      route = true;
    } else if (arg == "--metrics") {
      metrics = value("a metrics file");
    } else if (arg == "--ini") {
      std::string error;
      if (!cfg_load_ini_file(value("a file"), error)) {
        std::fprintf(stderr, "vesk_fit: %s\n", error.c_str());
        return 2;
      }
    } else if (!arg.empty() && arg[0] == '-') {
      std::fprintf(stderr, "vesk_fit: unknown option '%s'\n", arg.c_str());
      usage(stderr);
      return 2;
    } else {
      design = arg;
    }
  }
  if (design.empty()) {
    std::printf("vesk_fit: no design given; nothing to optimise.\n");
    return 0;
  }
  std::string error;
  std::unique_ptr<HOST_DESIGN> loaded = vesk_fit_load(design, error);
  if (!loaded) {
    std::fprintf(stderr, "vesk_fit: %s\n", error.c_str());
    return 2;
  }
  HOST_DESIGN::set_current(std::move(loaded));
  const DESIGN_SUMMARY summary = design_summary(*HOST_DESIGN::current());
  std::printf("%s", design_summary_text(summary).c_str());
  if (!vesk_fit_check_stage_order(stages, route, HOST_DESIGN::current()->is_routed(), error)) {
    std::fprintf(stderr, "vesk_fit: %s\n", error.c_str());
    return 2;
  }
  VESK_FIT_FLOW flow;
  const int status = vesk_fit_run_flow(stages, route, flow);
  if (!metrics.empty() && !vesk_fit_write_metrics(metrics, summary, flow.stages, flow.routing, error)) {
    std::fprintf(stderr, "vesk_fit: %s\n", error.c_str());
    return 2;
  }
  if (flow.routing_failed()) return status;
  if (!output.empty() && !design_write_json(*HOST_DESIGN::current(), output, error)) {
    std::fprintf(stderr, "vesk_fit: %s\n", error.c_str());
    return 2;
  }
  return status;
}
