// Lookups for developers at a breakpoint: the host's objects by id or name.
// None of them needs the module's singletons, so they work outside a call
// too; each gives null at the first missing link and prints nothing.
#pragma once

#include "h/vesk_export.h"

class CDB_ATOM_ITERM;
class CDB_ATOM_NETLIST;
class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;
class CDB_CHIP_DB_ENTRY;
class DYGR_DIE_INFO;
class TDB_NETLIST;
class TDB_NODE;

// The chip entry of the compile the framework runs, and its atom netlist.
VESK_EXPORT CDB_CHIP_DB_ENTRY* vesk_get_chip_db();
VESK_EXPORT CDB_ATOM_NETLIST* vesk_get_atom_netlist();
// A walk of the whole netlist, descending into black boxes.
VESK_EXPORT CDB_ATOM_NODE* vesk_get_atom_by_id(unsigned id);
VESK_EXPORT unsigned vesk_get_atom_id(CDB_ATOM_NODE* atom);
// The timing accessories' node; null for an id outside the table (every
// negative id) and for a deleted node.
VESK_EXPORT TDB_NODE* vesk_get_tdb_node_by_id(int id);
VESK_EXPORT CDB_ATOM_NODE* vesk_get_atom_by_tdb_node_id(int id);
VESK_EXPORT const DYGR_DIE_INFO* vesk_get_die_info();
// The first terminal whose bare port name equals `name` ignoring case.
VESK_EXPORT CDB_ATOM_ITERM* vesk_get_iterm_by_name(CDB_ATOM_NODE* atom, const char* name);
VESK_EXPORT CDB_ATOM_OTERM* vesk_get_oterm_by_name(CDB_ATOM_NODE* atom, const char* name);

// The timing accessories' netlist; null without one.
TDB_NETLIST* vesk_accessories_tdb_netlist();
