// Packs the LUTs and registers of an unplaced netlist into LABs. A LUT and
// up to two registers whose data it drives form a half-ALE; half-ALEs and
// lone registers fill LABs greedily by shared nets, every LAB checked by the
// LAB legality rules (slots, pairs, ALE inputs, LAB lines, clocks).
#pragma once

#include <vector>

class CDB_ATOM_NETLIST;
class CDB_ATOM_NODE;

// One LAB's contents: the atom of each slot (ALE x 6 + fragment), null when empty.
struct PACK_LAB {
  std::vector<CDB_ATOM_NODE*> slots;
};

struct PACK_RESULT {
  std::vector<PACK_LAB> labs;
  std::vector<CDB_ATOM_NODE*> pads;  // I/O pads, placed on the periphery
  std::vector<CDB_ATOM_NODE*> blocks;  // DSP and memory blocks, on sites of their own
};

// Throws std::runtime_error for an atom that is neither a LUT, a register,
// an I/O pad nor a DSP or memory block, or one that fits no empty LAB.
PACK_RESULT pack_into_labs(const CDB_ATOM_NETLIST& netlist, int family);
