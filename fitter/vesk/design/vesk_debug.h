// Printable names of atom terminals for debug output.
#pragma once

#include <string>

#include "zsym/zsym.h"

class CDB_ATOM_ITERM;
class CDB_ATOM_OTERM;

// The port name, after the atom's hierarchical path and "|" when
// `with_hierarchy` is set; empty for a null terminal.
std::string vesk_iterm_full_name(const CDB_ATOM_ITERM* iterm, bool with_hierarchy);
std::string vesk_oterm_full_name(const CDB_ATOM_OTERM* oterm, bool with_hierarchy);

// The symbol, checked to lie in port-symbol namespace N (8 inputs, 9
// outputs); a null symbol passes unchecked.
template <int N = 8>
ZSYM vesk_checked_symbol(const ZSYM& symbol);
