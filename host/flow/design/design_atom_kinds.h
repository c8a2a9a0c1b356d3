// Names of atom kinds and parameter kinds in design files, and the ports
// each atom kind has.
#pragma once

#include <optional>
#include <string>

#include "cdb/cdb_atom_parameters.h"
#include "cdb/cdb_types.h"

std::optional<CDB_ATOM_BASIC_TYPE> design_atom_kind_of(const std::string& name);
// "" for a kind without a name.
const char* design_atom_kind_name(CDB_ATOM_BASIC_TYPE type);

// Whether an atom of the kind has the port (direction 0 input, 1 output) on
// a device of `family`: a pin of its cell (the device library's primitive)
// or, for an input, one of its kind's ordered input slots; a LUT's data
// inputs A to F, and G and H as far as its family has them
// (CUT_LCELL_UTIL::max_data_inputs) when it is `extended` (bit 44). A
// `port`, `hier_node` or `blackbox` stands for a boundary of the hierarchy
// and has every port.
bool design_atom_kind_has_port(CDB_ATOM_BASIC_TYPE type, int direction, int port, int family, bool extended);
// The kind's ports of that direction, for messages: "2, 12-19, 273".
std::string design_atom_kind_ports_text(CDB_ATOM_BASIC_TYPE type, int direction, int family, bool extended);

std::optional<CDB_PARAMETER_KIND> design_parameter_kind_of(const std::string& name);
const char* design_parameter_kind_name(CDB_PARAMETER_KIND kind);
