/*
 * Stores the current design's atom-to-cell constraints: port lists keyed by output terminal in the
 * interface, port lists keyed by input terminal in a nested A2C_DIRECTIVES, and metadata symbols
 * keyed by (atom, key). Setting either kind of mapping adds the atom to the constrained set, and
 * no method here ever removes it, so the atom stays constrained even if its list is later replaced
 * by an empty one. A lookup that misses returns a reference to one shared empty vector instead of
 * inserting into the map.
 */
#include "a2c/a2c.h"

#include "design/host_design.h"

namespace {
// Lives for the whole program, so a reference returned for a miss stays valid and lookups never
// grow the maps.
const std::vector<ZSYM> no_mapping;
}

const std::vector<ZSYM>& A2C_DIRECTIVES::get_atom_mapping(const CDB_ATOM_ITERM* iterm) const {
  auto it = m_mappings.find(iterm);
  return it == m_mappings.end() ? no_mapping : it->second;
}

void A2C_DIRECTIVES::set_atom_mapping(const CDB_ATOM_ITERM* iterm, std::vector<ZSYM> ports) {
  m_mappings[iterm] = std::move(ports);
}

A2C_INTERFACE* A2C_INTERFACE::get_instance() {
  HOST_DESIGN* design = HOST_DESIGN::current();
  // Looks up without creating, so the result can be null even while a design is loaded.
  return design ? design->a2c() : nullptr;
}

A2C_INTERFACE* A2C_INTERFACE::get_or_create_instance() {
  HOST_DESIGN* design = HOST_DESIGN::current();
  return design ? &design->get_or_create_a2c() : nullptr;
}

bool A2C_INTERFACE::atom_has_a2c_constraints(const CDB_ATOM_NODE* atom) const {
  return m_constrained.count(atom) != 0;
}

// The kind argument is ignored; the terminal's pointer type alone picks the overload and so the
// map.
const std::vector<ZSYM>& A2C_INTERFACE::get_atom_mapping(const CDB_ATOM_OTERM* oterm, int) const {
  auto it = m_oterm_mappings.find(oterm);
  return it == m_oterm_mappings.end() ? no_mapping : it->second;
}

const std::vector<ZSYM>& A2C_INTERFACE::get_atom_mapping(const CDB_ATOM_ITERM* iterm, int) const {
  return m_iterm_mappings.get_atom_mapping(iterm);
}

void A2C_INTERFACE::set_atom_mapping(const CDB_ATOM_NODE* atom, const CDB_ATOM_OTERM* oterm,
                                     std::vector<ZSYM> ports) {
  // The terminal's list is replaced whole; the atom counts as constrained even when `ports` is
  // empty.
  m_constrained.insert(atom);
  m_oterm_mappings[oterm] = std::move(ports);
}

void A2C_INTERFACE::set_atom_mapping(const CDB_ATOM_NODE* atom, const CDB_ATOM_ITERM* iterm,
                                     std::vector<ZSYM> ports) {
  m_constrained.insert(atom);
  m_iterm_mappings.set_atom_mapping(iterm, std::move(ports));
}

ZSYM A2C_INTERFACE::get_atom_metadata(const CDB_ATOM_NODE* atom, ZSYM key) const {
  auto it = m_metadata.find({atom, key});
  return it == m_metadata.end() ? ZSYM() : it->second;
}

void A2C_INTERFACE::set_atom_metadata(const CDB_ATOM_NODE* atom, ZSYM key, ZSYM value) {
  m_metadata[{atom, key}] = value;
}

std::map<ZSYM, ZSYM> A2C_INTERFACE::get_atom_metadata(const CDB_ATOM_NODE* atom) const {
  std::map<ZSYM, ZSYM> values;
  // Keys sort by atom first, so one atom's entries are contiguous; the walk starts at (atom, null
  // symbol) and stops at the first entry of another atom.
  for (auto it = m_metadata.lower_bound({atom, ZSYM()}); it != m_metadata.end() && it->first.first == atom;
       ++it)
    values.emplace(it->first.second, it->second);
  return values;
}
