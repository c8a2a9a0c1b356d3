// The outside check of the module's Verilog dumps: yosys reads a dump with
// the primitive models of vesk_dump_cells.v and writes its module as BLIF for
// berkeley-abc.
#pragma once

#include <string>

// "" on success, else what went wrong. yosys knows no `tri1` nets and the
// models read only the LUT mask, the power-up value, the shared-arithmetic
// mode and the bypass flag, so the copy yosys reads (beside `blif`) declares
// those nets as wires, keeps only those defparams and writes booleans as 1
// and 0.
std::string vesk_dump_to_blif(const std::string& dump, const std::string& module, const std::string& blif);
