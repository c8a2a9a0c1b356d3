// Atom and terminal predicates of the cell utilities.
#pragma once

#include "cdb/cdb_types.h"

class CUT_ATOM_UTIL {
 public:
  // Registers the host marked for an in-routing register slot; registers
  // placed on a LAB register site of the current device (the LAB's own).
  static bool is_vimo_marked_reg(const CDB_ATOM_NODE* atom);
  static bool is_lab_marked_reg(const CDB_ATOM_NODE* atom);
  // Used as a register or memory clock (port types 7, 35, 36).
  static bool is_iterm_clock(const CDB_ATOM_ITERM* iterm);
  // A clear input (usage 6) that acts synchronously: it sits on port 30.
  static bool is_clear_iterm_sclear(const CDB_ATOM_ITERM* iterm);
  // I/O pads and clock buffers live in the periphery.
  static bool must_be_in_periphery(const CDB_ATOM_NODE* atom);
};

class CUT_VIMO_UTIL {
 public:
  // A register switched off but left in place: its bypass datum (5) is set.
  static bool is_ff_bypassed(const CDB_ATOM_NODE* atom);
};

// The host's record of an atom that implements a level-sensitive latch; the
// stand-in keeps only whether there is one.
struct CUT_LATCH_INFO {};

// The latch information of a latch atom; null for every other atom.
const CUT_LATCH_INFO* cut_get_atom_latch_info(const CDB_ATOM_NODE* atom);
