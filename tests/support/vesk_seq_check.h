// Sequential equivalence of two structural Verilog dumps by the outside
// tools: yosys turns each into a gate-level BLIF, berkeley-abc compares.
// Registers start at their power-up values, the dumps' initial values (a
// register without one starts at 0).
#pragma once

#include <string>

// The BLIF of the dump's top module "VESK_VERILOG"; "" on success, else what
// yosys said.
std::string vesk_verilog_to_blif(const std::string& verilog, const std::string& blif);
// "equivalent" when `dsec` proves the two BLIFs equivalent within
// `dsec_seconds`, or, when it does not decide, when the sequential miter
// asserts no output in `frames` frames of `bmc3` and in 1000 random frames
// of `sim`; else what the tools said.
std::string vesk_seq_equivalent(const std::string& golden_blif, const std::string& revised_blif, int dsec_seconds,
                                int frames = 20);
// The second check alone: "equivalent" when neither bmc3 nor sim asserts an
// output of the miter; else the first tool's report that did.
std::string vesk_seq_miter_check(const std::string& golden_blif, const std::string& revised_blif, int frames = 20);
