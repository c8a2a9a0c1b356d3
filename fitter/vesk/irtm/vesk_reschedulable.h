// Which registers a post-route move may take along their routed nets.
#pragma once

class CDB_ATOM_OTERM;

// The register behind this output (port type 10) may be moved into or along
// the net it drives: a modifiable register the design allows changing; an
// in-routing register only when `reject_vimo` is false and it is not on a
// LAB-level slot; an ALM register not bypassed; its clock and data
// connected, with a clock enable and a synchronous clear tolerated and any
// other connected input refusing it.
bool vesk_is_reschedulable_ff_output(const CDB_ATOM_OTERM* oterm, bool reject_vimo);
