// Timing inspection: an atom's timing cell with the delays inside it, a table
// of margin, cost, WNS, hold slack and routed delay range per pin, and the
// clock skews of registers. Nothing changes but the pin table's commit of
// the batched timing changes.
#pragma once

#include <utility>
#include <vector>

#include "h/vesk_export.h"

class CDB_ATOM_ITERM;
class CDB_ATOM_NODE;
class VESK_TDB_API;
struct TDB_4_DELAYS;
struct TDC_INCR_WNS_DOMAIN;

// The cell's input nodes of this atom and its buried nodes, each with the
// edges that stay inside the atom; "No TDB_CELL found." without a cell.
VESK_EXPORT void vesk_show_atom_timing(CDB_ATOM_NODE* atom);
VESK_EXPORT void vesk_show_atom_timing_by_id(unsigned id);
// The pin table of the running call.
VESK_EXPORT void vesk_show_atom_timing_all(CDB_ATOM_NODE* atom);
// {smallest, largest} routed delay of the input over every loaded corner,
// in ps; {0x7fffffff, 0} without corners or timing netlist.
VESK_EXPORT std::pair<int, int> vesk_get_iterm_delays(CDB_ATOM_ITERM* iterm);
// "Clock <source>: skew <ps>" per clock edge of the register, while the
// call's RACAD manager exists.
VESK_EXPORT void vesk_show_flop_clock_skew(CDB_ATOM_NODE* atom);
// The same for every register of the domain; all domains for null or (-1, -1).
VESK_EXPORT void vesk_show_netlist_clock_skew(TDC_INCR_WNS_DOMAIN* domain);

// The skew a clock edge's four delays stand for: 0 when they have both
// signs, else the one farthest from 0 (the smallest on a tie).
int vesk_clock_edge_skew(const TDB_4_DELAYS& delays);
// The skew lines of one register, without the manager test.
void vesk_show_clock_skews(const VESK_TDB_API& tdb, const CDB_ATOM_NODE* atom);
