#include "vesk_fit_load.h"

#include <chrono>
#include <cstdio>

#include "blif/blif_design.h"
#include "design/design_load.h"
#include "design/host_design.h"

std::unique_ptr<HOST_DESIGN> vesk_fit_load(const std::string& path, std::string& error) {
  const std::string extension = ".blif";
  if (path.size() < extension.size() ||
      path.compare(path.size() - extension.size(), extension.size(), extension) != 0)
    return design_load(path, error);
  const auto start = std::chrono::steady_clock::now();
  BLIF_LOAD_OPTIONS options;
  options.progress = [start](const std::string& step) {
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    std::printf("[%7.3f s] %s\n", seconds.count(), step.c_str());
    std::fflush(stdout);
  };
  std::unique_ptr<HOST_DESIGN> design = blif_load_design(path, options, error);
  if (design) options.progress("Design loaded");
  return design;
}
