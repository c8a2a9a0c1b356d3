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
