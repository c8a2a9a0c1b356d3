// Why a LAB or ALE state is illegal.
#pragma once

#include <iosfwd>

enum LBLK_ILLEGALITY_REASON {
  LBLK_REASON_SLOT_OUT_OF_RANGE = 1,  // a slot beyond the LAB
  LBLK_REASON_SLOT_CONFLICT = 2,      // two atoms in one slot, or one atom twice
  LBLK_REASON_WRONG_FRAGMENT = 3,     // a LUT at a register fragment or the reverse
  LBLK_REASON_UNSUPPORTED_ATOM = 4,   // neither a LUT nor a register
  LBLK_REASON_NO_FREE_SLOT = 5,       // a free atom found no legal slot
  LBLK_REASON_HALF_ALE = 6,           // a half-ALE pair was split
  LBLK_REASON_DEDICATED_SOURCE = 7,   // a paired register is not fed by its LUT
  LBLK_REASON_ALE_INPUTS = 8,         // too many distinct input sources for one ALE
  LBLK_REASON_DEDICATED_CONNECTIONS = 9,
  LBLK_REASON_CARRY_CHAIN = 10,       // a carry link that does not run LUT slot to next LUT slot
  LBLK_REASON_SCLR = 11,              // registers of one half-ALE with different sync clears
  LBLK_REASON_CLOCK_ENABLE_PAIRS = 12,
  LBLK_REASON_TOO_MANY_LAB_LINES = 13,
  LBLK_REASON_LAB_CLOCKS = 14,        // more distinct clocks than the LAB has clock lines
  LBLK_REASON_LAB_CLOCK_DELAYS = 15,  // more distinct non-zero clock-delay settings than the LAB carries
  LBLK_REASON_COLUMN = 16,            // an MLAB column off fragment 0, sharing its ALE, or with too many control sources
  LBLK_REASON_COLUMN_SHARING = 17,    // MLAB columns of one LAB with different clocks, enables or write address
};

const char* lblk_reason_name(LBLK_ILLEGALITY_REASON reason);
std::ostream& operator<<(std::ostream& out, LBLK_ILLEGALITY_REASON reason);
