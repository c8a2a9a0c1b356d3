// The outside check of the module's Verilog dumps: yosys reads a dump with
// the primitive models of vesk_dump_cells.v and writes its module as BLIF for
// berkeley-abc.
#pragma once

#include <string>

// "" on success, else what went wrong. yosys knows no `tri1` nets and the
// models read only the LUT mask, the power-up value, the shared-arithmetic
// and extended modes and the bypass flag, so the copy yosys reads (beside `blif`) declares
// those nets as wires, keeps only those defparams and writes booleans as 1
// and 0.
std::string vesk_dump_to_blif(const std::string& dump, const std::string& module, const std::string& blif);

// "" when the whole-design dumps `golden` and `revised`
// (vesk_dump_verification_verilog) compare equivalent under berkeley-abc's
// cec, registers matched by name; else what the tools said.
std::string vesk_design_dumps_equivalent(const std::string& golden, const std::string& revised);
