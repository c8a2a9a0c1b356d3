// The rules design files keep for DSP and memory blocks (docs/dsp.md).
#pragma once

#include <string>

class CDB_ATOM_NODE;

// Fails (design_fail) naming the place when a DSP block has an input or
// output the block does not have (a port type or a bit beyond its width), a
// stage clock outside 1-3 or a clock parameter type its family does not
// have, a RAM a port clock other than 35 or 36, or an MLAB column contents
// that are not one bit per word of its depth. A DSP block without a clock
// parameter type gets its family's. `place` is the atom's; the checked ports
// and parameters are in file order.
void design_check_block(CDB_ATOM_NODE* node, int family, const std::string& place);

// Once nets are connected: fails naming the parameter when a DSP register's
// selection names a clock input (port 7) that is absent or drives nothing in
// (neither a net nor a constant); with clock parameter type 1 every register
// is on clock input 7[0]; or when an MLAB column has its clock on 36 but not
// on 35, the pin its registers use.
void design_check_block_clocks(const CDB_ATOM_NODE* node, const std::string& place);
