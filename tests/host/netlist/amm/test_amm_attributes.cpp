/*
 * Checks the life of an atom attribute held by the atom modification manager. MAP_ATTR registers
 * itself with the manager by name when it is built and connects to atom notifications. Deleting an
 * atom through the utility then drops that atom's value while other atoms keep theirs. Once the
 * attribute is destroyed the manager no longer lists it. Values live in a std::map keyed by atom
 * pointer.
 */
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "amm/amm_atom_attr.h"
#include "amm/amm_atom_mod_utility.h"
#include "cdb/cdb_atom_netlist.h"
#include "design_builder.h"
#include "fitcc/fitcc_env.h"
#include "host_test/host_test.h"
#include "vesk_test_support.h"

namespace {

// The smallest concrete attribute: a map from atom to value.
template <class T>
class MAP_ATTR : public AMM_ATOM_ATTR<T> {
 public:
  // Registers with the manager and connects the notifier before any value is set, which is what
  // lets find_attribute see it and lets the deletion below remove the atom's value.
  MAP_ATTR(const char* name, AMM_ATOM_MOD_UTILITY* owner) : AMM_ATOM_ATTR<T>(name, owner) {
    AMM_ATOM_MOD_MANAGER::get(false)->register_attribute(this);
    this->connect_notifier();
  }
  // On a miss this returns false and leaves value as the caller passed it, which the -1 check
  // below relies on.
  bool get(const CDB_ATOM_NODE* atom, T& value) const override {
    auto it = m_values.find(atom);
    if (it == m_values.end()) return false;
    value = it->second;
    return true;
  }
  void set(const CDB_ATOM_NODE* atom, const T& value) override { m_values[atom] = value; }
  void erase(const CDB_ATOM_NODE* atom) override { m_values.erase(atom); }

 private:
  std::map<const CDB_ATOM_NODE*, T> m_values;
};

class AmmAttributeTest : public HOST_PROCESS_TEST {};

TEST_F(AmmAttributeTest, AValueGoesWithItsAtomAndTheManagerKnowsTheAttributeWhileItLives) {
  DESIGN_BUILDER b;
  CDB_ATOM_NODE* a = b.input("a");
  CDB_ATOM_NODE* l = b.lut("l", {a}, 0x1);
  b.make_current();
  AMM_ATOM_MOD_UTILITY* amu = FITAPI_FITCC::get_ptr_to_fitcc_env()->get_algorithm_independent_amu();
  AMM_ATOM_MOD_MANAGER* manager = AMM_ATOM_MOD_MANAGER::get(false);
  {
    MAP_ATTR<int> seen("seen", amu);
    EXPECT_EQ(manager->find_attribute("seen"), &seen);
    seen.set(l, 3);
    seen.set(a, 4);
    std::ostringstream out;
    // The manager prints each registered attribute's value for the atom as name, colon and value.
    manager->print_atom(out, l);
    EXPECT_EQ(out.str(), "seen : 3\n");
    // Deleting l removes its value; the entry for a stays.
    amu->delete_atom(l, false, false);
    int value = -1;
    EXPECT_FALSE(seen.get(l, value));
    EXPECT_EQ(value, -1);
    EXPECT_TRUE(seen.get(a, value));
    std::ostringstream gone;
    // An atom with no value is printed as NA.
    seen.print(gone, l);
    EXPECT_EQ(gone.str(), "seen : NA\n");
  }
  // Leaving the block destroyed seen, and the manager no longer lists it or any other attribute.
  EXPECT_EQ(manager->find_attribute("seen"), nullptr);
  EXPECT_TRUE(manager->get_attributes().empty());
  manager->prepare_for_modifications();
  // One prepare_for_modifications call gives a preparation count of 1.
  EXPECT_EQ(AMM_ATOM_MOD_MANAGER::get(false)->get_preparation_count(), 1);
}

}  // namespace
