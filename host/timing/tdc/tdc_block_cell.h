// Which keeper of a DSP or memory block captures an input and which launch
// an output, from the block's parameters (docs/dsp.md). A block has one
// keeper per clock pin; a delay on a pin's clock arc moves exactly the
// register stages that pin clocks.
#pragma once

#include <vector>

#include "cdb/cdb_types.h"

// Blocks timed by these rules: RAM, MLAB, DSP and floating-point MAC atoms
// with a clock pin.
bool tdc_is_clocked_block(const CDB_ATOM_NODE* atom);
// The clock pins of the block, one keeper each.
std::vector<const CDB_ATOM_ITERM*> tdc_block_clock_pins(const CDB_ATOM_NODE* atom);
// The clock pin whose keeper captures a data input; null for an input that
// passes through the block unregistered.
const CDB_ATOM_ITERM* tdc_block_capture_pin(const CDB_ATOM_NODE* atom, const CDB_ATOM_ITERM* input);
// The clock pins whose keepers launch an output; empty for an output that
// only unregistered inputs reach.
std::vector<const CDB_ATOM_ITERM*> tdc_block_launch_pins(const CDB_ATOM_NODE* atom, const CDB_ATOM_OTERM* output);
