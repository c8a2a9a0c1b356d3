/*
 * Checks how element-kind values map to symbols. Named kinds keep their names, and other in-range
 * kinds become ELEMENT_<n>, all in the device-element namespace. Zero, negative values and values
 * from the generic kind upward give the null symbol.
 */
#include <gtest/gtest.h>

#include "dev/dsym_dev_element.h"

namespace {

TEST(DsymDevElement, KindsTurnIntoSymbolsOfTheirOwnNamespace) {
  const struct {
    int kind;
    const char* name;  // null: the null symbol
  } cases[] = {{282, "LAB_LEIM"}, {643, "LAB_REG"}, {3241, "LEIM_WB"}, {25, "ELEMENT_25"},
               {3655, "ELEMENT_3655"}, {0, nullptr}, {3656, nullptr}, {-4, nullptr}};
  for (const auto& c : cases) {
    const ZSYM symbol = dsym_enum_to_symbol(static_cast<DEV_ELEMENT_ENUM>(c.kind));
    if (!c.name) {
      EXPECT_TRUE(symbol.is_null()) << c.kind;
      continue;
    }
    EXPECT_STREQ(symbol.cname(), c.name);
    EXPECT_EQ(symbol.get_namespace(), DSYM_DEV_ELEMENT_NAMESPACE);
    // Converting the same kind twice must give equal symbols, so a symbol can be compared by
    // value.
    EXPECT_EQ(symbol, dsym_enum_to_symbol(static_cast<DEV_ELEMENT_ENUM>(c.kind)));
  }
  EXPECT_EQ(dsym_get_generic_dev_element_enum(), 3656);
}

}  // namespace
