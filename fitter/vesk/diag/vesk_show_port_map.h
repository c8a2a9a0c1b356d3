// Port-map inspection: how an atom's logical ports land on device ports.
#pragma once

#include "h/vesk_export.h"

class CDB_ATOM_NODE;

// Per driven input and per output, its cell port names beside its device
// ports, one row per pair; a terminal with neither prints no row. Nothing
// without a current device.
VESK_EXPORT void vesk_show_atom_u2b2_port_map(CDB_ATOM_NODE* atom);
