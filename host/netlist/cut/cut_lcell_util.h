// LUT cells: their masks as 64-bit six-input values and wire LUTs.
#pragma once

#include <cstdint>

#include "cdb/cdb_lutmask.h"
#include "cdb/cdb_types.h"

class CUT_LCELL_UTIL {
 public:
  // The mask as a six-input value; a narrower mask repeats over the unused inputs.
  static uint64_t get_lutmask(const CDB_ATOM_NODE* atom);
  // Stores the mask. With `update_inputs` the atom then has a data input for
  // every input the mask depends on, and loses unconnected ones it does not.
  static void set_lutmask(CDB_ATOM_NODE* atom, const CDB_LUTMASK& mask, bool update_inputs);
  // The same for an arithmetic cell, whose mask holds the sum halves.
  static void set_sum_lutmask(CDB_ATOM_NODE* atom, const CDB_LUTMASK& mask, bool update_inputs);
  // A LUT that passes one data input through unchanged (not inverted on
  // the input either).
  static bool atom_is_wire_lut(const CDB_ATOM_NODE* atom);
  // That input's terminal; null when the atom is no wire LUT.
  static CDB_ATOM_ITERM* get_wire_lut_iterm(const CDB_ATOM_NODE* atom);
  // Six on every family.
  static int max_lutmask_inputs(int family);
  // The data inputs, A upward, a LUT of the family has: the mask's six and
  // an extended LUT's G and H on families 28 and 48 (A to H), its G on 50
  // and 15 (A to G); every input A to H for a family this host does not know.
  static int max_data_inputs(int family);

 private:
  // The input a wire LUT passes through, or -1.
  static int wire_input(const CDB_ATOM_NODE* atom);
};
