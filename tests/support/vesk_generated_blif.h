// The generated designs the benchmarks and the tests share.
#pragma once

#include <string>

// A BLIF design of about `atoms` atoms (the same text for the same size):
// roughly three LUTs per register in layers with locality, so that placement
// and routing have structure to find.
std::string vesk_generated_blif(int atoms);
