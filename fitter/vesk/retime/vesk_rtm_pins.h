// Pin rules shared by the register record's validity and compatibility tests.
#pragma once

#include <functional>

#include "cdb/cdb_atom_iterm.h"

class CDB_ATOM_NODE;
class TDB_NETLIST;
class TDB_NETLIST_CELL;
class TDB_NODE;

// A pin in use: driven, or tied to a constant (a constant input has no net).
inline bool vesk_rtm_pin_connected(const CDB_ATOM_ITERM* iterm) {
  return iterm && (iterm->get_source() || iterm->is_vcc_or_gnd());
}
// Stores the input in `pins` by its pin type, unless it is open or tied to its
// pin's inactive level. False for a connected input of another port type
// when not `skew_opt`: the register is then not retimable.
bool vesk_rtm_store_pin(CDB_ATOM_ITERM* iterm, CDB_ATOM_ITERM** pins, bool skew_opt);
// Clears `pins` and stores every input of the atom; false when one refused.
bool vesk_rtm_collect_pins(const CDB_ATOM_NODE* atom, CDB_ATOM_ITERM** pins, bool skew_opt);
// Two pins of one type carry the same signal: the same terminal, or the same
// inversion, use and source.
bool vesk_rtm_pins_equal(const CDB_ATOM_ITERM* a, const CDB_ATOM_ITERM* b);
// Calls `fn` with each input node of a register's timing cell whose
// terminal is in use, and its pin type; the clock is left out. Every input of
// the host's cells has a node, an open one carries no timing.
void vesk_rtm_for_each_timed_input(const TDB_NETLIST* tdb, const TDB_NETLIST_CELL* cell,
                                   const std::function<void(TDB_NODE* node, int pin_type)>& fn);
