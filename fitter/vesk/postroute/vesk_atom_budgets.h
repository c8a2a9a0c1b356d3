// Delay budgets for every connection into and out of an atom that a
// post-route move takes along: each connection's routed delays, moved by
// the standard budget callback against the engine's WNS map.
#pragma once

#include "timing/vesk_timing_types.h"

class CDB_ATOM_NODE;
struct VCM_IMPLEMENT_ARGS;

// Adds the budgets of the atom's inputs and of its outputs' loads (through
// hierarchy) to `args`; `limit` caps the final sinks behind one connection
// (0 or less: none). Connections that get no budget are left unbounded.
void vesk_add_atom_delay_budgets(const CDB_ATOM_NODE* atom, int limit, const VESK_WNS_MAP& map,
                                 VCM_IMPLEMENT_ARGS& args);
