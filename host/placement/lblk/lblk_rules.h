// The legality rules of the LAB model, on a slot assignment of cell records.
// A region is one LAB (60 slots) or one ALE (6 slots) checked on its own.
#pragma once

#include <vector>

#include "lblk/lblk_cell.h"
#include "lblk/lblk_limits.h"
#include "lblk/lblk_reason.h"

using LBLK_SLOTS = std::vector<const LBLK_CELL*>;  // null: empty slot
using LBLK_REASONS = std::vector<LBLK_ILLEGALITY_REASON>;

void lblk_add_reason(LBLK_REASONS& reasons, LBLK_ILLEGALITY_REASON reason);

// Rules that depend on where the cells sit: fragment kinds, sync clear per
// half, ALE input sources and dedicated connections of one ALE.
void lblk_check_ale(const LBLK_SLOTS& slots, int ale, const LBLK_LIMITS& limits,
                    LBLK_REASONS& reasons);
// The carry link into the cell at `slot`: from the LUT slot just before it
// inside the region, or from outside only into slot 0.
void lblk_check_carry(const LBLK_SLOTS& slots, int slot, LBLK_REASONS& reasons);
// Rules on the set of cells, wherever they sit: atom kinds, LAB input lines,
// clock/enable pairs.
void lblk_check_contents(const std::vector<const LBLK_CELL*>& cells, const LBLK_LIMITS& limits,
                         LBLK_REASONS& reasons);
// Every rule above over the whole region.
void lblk_check_region(const LBLK_SLOTS& slots, const LBLK_LIMITS& limits, LBLK_REASONS& reasons);

// Register inputs of the ALE fed through its dedicated paths: D from the LUT
// of the register's own half, sync data from either LUT of the ALE.
std::vector<CDB_ATOM_ITERM*> lblk_dedicated_connections(const LBLK_SLOTS& slots, int ale);

// The timing and routing rule of a register's data input (D): it takes the
// dedicated path exactly when the LUT of its own half-ALE drives it. `slots`
// are one LAB's atoms by slot; false when `slot` holds no register. (Reads
// the atoms: defined in lblk_atom_facts.cpp.)
bool lblk_takes_dedicated_path(const std::vector<CDB_ATOM_NODE*>& slots, int slot);
