// Printable names of port types: "DATAA".."DATAH" for the LUT data inputs,
// otherwise "IN_<type>" / "OUT_<type>".
#pragma once

#include <string>

std::string cdb_input_port_name(int type);
std::string cdb_output_port_name(int type);
