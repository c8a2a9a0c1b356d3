// A register's power-up value by name, as the design file and the writers
// give it.
#pragma once

class CDB_ATOM_NODE;

// "dont_care" when the register's datum 240 is set, else "high" or "low".
const char* cga_power_up_name(const CDB_ATOM_NODE* reg);
