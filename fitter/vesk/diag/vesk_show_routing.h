// Routing inspection: how an atom's connections are routed, appended to
// "vesk_atom_routing.txt", and what a device location id (gid) is.
#pragma once

#include <string>

#include "h/vesk_export.h"

class CDB_ATOM_NODE;

// `mode` bit 1 lists the inputs with their drivers, bit 2 the outputs with
// their sinks; below 4 the sinks on the clock network get no hop list.
// `timing_hops` lists the timing netlist's hops with their delays instead
// of the routing database's elements. A file that cannot be opened is
// reported and nothing is written.
VESK_EXPORT void vesk_show_atom_routing(CDB_ATOM_NODE* atom, int mode, bool timing_hops);
// The device's name of the gid; "?" for -1 and without a current device.
VESK_EXPORT std::string vesk_get_gid_string(unsigned gid);
// What kind of location the gid is: a placer id, a router id or one of the
// in-routing register kinds; "?" without a current device.
VESK_EXPORT std::string vesk_get_gid_type_string(unsigned gid);
