// A cycle simulation of a flat pre-route netlist from power-up: input pads,
// LUTs, registers (clock enable, power-up; other controls must be inactive)
// and LUT-RAM columns, for tests that compare what two netlists compute
// cycle by cycle.
//
// A column reads its word at a read address registered at the enabled clock
// edge (0 at power-up); on that edge, with input 173 high, it writes its
// data input at the write address. On family 48 the write data is taken
// after the edge (the value its data-in register then holds), elsewhere
// before it. The contents come from the caller, per column atom.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ztl/ztl_bool_vector.h"

class CDB_ATOM_NETLIST;
class CDB_ATOM_NODE;

// The words of a column at power-up.
using VESK_COLUMN_CONTENTS = std::function<ZTL_BOOL_VECTOR(const CDB_ATOM_NODE* column)>;

// The output pads' values, by pad name, for each of `cycles` cycles with
// inputs drawn from `seed`.
std::vector<std::map<std::string, bool>> vesk_simulate(const CDB_ATOM_NETLIST* netlist, bool write_after_edge,
                                                      const VESK_COLUMN_CONTENTS& contents, int cycles,
                                                      uint32_t seed);

// The columns of a memory-initialisation file, column c as the c-th vector
// (bit a the word at address a); empty when the file cannot be read.
std::vector<ZTL_BOOL_VECTOR> vesk_read_mif(const std::string& path);
// The contents of every column from the file its parameters name, read back
// with vesk_read_mif.
VESK_COLUMN_CONTENTS vesk_mif_contents();
