/*
 * Checks that the family table, the Vimo helper and the trait manager agree, family by family.
 * Each known family code has a table entry with its ALE input pin count, a Vimo flag and the two
 * traits tested here. A code with no table entry reads as false everywhere instead of failing, and
 * so does a trait value that none of the families carries.
 */
#include <gtest/gtest.h>

#include "dev/dev_family.h"
#include "dev/vimo_util.h"

namespace {

TEST(DevFamily, TraitsAndPinsPerFamily) {
  const struct {
    int code;
    bool vimo;
    int pins;
    bool ccycle_report;
    bool register_primitive;
  } cases[] = {
      {DEV_FAMILY_MORROWDALE, true, 6, true, false},    {DEV_FAMILY_VARNEL, true, 6, true, false},
      {DEV_FAMILY_SOLBRIGHT, false, 8, false, true},    {DEV_FAMILY_BRENLOW20KT, false, 8, false, true},
      {DEV_FAMILY_GENERIC_8, false, 6, false, false},   {DEV_FAMILY_GENERIC_61, false, 6, false, false},
  };
  DEV_FAMILY_MANAGER manager;
  for (const auto& c : cases) {
    const auto family = static_cast<DEV_FAMILY_ENUM>(c.code);
    const DEV_FAMILY_INFO* info = dev_find_family(c.code);
    // ASSERT stops this case at a missing entry, because info is dereferenced on the next line.
    ASSERT_NE(info, nullptr) << c.code;
    EXPECT_EQ(info->ale_input_pins, c.pins) << c.code;
    EXPECT_EQ(VIMO::is_vimo_family(family), c.vimo) << c.code;
    EXPECT_EQ(manager.test_trait_of(family, DEV_FAMILY_TRAIT_CCYCLE_REPORT), c.ccycle_report) << c.code;
    EXPECT_EQ(manager.test_trait_of(family, DEV_FAMILY_TRAIT_REGISTER_PRIMITIVE), c.register_primitive)
        << c.code;
  }
}

TEST(DevFamily, UnknownFamiliesAndTraitsAreFalse) {
  DEV_FAMILY_MANAGER manager;
  EXPECT_EQ(dev_find_family(29), nullptr);
  EXPECT_FALSE(VIMO::is_vimo_family(static_cast<DEV_FAMILY_ENUM>(29)));
  EXPECT_FALSE(manager.test_trait_of(static_cast<DEV_FAMILY_ENUM>(29), DEV_FAMILY_TRAIT_CCYCLE_REPORT));
  // A trait value outside the two tested above still answers false, even for a known family.
  EXPECT_FALSE(manager.test_trait_of(DEV_FAMILY_MORROWDALE, static_cast<DEV_FAMILY_TRAIT_ENUM>(1)));
}

}  // namespace
