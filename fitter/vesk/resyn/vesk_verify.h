// VESK_VERIFY: proves that a rewrite of LUT logic kept its function. The old
// cone and the new network, both still in the netlist, are built as BDDs over
// the sources that feed them from outside and compared. A difference is an
// internal error unless the caller only reports it (`m_fatal` off): a rewrite
// that changed the function never survives.
#pragma once

#include <vector>

class BDD_ZBDD;
class BDD_ZBDD_MGR;
class CDB_ATOM_NODE;
class VESK_VARS;

class VESK_VERIFY {
 public:
  explicit VESK_VERIFY(int verbose) : m_verbose(verbose) {}
  VESK_VERIFY(const VESK_VERIFY&) = delete;
  VESK_VERIFY& operator=(const VESK_VERIFY&) = delete;

  // `old_nodes`: the old root first, then LUTs each feeding one listed before
  // it; `new_nodes`: LUTs each feeding one listed after it, the new root
  // last. False for an empty list, and, after the failure lines, for a listed
  // LUT that feeds nothing composed so far; true when the functions are equal.
  bool verify(const std::vector<CDB_ATOM_NODE*>& old_nodes, const std::vector<CDB_ATOM_NODE*>& new_nodes);

  BDD_ZBDD_MGR* m_bdd_mgr = nullptr;  // during a check only
  VESK_VARS* m_vars = nullptr;        // during a check only
  int m_verbose;
  bool m_fatal = true;  // a difference is an internal error

 private:
  // `fn` with the output variable of `lut` replaced by the LUT's function;
  // false, `fn` unchanged, when no variable of the table has that source.
  bool compose(BDD_ZBDD& fn, CDB_ATOM_NODE* lut) const;
};
