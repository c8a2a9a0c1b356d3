// Atom-to-cell constraints: which cell ports an atom's terminals must map to,
// and per-atom metadata such as "LUT_MODE". A mapping is a list of port
// symbols; a non-empty list constrains the terminal.
#pragma once

#include <map>
#include <set>
#include <utility>
#include <vector>

#include "zsym/zsym.h"

class CDB_ATOM_NODE;
class CDB_ATOM_ITERM;
class CDB_ATOM_OTERM;

// Mappings of input terminals, as a compile decided them.
class A2C_DIRECTIVES {
 public:
  // Empty when the terminal was not mapped.
  const std::vector<ZSYM>& get_atom_mapping(const CDB_ATOM_ITERM* iterm) const;
  void set_atom_mapping(const CDB_ATOM_ITERM* iterm, std::vector<ZSYM> ports);

 private:
  std::map<const CDB_ATOM_ITERM*, std::vector<ZSYM>> m_mappings;
};

class A2C_INTERFACE {
 public:
  // Terminal kinds of get_atom_mapping.
  enum TERM_KIND { OTERM = 0, ITERM = 1 };

  // The current design's interface; null until something creates it.
  static A2C_INTERFACE* get_instance();
  // Null only when no design is loaded.
  static A2C_INTERFACE* get_or_create_instance();

  bool atom_has_a2c_constraints(const CDB_ATOM_NODE* atom) const;
  const std::vector<ZSYM>& get_atom_mapping(const CDB_ATOM_OTERM* oterm, int kind = OTERM) const;
  const std::vector<ZSYM>& get_atom_mapping(const CDB_ATOM_ITERM* iterm, int kind = ITERM) const;
  // A mapping constrains its atom.
  void set_atom_mapping(const CDB_ATOM_NODE* atom, const CDB_ATOM_OTERM* oterm,
                        std::vector<ZSYM> ports);
  void set_atom_mapping(const CDB_ATOM_NODE* atom, const CDB_ATOM_ITERM* iterm,
                        std::vector<ZSYM> ports);

  // The null symbol when the atom has no value for `key`.
  ZSYM get_atom_metadata(const CDB_ATOM_NODE* atom, ZSYM key) const;
  void set_atom_metadata(const CDB_ATOM_NODE* atom, ZSYM key, ZSYM value);
  // Every (key, value) of the atom, by key.
  std::map<ZSYM, ZSYM> get_atom_metadata(const CDB_ATOM_NODE* atom) const;

 private:
  std::set<const CDB_ATOM_NODE*> m_constrained;
  std::map<const CDB_ATOM_OTERM*, std::vector<ZSYM>> m_oterm_mappings;
  A2C_DIRECTIVES m_iterm_mappings;
  std::map<std::pair<const CDB_ATOM_NODE*, ZSYM>, ZSYM> m_metadata;
};
