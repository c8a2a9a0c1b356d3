// Constraints that name atoms and terminals of one netlist (kept together,
// placed alike, ...). The manager indexes them by target so that the targets
// of a discarded atom can be taken out of every constraint.
#pragma once

#include <compare>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "cdb/cdb_types.h"

struct CDB_CONSTRAINT_TARGET {
  enum KIND : int { ATOM = 3, ITERM = 4, OTERM = 5 };

  static CDB_CONSTRAINT_TARGET of(const CDB_ATOM_NODE* atom) { return {ATOM, atom}; }
  static CDB_CONSTRAINT_TARGET of(const CDB_ATOM_ITERM* iterm) { return {ITERM, iterm}; }
  static CDB_CONSTRAINT_TARGET of(const CDB_ATOM_OTERM* oterm) { return {OTERM, oterm}; }

  int m_kind;
  const void* m_object;
  friend auto operator<=>(const CDB_CONSTRAINT_TARGET&, const CDB_CONSTRAINT_TARGET&) = default;
};

class CDB_CONSTRAINT {
 public:
  int get_kind() const { return m_kind; }
  std::set<CDB_CONSTRAINT_TARGET>& get_targets() { return m_targets; }
  const std::set<CDB_CONSTRAINT_TARGET>& get_targets() const { return m_targets; }

 private:
  friend class CDB_CONSTRAINTS_MGR;
  explicit CDB_CONSTRAINT(int kind) : m_kind(kind) {}
  int m_kind;
  std::set<CDB_CONSTRAINT_TARGET> m_targets;
};

class CDB_CONSTRAINTS_MGR {
 public:
  // The manager of a netlist, made on first use and kept with the netlist.
  static CDB_CONSTRAINTS_MGR* get(CDB_ATOM_NETLIST* netlist);

  // A constraint of that kind over the targets, indexed under each.
  CDB_CONSTRAINT* add_constraint(int kind, const std::vector<CDB_CONSTRAINT_TARGET>& targets);

  // Every constraint under each of its targets. Whoever takes a target out of
  // a constraint's target set takes the constraint out of that target's entry.
  std::map<CDB_CONSTRAINT_TARGET, std::set<CDB_CONSTRAINT*>> m_target_to_constraints;

 private:
  std::vector<std::unique_ptr<CDB_CONSTRAINT>> m_constraints;
};
