// Dump exports: the host's databases written to text files for a developer
// at a breakpoint. Every file but the atom netlist's and the Verilog dump is
// numbered by a process-wide counter that is never reset, so repeated calls
// never overwrite one another; a file that cannot be opened is reported
// ("Cannot open <name>") and its number stays used.
#pragma once

#include "h/vesk_export.h"

class CDB_ATOM_NODE;

// The current design as the host's design file, at `path`.
VESK_EXPORT void vesk_dump_atom_netlist(const char* path);
// The routing database, "vesk_cdb_routing_%03d.txt", and the timing
// netlist's routing hops, "vesk_tdb_routing_%03d.txt"; one counter from 0
// numbers both. Nothing, and no number used, before routing.
VESK_EXPORT void vesk_dump_cdb_routing();
VESK_EXPORT void vesk_dump_tdb_routing();
// Every keeper's clock edges with their delays, "vesk_dump_clock_skews_%d.txt" from 1.
VESK_EXPORT void vesk_dump_clock_skews();
// Every placer LAB with a location, "dump_labs_%d.txt" from 1; with
// `with_slots` the slots of the modifiable ones.
VESK_EXPORT void vesk_dump_labs(bool with_slots);
// Every timing edge with its delays and ends, "vesk_dump_tdb_graph_%d.txt" from 1.
VESK_EXPORT void vesk_dump_tdb_graph();
// The port map's top-level view (bit 0 of `which`) and timing view (bit 1),
// "vesk_u2b2_top_level_%03u.txt" and "vesk_u2b2_timing_%03u.txt" with one
// number from 1 per call, whatever `which` holds.
VESK_EXPORT void vesk_dump_u2b2_mapping(unsigned which);
// The cone of `depth` around the atom as module "dbg" in
// "vdump/<id as ten digits>_<tag>.v" (or the next free numbered name);
// needs the design context of a call.
VESK_EXPORT void vesk_dump_verilog(CDB_ATOM_NODE* atom, unsigned depth, const char* tag);
