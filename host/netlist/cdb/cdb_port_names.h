// Names and symbols of port types: "DATAA".."DATAH" for the LUT data inputs,
// otherwise "IN_<type>" / "OUT_<type>". Input port symbols live in namespace
// 8, output port symbols in namespace 9.
#pragma once

#include <string>

#include "cdb/cdb_types.h"
#include "zsym/zsym.h"

std::string cdb_input_port_name(int type);
std::string cdb_output_port_name(int type);

ZSYM dsym_enum_to_symbol(DB_INPUT_PORT_TYPE type);
ZSYM dsym_enum_to_symbol(DB_OUTPUT_PORT_TYPE type);
// The port type a symbol names; the enumeration's largest value for a null
// symbol, a symbol of another namespace or a name that is no port type.
DB_INPUT_PORT_TYPE cdb_input_port_type_of(ZSYM symbol);
DB_OUTPUT_PORT_TYPE cdb_output_port_type_of(ZSYM symbol);
