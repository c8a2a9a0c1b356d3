// The netlist modifiers' own pieces: the pass-through LUT the engine asks
// for, and placement boxes.
#include <gtest/gtest.h>

#include "cdb/cdb_lutmask.h"
#include "regpack/vesk_regpack_modifier.h"

namespace {

// The LUT's output for electrical input levels `levels` (bit k: input k high).
bool evaluate(const CDB_LUTMASK& mask, unsigned levels) {
  // Index bit k set means input k is LOW.
  const unsigned index = ~levels & 0x3f;
  return (mask.get_value() >> index) & 1;
}

TEST(RegpackLut, PassesItsInputThroughElectrically) {
  for (int input = 0; input < 6; ++input) {
    const CDB_LUTMASK mask = vesk_regpack_pass_through_mask(input);
    CDB_LUTMASK equation;
    ASSERT_TRUE(equation.set_equation(std::string(1, char('A' + input))));
    EXPECT_EQ(mask, equation) << "input " << input;
    for (unsigned levels = 0; levels < 64; ++levels)
      EXPECT_EQ(evaluate(mask, levels), bool((levels >> input) & 1)) << input << " " << levels;
  }
}

TEST(RegpackBox, UnionOfValidAndEmptyBoxes) {
  const VESK_REGPACK_BOX empty;
  const VESK_REGPACK_BOX a = VESK_REGPACK_BOX::at(2, 5), b = VESK_REGPACK_BOX::at(7, 1);
  const VESK_REGPACK_BOX both = VESK_REGPACK_BOX::unite(a, b);
  EXPECT_EQ(std::tie(both.xmin, both.ymin, both.xmax, both.ymax), std::make_tuple(2, 1, 7, 5));
  const VESK_REGPACK_BOX left = VESK_REGPACK_BOX::unite(empty, a), right = VESK_REGPACK_BOX::unite(a, empty);
  EXPECT_EQ(std::tie(left.xmin, left.ymax), std::make_tuple(2, 5));
  EXPECT_EQ(std::tie(right.xmin, right.ymax), std::make_tuple(2, 5));
  EXPECT_FALSE(VESK_REGPACK_BOX::unite(empty, empty).is_valid());
}

}  // namespace
