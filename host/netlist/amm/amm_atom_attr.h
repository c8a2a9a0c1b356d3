// Per-atom attributes of the atom-modification library: a named value per
// atom, known to the manager and cleared of atoms the netlist deletes.
// Concrete attributes (sparse maps and the like) derive from AMM_ATOM_ATTR.
#pragma once

#include <memory>
#include <ostream>

#include "amm/amm_atom_mod_manager.h"
#include "amm/gen_attr.h"

class AMM_ATOM_MOD_UTILITY;
class CDB_ATOM_NODE;

// Ties an attribute's erase to the atom-deleted signal while it lives; keeps
// the signal library out of this header.
class AMM_NOTIFIER_LINK {
 public:
  AMM_NOTIFIER_LINK();
  ~AMM_NOTIFIER_LINK();
  AMM_NOTIFIER_LINK(const AMM_NOTIFIER_LINK&) = delete;
  AMM_NOTIFIER_LINK& operator=(const AMM_NOTIFIER_LINK&) = delete;
  void connect(GEN_ATTR<CDB_ATOM_NODE>* attribute);
  void disconnect();

 private:
  struct CONNECTION;
  std::unique_ptr<CONNECTION> m_connection;
};

template <class T>
class AMM_ATOM_ATTR : public GEN_ATTR<CDB_ATOM_NODE> {
 public:
  AMM_ATOM_ATTR(const char* name, AMM_ATOM_MOD_UTILITY* owner)
      : GEN_ATTR<CDB_ATOM_NODE>(name), m_owner(owner) {}
  // Leaves the manager and the notifier, whichever it joined.
  ~AMM_ATOM_ATTR() override { AMM_ATOM_MOD_MANAGER::get(false)->unregister_attribute(this); }

  // "<name> : <value>" or "<name> : NA", and a line end.
  std::ostream& print(std::ostream& out, const CDB_ATOM_NODE* atom) const override {
    out << get_name() << " : ";
    T value;
    if (get(atom, value))
      out << value;
    else
      out << "NA";
    return out << '\n';
  }
  virtual bool get(const CDB_ATOM_NODE* atom, T& value) const = 0;
  virtual void set(const CDB_ATOM_NODE* atom, const T& value) = 0;

  // The atom's value goes when the netlist deletes the atom.
  void connect_notifier() { m_link.connect(this); }
  AMM_ATOM_MOD_UTILITY* get_owner() const { return m_owner; }

 private:
  AMM_ATOM_MOD_UTILITY* m_owner;
  AMM_NOTIFIER_LINK m_link;
};
