// The LUTs a demux builds: the input order by criticality, and the merge of
// a demux LUT into the LUT that drives one of its inputs.
#pragma once

#include <cstdint>

#include "bdd/bdd_zbdd.h"
#include "resyn/vesk_vars.h"
#include "retime/vesk_rtm_flop.h"

class CDB_ATOM_ITERM;
class CDB_ATOM_NODE;

// One input of a LUT being built or re-ordered: the signal on letter
// `m_letter` (0..5, 6 while unassigned).
struct VESK_RTM_LUT_ENTRY {
  static constexpr int NO_PIN = 7;
  static constexpr int OWN_OUTPUT = 8;  // the register's own output

  int m_margin = 0x7fffffff;
  int m_letter = 6;
  CDB_ATOM_ITERM* m_terminal = nullptr;  // the input that carries it now
  int m_pin = NO_PIN;                    // the register pin that feeds it
  bool used() const { return m_terminal || m_pin != NO_PIN; }
};

// Sorts the entries into input order, the most critical signal on the last
// used input (unused letters first, except one that goes last), and returns
// the mask with its inputs moved accordingly.
uint64_t vesk_rtm_rotate_mask(VESK_RTM_LUT_ENTRY entries[6], uint64_t mask);
// A copy of the LUT ("ROT") with its inputs in that order; the LUT goes.
CDB_ATOM_NODE* vesk_rtm_rotate_lut(CDB_ATOM_NODE* lut, const VESK_RTM_MARGIN_MAP& margins);
// The driver feeds only the demux LUT (its input `link`), neither has
// another output in use, and neither reads an input inverted.
bool vesk_rtm_can_merge_luts(CDB_ATOM_NODE* demux_lut, CDB_ATOM_NODE* driver_lut, CDB_ATOM_ITERM** link);

// A BDD manager and a variable table of its own for one merge.
class VESK_RTM_LUT_MERGER {
 public:
  VESK_RTM_LUT_MERGER();
  // The two functions composed into one "MERGE" LUT that replaces both;
  // null when they may not merge or the result needs too many inputs.
  CDB_ATOM_NODE* merge(CDB_ATOM_NODE* demux_lut, CDB_ATOM_NODE* driver_lut);

 private:
  BDD_ZBDD_MGR m_mgr;
  VESK_VARS m_vars;
};
