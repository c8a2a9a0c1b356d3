// The BDD package: Boolean functions as reduced ordered BDDs (BDD_ZBDD) over
// the variables of a manager (BDD_ZBDD_MGR).
//
// One engine serves the whole process. Each manager numbers its own
// variables 0, 1, 2, ... (the index given to ithvar) and inside a manager the
// index order is the variable order, whatever other managers exist; the order
// never changes (no reordering). A manager's variables are released when it
// goes, so short-lived managers do not make the engine grow.
//
// Callers use the package from one thread. A function belongs to its manager:
// combining functions of two managers, destroying a manager while a function
// of it lives, or creating a manager on another thread while one is alive is
// an internal error (module "BDD"); so are the engine's own errors.
#pragma once

#include <cstdint>
#include <vector>

class BDD_ZBDD;

class BDD_ZBDD_MGR {
 public:
  // `num_vars` variables and `num_nodes` nodes are reserved when the engine
  // starts (both grow on demand), `cache_size` sizes its operation caches.
  // The package never reorders, so `reorder` must be false; `verbose` reports
  // the engine's garbage collections at debug level 2 of tag "BDD".
  BDD_ZBDD_MGR(int num_vars, int num_nodes, int cache_size, bool reorder, bool verbose);
  ~BDD_ZBDD_MGR();
  BDD_ZBDD_MGR(const BDD_ZBDD_MGR&) = delete;
  BDD_ZBDD_MGR& operator=(const BDD_ZBDD_MGR&) = delete;

  // Reordering is always off; kept for the callers that ask for it.
  void disable_reorder() {}

  BDD_ZBDD true_bdd();
  BDD_ZBDD false_bdd();
  // The variable `index` and its complement; indices up to `index` that the
  // manager does not have yet are created first.
  BDD_ZBDD ithvar(int index);
  BDD_ZBDD nithvar(int index);

  int num_vars() const { return static_cast<int>(m_vars.size()); }

 private:
  friend class BDD_ZBDD;
  // The engine's variable of `index`, created when missing.
  int engine_var(int index);
  // The manager's index of an engine variable it owns.
  int index_of(int engine_var) const;

  std::vector<int> m_vars;  // index -> engine variable, ascending
  long m_live_functions = 0;
  bool m_verbose;
};

class BDD_ZBDD {
 public:
  // An empty handle: it belongs to no manager and may only be assigned to,
  // copied or destroyed.
  BDD_ZBDD() = default;
  // The constant false of `mgr`.
  explicit BDD_ZBDD(BDD_ZBDD_MGR* mgr);
  BDD_ZBDD(const BDD_ZBDD& other);
  BDD_ZBDD& operator=(const BDD_ZBDD& other);
  ~BDD_ZBDD();

  BDD_ZBDD operator&(const BDD_ZBDD& other) const;
  BDD_ZBDD operator|(const BDD_ZBDD& other) const;
  BDD_ZBDD operator^(const BDD_ZBDD& other) const;
  BDD_ZBDD operator!() const;
  BDD_ZBDD& operator&=(const BDD_ZBDD& other);
  BDD_ZBDD& operator|=(const BDD_ZBDD& other);
  // The same function of the same manager.
  bool operator==(const BDD_ZBDD& other) const;
  bool operator!=(const BDD_ZBDD& other) const { return !(*this == other); }

  // this ? then : otherwise
  BDD_ZBDD Ite(const BDD_ZBDD& then, const BDD_ZBDD& otherwise) const;
  // The function with variable `index` replaced by `g`.
  BDD_ZBDD Compose(int index, const BDD_ZBDD& g) const;
  // The generalised cofactor by `care` (the function where `care` holds).
  BDD_ZBDD Constrain(const BDD_ZBDD& care) const;
  // Quantification of the variables of `cube`, a conjunction of variables.
  BDD_ZBDD Exist(const BDD_ZBDD& cube) const;
  BDD_ZBDD ForAll(const BDD_ZBDD& cube) const;

  // The indices of the variables the function depends on, ascending.
  void build_support(std::vector<int>& out) const;
  int support_size() const;
  // Inner nodes (the two constants are not counted).
  int size() const;
  bool is_constant() const;
  // The index of the top variable; -1 for a constant.
  int variable() const;
  // The position of the top variable in the manager's order, which is its
  // index; a constant lies below every variable (INT32_MAX).
  int level() const;
  // Cofactors by the top variable low and high; a constant has none (the
  // engine reports the error).
  BDD_ZBDD low_child() const;
  BDD_ZBDD high_child() const;
  // The engine's node index: stable while any handle holds the node.
  int id() const { return m_root; }
  BDD_ZBDD_MGR* manager() const { return m_mgr; }

 private:
  friend class BDD_ZBDD_MGR;
  BDD_ZBDD(BDD_ZBDD_MGR* mgr, int root);
  // The manager both operands share; an internal error otherwise.
  BDD_ZBDD_MGR* common_manager(const BDD_ZBDD& other) const;
  void release();

  BDD_ZBDD_MGR* m_mgr = nullptr;
  int m_root = 0;
};
