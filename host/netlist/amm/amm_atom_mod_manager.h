// The atom-modification manager: knows the per-atom attributes that exist,
// so that edits can reach their values.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "amm/gen_attr.h"

class CDB_ATOM_NODE;

class AMM_ATOM_MOD_MANAGER {
 public:
  // The process's manager; `create_new` replaces it by an empty one.
  static AMM_ATOM_MOD_MANAGER* get(bool create_new);

  // Readies the manager for a round of edits. The stand-in's attributes need
  // no preparation; calls are counted so that tests can see them.
  void prepare_for_modifications() { ++m_preparations; }
  int get_preparation_count() const { return m_preparations; }

  void register_attribute(GEN_ATTR<CDB_ATOM_NODE>* attribute);
  void unregister_attribute(GEN_ATTR<CDB_ATOM_NODE>* attribute);
  const std::vector<GEN_ATTR<CDB_ATOM_NODE>*>& get_attributes() const { return m_attributes; }
  // Null when no attribute has that name.
  GEN_ATTR<CDB_ATOM_NODE>* find_attribute(const std::string& name) const;
  // Every attribute's line for the atom, in registration order.
  void print_atom(std::ostream& out, const CDB_ATOM_NODE* atom) const;

 private:
  std::vector<GEN_ATTR<CDB_ATOM_NODE>*> m_attributes;
  int m_preparations = 0;
};
