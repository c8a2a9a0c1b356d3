// The generated designs the benchmarks and the tests share.
#pragma once

#include <string>

// A BLIF design of about `atoms` atoms (the same text for the same size):
// roughly three LUTs per register in layers with locality, so that placement
// and routing have structure to find. With `delay_lines`, about an eighth of
// the atoms more are registers in delay lines (widths 1 to 64, depths 8 to
// 100) from the design's registers to outputs of their own.
std::string vesk_generated_blif(int atoms, bool delay_lines = false);

// A pipeline of about `atoms` atoms whose stages alternate between six and
// two LUT levels, so that the registers after each deep stage have a critical
// input path and an output path with slack (the same text for the same size).
// The stages close a ring, so every register has registers on both sides.
std::string vesk_generated_stages_blif(int atoms);

// The generated design of `atoms` atoms with `dsps` DSP blocks added, each
// between LUT logic on both sides: 4 + 4 input bits from LUTs over the
// design's own signals (registered at the inputs, one pipeline stage), 8
// registered result bits into LUTs that feed registers driving outputs.
std::string vesk_generated_dsp_blif(int atoms, int dsps);
