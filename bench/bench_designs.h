// Designs the benchmarks share.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "blif/blif_design.h"

// The public MCNC designs found under VESK_BENCHMARKS_DIR: (name, path).
std::vector<std::pair<std::string, std::string>> bench_mcnc_designs();

// The generated designs below are files in the temp directory, rewritten
// only when their generator's text differs from the file's.
// A generated BLIF design of about `atoms` atoms: roughly three LUTs per
// register in layers with locality, so that placement and routing have
// structure to find; with `delay_lines` delay lines added
// (vesk_generated_blif).
std::string bench_generated_blif_path(int atoms, bool delay_lines = false);
// The generated ring pipeline of about `atoms` atoms whose stages alternate
// between deep and shallow logic (vesk_generated_stages_blif).
std::string bench_generated_stages_blif_path(int atoms);
// The generated design of about `atoms` atoms with `dsps` DSP blocks between
// LUT logic (vesk_generated_dsp_blif).
std::string bench_generated_dsp_blif_path(int atoms, int dsps);

class FMAIN_LAB_MANAGER;
class HOST_DESIGN;
namespace benchmark {
class State;
}

// The BLIF design at `path` loaded (on `options`' family and clock) and made
// current; null, with the benchmark skipped, when it does not load.
HOST_DESIGN* bench_load_current(benchmark::State& state, const std::string& path,
                                const BLIF_LOAD_OPTIONS& options = {});
// The same, routed by the host router (its time in `route_seconds` when
// given); null, with the benchmark skipped and no design current, when it
// does not load or route.
HOST_DESIGN* bench_load_routed(benchmark::State& state, const std::string& path, double* route_seconds = nullptr,
                               const BLIF_LOAD_OPTIONS& options = {});
// The BLIF design at `path` on family 28, routed, with its clocks at 75 % of
// its routed critical path so that many paths fail, timed afresh; the time
// of that full timing update in `full_timing_seconds`. Null as for
// bench_load_routed.
HOST_DESIGN* bench_load_routed_tight(benchmark::State& state, const std::string& path, double& full_timing_seconds);

// A BLIF design loaded, made current and timed, with the design and
// modification contexts of a Post Quench call over it. One at a time: the
// design of the last call stays loaded for the next benchmark, and the last
// one is left to the end of the process, after the host's statics.
class LOADED {
 public:
  // Null, with the reason in the log, when the design cannot be loaded.
  static LOADED* get(const std::string& path, int period_ps);
  ~LOADED();

  HOST_DESIGN* m_design = nullptr;
  FMAIN_LAB_MANAGER* m_labs = nullptr;
  std::string m_error;

 private:
  LOADED(const std::string& path, int period_ps);
  std::string m_path;
  int m_period;
};
