/*
 * Keeps one process-wide manager with a list of attribute pointers in registration order, each at
 * most once; the manager does not delete them. get(true) swaps in an empty manager, while the test
 * reset hook swaps in a fresh one that keeps the registered attributes, so only the preparation
 * count starts over.
 */
#include "amm/amm_atom_mod_manager.h"

#include <algorithm>
#include <memory>

#include "host_test/host_test.h"

namespace {

std::unique_ptr<AMM_ATOM_MOD_MANAGER>& manager() {
  // Created on first use; the unique_ptr is returned by reference so that get and the reset hook
  // can replace the manager in place.
  static std::unique_ptr<AMM_ATOM_MOD_MANAGER> m = std::make_unique<AMM_ATOM_MOD_MANAGER>();
  return m;
}

// Attributes belong to their owners; a reset only forgets the count.
const host_test::RESET_HOOK reset_manager([] {
  auto fresh = std::make_unique<AMM_ATOM_MOD_MANAGER>();
  // Re-registers in the same order; without this, live attributes would drop out of find_attribute
  // and print_atom after a reset.
  for (auto* attribute : manager()->get_attributes()) fresh->register_attribute(attribute);
  manager() = std::move(fresh);
});

}  // namespace

AMM_ATOM_MOD_MANAGER* AMM_ATOM_MOD_MANAGER::get(bool create_new) {
  // Destroys the old manager; attributes registered with it are not carried over.
  if (create_new) manager() = std::make_unique<AMM_ATOM_MOD_MANAGER>();
  return manager().get();
}

void AMM_ATOM_MOD_MANAGER::register_attribute(GEN_ATTR<CDB_ATOM_NODE>* attribute) {
  // A linear search keeps each pointer at most once.
  if (std::find(m_attributes.begin(), m_attributes.end(), attribute) == m_attributes.end())
    m_attributes.push_back(attribute);
}

void AMM_ATOM_MOD_MANAGER::unregister_attribute(GEN_ATTR<CDB_ATOM_NODE>* attribute) {
  // Removing a pointer that is not registered leaves the list unchanged.
  m_attributes.erase(std::remove(m_attributes.begin(), m_attributes.end(), attribute),
                     m_attributes.end());
}

GEN_ATTR<CDB_ATOM_NODE>* AMM_ATOM_MOD_MANAGER::find_attribute(const std::string& name) const {
  // Returns the first match in registration order when names repeat.
  for (auto* attribute : m_attributes)
    if (attribute->get_name() == name) return attribute;
  return nullptr;
}

void AMM_ATOM_MOD_MANAGER::print_atom(std::ostream& out, const CDB_ATOM_NODE* atom) const {
  for (const auto* attribute : m_attributes) attribute->print(out, atom);
}
