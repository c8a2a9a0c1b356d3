// Which registers a post-route move may take along their routed nets.
#pragma once

class CDB_ATOM_ITERM;
class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;

// The register behind this output (port type 10) may be moved into or along
// the net it drives: a modifiable register the design allows changing; an
// in-routing register only when `reject_vimo` is false and it is not on a
// LAB-level slot; an ALM register not bypassed; its clock and data
// connected, with a clock enable and a synchronous clear tolerated and any
// other connected input refusing it.
bool vesk_is_reschedulable_ff_output(const CDB_ATOM_OTERM* oterm, bool reject_vimo);
// The register reached through this routed data input (port type 20) may be
// moved along the net feeding it: modifiable and allowed, an in-routing
// register or an ALM register not bypassed, only clock and data connected,
// with loads. On family 48 one whose only load is the data input of a
// LUT-RAM is refused.
bool vesk_is_reschedulable_ff_input(const CDB_ATOM_ITERM* iterm);
// The register's only connected inputs are its clock and its data, both connected.
bool vesk_is_simple_ff(const CDB_ATOM_NODE* reg);
// The first inputs of `port_type` of both atoms have the same local source,
// and when they have one the same global flag and inversion.
bool vesk_same_port_source(const CDB_ATOM_NODE* a, const CDB_ATOM_NODE* b, int port_type);
// Modifiable, and the design's lut-rewrite rules do not block it; with
// `only_rule_37` every other host rule is tolerated.
bool vesk_reschedule_may_modify(CDB_ATOM_NODE* atom, bool only_rule_37);
