// Designs the benchmarks share: BLIF netlists generated to a size.
#pragma once

#include <string>

// A generated BLIF design of about `atoms` atoms (a quarter registers) in
// the temporary directory, written on first use; its path.
std::string generated_path(int atoms);
