// Terminal helpers over the atom netlist: matching inputs, usage types,
// local and hierarchical fanout, the mean position of hierarchical loads and
// location keys.
#pragma once

#include <string>
#include <vector>

#include "cdb/cdb_types.h"

class HDB_INSTANCE_NAME;
class VESK_DESIGN;

// The atom's input of the iterm's port type; for a register without one, its
// input of the iterm's single usage type.
CDB_ATOM_ITERM* vesk_get_matching_input_term(const CDB_ATOM_NODE* atom,
                                             const CDB_ATOM_ITERM* iterm);
// The iterm's only usage type; the largest input port type when it has none or several.
DB_INPUT_PORT_TYPE vesk_get_iterm_usage_type(const CDB_ATOM_ITERM* iterm);
// Whether a connection made on LUT input `port` would arrive on a pin that
// another connected input (not `leaving`) already arrives on through its
// saved rotation: a free port is not always a free pin.
bool vesk_lut_port_pin_taken(const CDB_ATOM_NODE* lut, int port, const CDB_ATOM_ITERM* leaving);
// Appends the oterm's local loads in fanout order.
void vesk_collect_fanout_iterms(const CDB_ATOM_OTERM* oterm, std::vector<CDB_ATOM_ITERM*>& out);
// Appends the leaf loads behind an iterm of a hierarchical atom, each once.
void vesk_collect_hier_fanout(const CDB_ATOM_ITERM* iterm, std::vector<CDB_ATOM_ITERM*>& out);
// The mean position of those leaf loads; false with (0, 0) when there are none.
bool vesk_get_fanout_centroid(const CDB_ATOM_ITERM* iterm, float& x, float& y);
// Moves the atom's eplace position (left alone at strategy 16) and
// re-annotates its input and output edges; with `force` false an unchanged
// position is left as it is, without re-annotation. Without an annotator
// (after routing) only the position moves.
void vesk_set_eplace_location(VESK_DESIGN* design, CDB_ATOM_NODE* atom, int x, int y, bool force);
// Creates a string assignment (type, variable, value) on the instance and
// marks it with flag 5.
void vesk_add_string_assignment(HDB_INSTANCE_NAME* instance, int type, int variable,
                                std::string value);
// (x << 16) + y of a placed atom's place block or routing element; -1 (no
// key) for a location the placement database does not know. The atom must
// have a location.
int vesk_get_location_key(const CDB_ATOM_NODE* atom);
