// Designs the benchmarks share.
#pragma once

#include <string>
#include <utility>
#include <vector>

// The public MCNC designs found under VESK_BENCHMARKS_DIR: (name, path).
std::vector<std::pair<std::string, std::string>> bench_mcnc_designs();

// A generated BLIF design of about `atoms` atoms, written once to the temp
// directory: roughly three LUTs per register in layers with locality, so
// that placement and routing have structure to find.
std::string bench_generated_blif_path(int atoms);
