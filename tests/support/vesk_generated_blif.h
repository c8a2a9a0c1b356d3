// The generated designs the benchmarks and the tests share.
#pragma once

#include <string>

// A BLIF design of about `atoms` atoms (the same text for the same size):
// roughly three LUTs per register in layers with locality, so that placement
// and routing have structure to find. With `delay_lines`, about an eighth of
// the atoms more are registers in delay lines (widths 1 to 64, depths 8 to
// 100) from the design's registers to outputs of their own.
std::string vesk_generated_blif(int atoms, bool delay_lines = false);
