// AMM_ATOM_ATTR_SPARSE<T>: a named value per atom, held only for atoms that
// have one. It registers with the host's modification manager and drops an
// atom's value when the netlist removes the atom, so no pass reads a value of
// a removed atom.
#pragma once

#include "amm/amm_atom_attr.h"
#include "ztl/ztl_hash_lite.h"

template <class T>
class AMM_ATOM_ATTR_SPARSE : public AMM_ATOM_ATTR<T> {
 public:
  AMM_ATOM_ATTR_SPARSE(const char* name, AMM_ATOM_MOD_UTILITY* owner) : AMM_ATOM_ATTR<T>(name, owner) {
    AMM_ATOM_MOD_MANAGER::get(false)->register_attribute(this);
    this->connect_notifier();
  }

  bool get(const CDB_ATOM_NODE* atom, T& value) const override {
    auto it = m_values.find(atom);
    if (it == m_values.end()) return false;
    value = it->second;
    return true;
  }
  void set(const CDB_ATOM_NODE* atom, const T& value) override { m_values[atom] = value; }
  void erase(const CDB_ATOM_NODE* atom) override { m_values.erase(atom); }

 private:
  ZTL_HASH_LITE<const CDB_ATOM_NODE*, T> m_values;
};
