// Which keepers of a DSP or memory block capture an input and which launch
// an output, from the block's parameters (docs/dsp.md). A memory block has
// one keeper per clock pin; a DSP block a keeper per register level and
// clock pin, all of a pin's keepers clocked through that pin's one arc, so a
// delay on the arc moves exactly the stages the pin clocks.
#pragma once

#include <vector>

#include "cdb/cdb_types.h"

// Blocks timed by these rules: RAM, MLAB, DSP and floating-point MAC atoms
// with a clock pin.
bool tdc_is_clocked_block(const CDB_ATOM_NODE* atom);
// The clock pins of the block.
std::vector<const CDB_ATOM_ITERM*> tdc_block_clock_pins(const CDB_ATOM_NODE* atom);

// Memory blocks (and floating-point MACs): the clock pin whose keeper
// captures a data input, and the one that launches every output.
const CDB_ATOM_ITERM* tdc_memory_capture_pin(const CDB_ATOM_NODE* atom, const CDB_ATOM_ITERM* input);
const CDB_ATOM_ITERM* tdc_memory_launch_pin(const CDB_ATOM_NODE* atom);

// A DSP register level (PTI_DSP_DELAYS: 0 inputs, 1 and 2 pipeline, 3
// outputs) and the clock pin of its registers.
struct TDC_DSP_STAGE {
  int level;
  const CDB_ATOM_ITERM* pin;
};
// The registered levels 0-2 a DSP input passes, in order.
std::vector<TDC_DSP_STAGE> tdc_dsp_input_stages(const CDB_ATOM_NODE* atom, const CDB_ATOM_ITERM* input);
// The clock pin of a DSP output's register; null when it has none.
const CDB_ATOM_ITERM* tdc_dsp_output_pin(const CDB_ATOM_NODE* atom, const CDB_ATOM_OTERM* output);
// Enables and clears, which act on the registers themselves.
bool tdc_dsp_is_register_control(int port);
