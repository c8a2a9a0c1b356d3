/*
 * Loads a design, choosing the reader by file extension in any letter case. A JSON design is read
 * as it is, and giving BLIF-only settings with it is an error. A BLIF netlist is loaded with those
 * settings, and progress lines show the seconds since the load started. Every failure returns null
 * with `error` set.
 */
#include "vesk_fit_load.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>

#include "blif/blif_design.h"
#include "design/design_file.h"
#include "design/host_design.h"
#include "fio/fio.h"

namespace {

// Extensions in any case: ".BLIF" is a BLIF file.
bool has_extension(const std::string& path, const std::string& extension) {
  // Each path character is lowercased and compared with the extension, which must itself be
  // lowercase, so "x.BLIF" matches ".blif". A path shorter than the extension never matches.
  return path.size() >= extension.size() &&
         std::equal(extension.begin(), extension.end(), path.end() - extension.size(),
                    [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

}  // namespace

bool vesk_fit_is_blif(const std::string& path) { return has_extension(path, ".blif"); }

std::unique_ptr<HOST_DESIGN> vesk_fit_load(const std::string& path, const VESK_FIT_BLIF_SETTINGS& blif,
                                           std::string& error) {
  // Checked first, so a directory named "d.json" is reported as a directory, not read as JSON.
  if (osi_is_directory(path)) {
    error = path + ": is a directory, not a design file";
    return nullptr;
  }
  if (has_extension(path, ".json")) {
    // Any nonzero family or clock period, or any trait, counts as a BLIF-only setting.
    if (blif.family || blif.clock_period_ps || !blif.traits.empty()) {
      error = path + ": a JSON design carries its device family, traits and clocks; --family, --clock-period and "
                     "--device-trait are for BLIF designs";
      return nullptr;
    }
    return design_read_json(path, error);
  }
  if (!vesk_fit_is_blif(path)) {
    error = path + ": unknown design format (expected a .json design file or a .blif netlist)";
    return nullptr;
  }
  const auto start = std::chrono::steady_clock::now();
  BLIF_LOAD_OPTIONS options;
  // Only nonzero settings replace the defaults in BLIF_LOAD_OPTIONS.
  if (blif.family) options.family = blif.family;
  if (blif.clock_period_ps) options.clock_period_ps = blif.clock_period_ps;
  options.traits = blif.traits;
  // start is captured by value. A step 1.25 s in prints "[  1.250 s] step", and the flush shows
  // each line at once even when stdout is buffered.
  options.progress = [start](const std::string& step) {
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    std::printf("[%7.3f s] %s\n", seconds.count(), step.c_str());
    std::fflush(stdout);
  };
  std::unique_ptr<HOST_DESIGN> design = blif_load_design(path, options, error);
  // "Design loaded" is printed only on success; on failure the loader's error is left in `error`
  // and null is returned.
  if (design) options.progress("Design loaded");
  return design;
}
