/*
 * Turns an illegality reason into a short readable phrase for messages, and streams a reason as
 * its number followed by that phrase.
 */
#include "lblk/lblk_reason.h"

#include <ostream>

// Any value outside the listed enumerators, such as one cast from a stray integer, falls through
// to "unknown".
const char* lblk_reason_name(LBLK_ILLEGALITY_REASON reason) {
  switch (reason) {
    case LBLK_REASON_SLOT_OUT_OF_RANGE: return "slot out of range";
    case LBLK_REASON_SLOT_CONFLICT: return "slot conflict";
    case LBLK_REASON_WRONG_FRAGMENT: return "wrong fragment";
    case LBLK_REASON_UNSUPPORTED_ATOM: return "unsupported atom";
    case LBLK_REASON_NO_FREE_SLOT: return "no free slot";
    case LBLK_REASON_HALF_ALE: return "half-ALE pair split";
    case LBLK_REASON_DEDICATED_SOURCE: return "register not fed by its LUT";
    case LBLK_REASON_ALE_INPUTS: return "too many ALE input sources";
    case LBLK_REASON_DEDICATED_CONNECTIONS: return "too many dedicated connections";
    case LBLK_REASON_CARRY_CHAIN: return "broken carry chain";
    case LBLK_REASON_SCLR: return "mixed sync clears in a half-ALE";
    case LBLK_REASON_CLOCK_ENABLE_PAIRS: return "too many clock/enable pairs";
    case LBLK_REASON_TOO_MANY_LAB_LINES: return "too many LAB lines";
    case LBLK_REASON_LAB_CLOCKS: return "too many clocks for the LAB clock lines";
    case LBLK_REASON_LAB_CLOCK_DELAYS: return "too many clock-delay settings for the LAB";
    case LBLK_REASON_COLUMN: return "MLAB column not alone at fragment 0 of its ALE, or too many control sources";
    case LBLK_REASON_COLUMN_SHARING: return "MLAB columns with different clocks, enables or write address";
  }
  return "unknown";
}

// Example: LBLK_REASON_NO_FREE_SLOT prints as "5 (no free slot)".
std::ostream& operator<<(std::ostream& out, LBLK_ILLEGALITY_REASON reason) {
  return out << static_cast<int>(reason) << " (" << lblk_reason_name(reason) << ")";
}
