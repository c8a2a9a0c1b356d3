// The pre-checks the incr_route generator runs itself before it offers a
// solution: whether the logic around a late input may be rewritten, and
// which atoms compute the driver's function (or its inverse) from the same
// inputs.
#pragma once

#include <vector>

class CDB_ATOM_ITERM;
class CDB_ATOM_NODE;
class VESK_APPLY_DRIVER;

// One atom the sink may move onto: it computes the driver atom's function
// from the same inputs (EQUAL) or its inverse (OPPOSITE, LUTs only).
struct VESK_CHANGE_DRIVER_CANDIDATE {
  CDB_ATOM_NODE* atom;
  bool is_equal;
  bool operator==(const VESK_CHANGE_DRIVER_CANDIDATE&) const = default;
};

// A plain driver LUT whose logic may be rewritten around its late input;
// `dup_only` when the sink is not a plain LUT, so that only a copy of the
// driver into its free partner half is possible.
bool vesk_can_resyn_and_reroute(const VESK_APPLY_DRIVER* driver, bool& dup_only);
// Appends the atoms on the loads of the driver atom's least-shared input
// source that compute its function or, where the sink's inversion may
// change, its inverse; true when one was found.
bool vesk_find_equivalent_drivers(const VESK_APPLY_DRIVER* driver, std::vector<VESK_CHANGE_DRIVER_CANDIDATE>& out);
// Both registers or both LUTs, with every input port of `a` matched by the
// same kind of input of `b` (same flattened source, or the same constant),
// and no input port in `b` that `a` lacks.
bool vesk_same_inputs(const CDB_ATOM_NODE* a, const CDB_ATOM_NODE* b);
// The driver, the sink's atom and the sink's flattened source do not all
// live in one netlist.
bool vesk_crosses_netlist(const CDB_ATOM_NODE* driver, const CDB_ATOM_ITERM* sink);
