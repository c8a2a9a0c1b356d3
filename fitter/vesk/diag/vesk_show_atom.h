// Atom and terminal inspection for developers at a breakpoint: an atom with
// its terminals, sources and timing nodes, its fanout, its location, a
// terminal's printable name and the LUT mask, as debug messages. They change
// nothing; a null atom or terminal prints nothing, and so do the forms that
// need the design context outside a call.
#pragma once

#include "h/vesk_export.h"

class CDB_ATOM_ITERM;
class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;

// The heading, then each input with its source and timing node and each
// output with its fanout count and timing node.
VESK_EXPORT void vesk_show_atom(CDB_ATOM_NODE* atom);
// As above, or "Not Found".
VESK_EXPORT void vesk_show_atom_by_id(unsigned id);
// Each output with its local and flattened fanout and the loads it drives;
// `without_port_names` shows "-" for the loads' ports and walks the loads
// of the atom's own level.
VESK_EXPORT void vesk_show_atom_fanout(CDB_ATOM_NODE* atom, bool without_port_names);
VESK_EXPORT void vesk_show_atom_fanout_by_id(unsigned id, bool without_port_names);
VESK_EXPORT void vesk_show_atom_location(CDB_ATOM_NODE* atom);
VESK_EXPORT void vesk_show_iterm_name(CDB_ATOM_ITERM* iterm);
VESK_EXPORT void vesk_show_oterm_name(CDB_ATOM_OTERM* oterm);
VESK_EXPORT void vesk_show_lutmask(CDB_ATOM_NODE* atom);
