// The fitter's modification rules: whether an output's atom may undergo a
// kind of modification, and which rule flags refuse it. Refusals come from
// the netlist (an unmodifiable atom; for duplication and merging, loads on
// global, clock or asynchronous inputs) and from refusal bits that a test
// sets per atom and operation.
#pragma once

#include <cstdint>
#include <map>
#include <utility>

#include "amm/amm_atom_mod_ops.h"

class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;

class FITCC_ATOM_MOD_DRC {
 public:
  // True when allowed. `flags` (when given) receives the refusing rule bits.
  bool atom_mod_allowed_for_operation(const CDB_ATOM_OTERM* oterm, e_AMM_ATOM_MOD_OPS op,
                                      void* reserved, uint64_t* flags, void* details,
                                      bool verbose) const;
  // Rule bits added to the netlist's for (atom, op); 0 removes them.
  void set_refusal(const CDB_ATOM_NODE* atom, int op, uint64_t flags);

 private:
  std::map<std::pair<const CDB_ATOM_NODE*, int>, uint64_t> m_refusals;
};
