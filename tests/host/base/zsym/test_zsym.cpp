/*
 * Tests ZSYM, a symbol interned by namespace number and name. ZSYM::use returns the same symbol
 * for the same pair, however the name is built, and a different one for another namespace or name.
 * Namespaces 4, 8, 9 and 10 have names in get_full_name; other numbers fall back to
 * "NAMESPACE_<n>". A default-constructed symbol is null, with id 0 and namespace 0.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <unordered_set>

#include "host_test/host_test.h"
#include "zsym/zsym.h"

namespace {

TEST(ZsymTest, InterningGivesOneSymbolPerNamespaceAndName) {
  const ZSYM a = ZSYM::use(ZSYM::INPUT_PORT_NAMESPACE, "DATAA");
  // INPUT_PORT_NAMESPACE is namespace 8, and a name built at run time finds the symbol made from a
  // literal.
  const ZSYM again = ZSYM::use(8, std::string("DATA") + "A");
  const ZSYM other_namespace = ZSYM::use(ZSYM::OUTPUT_PORT_NAMESPACE, "DATAA");
  const ZSYM other_name = ZSYM::use(8, "DATAB");

  EXPECT_EQ(a, again);
  EXPECT_NE(a, other_namespace);
  EXPECT_NE(a, other_name);
  EXPECT_EQ(a.get_namespace(), 8);
  EXPECT_EQ(other_namespace.get_namespace(), 9);
  EXPECT_STREQ(a.cname(), "DATAA");
  EXPECT_EQ(a.get_full_name(), "INPUT_PORT::DATAA");
  EXPECT_EQ(other_namespace.get_full_name(), "OUTPUT_PORT::DATAA");
  EXPECT_EQ(ZSYM::use(4, "LOCKED").get_full_name(), "METADATA::LOCKED");
  EXPECT_EQ(ZSYM::use(10, "LAB_LEIM").get_full_name(), "DEV_ELEMENT::LAB_LEIM");
  EXPECT_EQ(ZSYM::get_namespace_name(12), "NAMESPACE_12");

  // Four inserts with one repeat leave three elements, so equal symbols also hash equal.
  std::unordered_set<ZSYM> set{a, again, other_namespace, other_name};
  EXPECT_EQ(set.size(), 3u);
}

TEST(ZsymTest, NullSymbol) {
  const ZSYM null;
  EXPECT_TRUE(null.is_null());
  EXPECT_EQ(null.get_id(), 0u);
  EXPECT_EQ(null.get_namespace(), 0);
  EXPECT_STREQ(null.cname(), "");
  EXPECT_EQ(null.get_full_name(), "");
  // An empty name in a valid namespace is still a real symbol, unlike the default one.
  EXPECT_FALSE(ZSYM::use(8, "").is_null());
  EXPECT_LT(null, ZSYM::use(8, "IN_0"));
}

// Symbols outlive a process reset and their text never moves, so a symbol
// cached in a static stays usable.
TEST(ZsymTest, SymbolsSurviveResetAndGrowth) {
  const ZSYM first = ZSYM::use(9, "OUT_0");
  const char* text = first.cname();
  host_test::reset_process();
  // Five thousand new names make the table grow; the earlier symbol and its text pointer must
  // survive that growth.
  for (int i = 0; i < 5000; ++i) ZSYM::use(9, "growth_" + std::to_string(i));
  EXPECT_EQ(ZSYM::use(9, "OUT_0"), first);
  EXPECT_EQ(first.cname(), text);
  EXPECT_STREQ(text, "OUT_0");
}

TEST(ZsymTest, NamespaceZeroIsAnInternalError) {
  // While this object lives, internal errors are thrown as host_test::INTERNAL_ERROR, so the
  // failure for namespace 0 can be caught.
  host_test::THROWING_INTERNAL_ERRORS throwing;
  EXPECT_THROW(ZSYM::use(0, "x"), host_test::INTERNAL_ERROR);
}

}  // namespace
