/*
 * Pins CDB_LUTMASK's conventions and operations against an electrical model, in which output_at
 * reads a six-input mask at the index given by the input levels XOR 63. Equations, input ties,
 * inversions, permutations and unateness are checked over all 64 level patterns or over a table of
 * cases. A few further checks cover narrow widths, quarter extraction and hex text.
 */
#include <gtest/gtest.h>

#include <array>
#include <functional>

#include "cdb/cdb_lutmask.h"

namespace {

// Electrical reading of a 6-input mask: levels x (bit k = input k) are found
// at index x XOR 63.
bool output_at(const CDB_LUTMASK& mask, unsigned x) { return (mask.get_value() >> (x ^ 63u)) & 1u; }
bool level(unsigned x, int input) { return (x >> input) & 1u; }

CDB_LUTMASK from_equation(const std::string& text) {
  CDB_LUTMASK mask;
  EXPECT_TRUE(mask.set_equation(text)) << text;
  return mask;
}

TEST(CdbLutmask, ActiveLowConventionIsPinned) {
  const CDB_LUTMASK d = from_equation("D");
  EXPECT_EQ(d.get_value(), 0x00FF00FF00FF00FFull);
  EXPECT_EQ(d, CDB_LUTMASK::imask(6, 3).invert());
  const uint64_t projections[6] = {0xAAAAAAAAAAAAAAAAull, 0xCCCCCCCCCCCCCCCCull, 0xF0F0F0F0F0F0F0F0ull,
                                   0xFF00FF00FF00FF00ull, 0xFFFF0000FFFF0000ull, 0xFFFFFFFF00000000ull};
  // imask(6, k) sets every index whose bit k is 1; read electrically, that is where input k is
  // low, so imask is the inverter of input k.
  for (int k = 0; k < 6; ++k) EXPECT_EQ(CDB_LUTMASK::imask(6, k).get_value(), projections[k]) << k;
  // A single-input inverter of input k has bit 2^k set and bit 0 clear.
  const CDB_LUTMASK inverter = from_equation("!C");
  // Index 4 is level pattern 59, every input high except C, so !C gives 1; index 0 has all inputs
  // high and gives 0.
  EXPECT_TRUE((inverter.get_value() >> 4) & 1u);
  EXPECT_FALSE(inverter.get_value() & 1u);
  EXPECT_EQ(inverter, CDB_LUTMASK::imask(6, 2));
}

TEST(CdbLutmask, EquationsHoldElectrically) {
  const struct {
    const char* text;
    std::function<bool(unsigned)> f;
  } cases[] = {
      {"((((C&B)|(!C&F))&!D)&E)|(!E&A)",
       [](unsigned x) {
         if (!level(x, 4)) return level(x, 0);
         if (level(x, 3)) return false;
         return level(x, 2) ? level(x, 1) : level(x, 5);
       }},
      {"!F", [](unsigned x) { return !level(x, 5); }},
      {"A & B | !(C | D)", [](unsigned x) { return (level(x, 0) && level(x, 1)) || !(level(x, 2) || level(x, 3)); }},
  };
  for (const auto& c : cases) {
    const CDB_LUTMASK mask = from_equation(c.text);
    for (unsigned x = 0; x < 64; ++x) EXPECT_EQ(output_at(mask, x), c.f(x)) << c.text << " x=" << x;
  }
}

TEST(CdbLutmask, MalformedEquationLeavesTheMask) {
  CDB_LUTMASK mask(6, 0x1234);
  // Each text is rejected: empty, a dangling operator, an unclosed or a stray parenthesis, a name
  // past F, or two operands with no operator between them.
  for (const char* text : {"", "A&", "(A", "G", "A B", "A)"}) {
    EXPECT_FALSE(mask.set_equation(text)) << text;
    EXPECT_EQ(mask.get_value(), 0x1234u);
  }
}

TEST(CdbLutmask, TyingAnInputIsElectrical) {
  const CDB_LUTMASK f = from_equation("((((C&B)|(!C&F))&!D)&E)|(!E&A)");
  CDB_LUTMASK low_e = f;
  // With E low, the equation reduces to its !E&A term.
  low_e.tie_input_to_constant('E', false);
  EXPECT_EQ(low_e, from_equation("A"));
  CDB_LUTMASK high_d_e = f;
  high_d_e.tie_input_to_constant('E', true).tie_input_to_constant('D', true);
  EXPECT_TRUE(high_d_e.is_const_0());
  EXPECT_TRUE(high_d_e.is_independent_of(3));
  EXPECT_FALSE(f.is_independent_of(3));
}

TEST(CdbLutmask, IndexOperationsPermuteAndInvertInputs) {
  const CDB_LUTMASK f = from_equation("(A&!B)|(C&D&!E)|F");
  CDB_LUTMASK inv = f;
  inv.invert_input(1);
  CDB_LUTMASK swapped = f;
  swapped.switch_inputs(0, 4);
  const std::array<int, 6> perm = {2, 0, 1, 5, 3, 4};  // input k moves to perm[k]
  CDB_LUTMASK rotated = f;
  rotated.rotate_inputs(perm);
  for (unsigned x = 0; x < 64; ++x) {
    EXPECT_EQ(output_at(inv, x), output_at(f, x ^ 2u)) << x;
    const unsigned a = level(x, 0), e = level(x, 4);
    // x & ~17 clears bits 0 and 4, and the levels of A and E are then put back in each other's
    // places.
    EXPECT_EQ(output_at(swapped, (x & ~17u) | (a << 4) | e), output_at(f, x)) << x;
    unsigned moved = 0;
    // Builds the level pattern after the move: input 0's level goes to position 2, input 1's to
    // position 0, and so on through perm.
    for (int k = 0; k < 6; ++k) moved |= static_cast<unsigned>(level(x, k)) << perm[k];
    EXPECT_EQ(output_at(rotated, moved), output_at(f, x)) << x;
  }
  CDB_LUTMASK out = f;
  EXPECT_EQ(out.invert().invert(), f);
  EXPECT_EQ(CDB_LUTMASK(6, f.get_value()).invert().get_value(), ~f.get_value());
}

TEST(CdbLutmask, UnatenessFollowsTheElectricalFunction) {
  struct CASE {
    const char* equation;
    int input;
    bool positive, negative;
  };
  // Each case gives an input index and whether the function is positive and negative unate in it;
  // an input the function ignores counts as both.
  const CASE cases[] = {
      {"A&B", 0, true, false},         {"!(A&B)", 0, false, true},    {"A|!B", 1, false, true},
      {"(A&!B)|(!A&B)", 0, false, false},  // XOR
      {"(A&B)|(!A&C)", 0, false, false},   // the select of a multiplexer
      {"(A&B)|(!A&C)", 1, true, false},    {"A&B", 2, true, true},  // ignored
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(std::string(c.equation) + " input " + std::to_string(c.input));
    const CDB_LUTMASK f = from_equation(c.equation);
    EXPECT_EQ(f.is_positive_unate(c.input), c.positive);
    EXPECT_EQ(f.is_negative_unate(c.input), c.negative);
  }
  // A narrow mask reads the same: the 2-input NAND, and its input B inverted.
  CDB_LUTMASK nand(2, 0xE);
  EXPECT_TRUE(nand.is_negative_unate(0) && !nand.is_positive_unate(0));
  nand.invert_input(1);
  EXPECT_TRUE(nand.is_positive_unate(1) && !nand.is_negative_unate(1));
}

TEST(CdbLutmask, WidthsQuartersAndText) {
  CDB_LUTMASK two(2, 0xFFFF);
  EXPECT_EQ(two.get_value(), 0xFu);
  EXPECT_TRUE(two.is_const_1());
  EXPECT_TRUE(two.invert().is_const_0());
  EXPECT_TRUE(two.is_independent_of(5));

  const CDB_LUTMASK m(6, 0x4444333322221111ull);
  // m's four 16-bit quarters are 1111, 2222, 3333 and 4444 from the low end. One flag picks the
  // third quarter as a 4-input mask, and two flags join the first and fourth into a 5-input mask
  // with the fourth on top.
  EXPECT_EQ(m.get_sub_lutmask_from_4luts(false, false, true, false), CDB_LUTMASK(4, 0x3333));
  EXPECT_EQ(m.get_sub_lutmask_from_4luts(true, false, false, true), CDB_LUTMASK(5, 0x44441111));

  EXPECT_EQ(CDB_LUTMASK::get_string_value(0x00FF00FF00FF00FFull, 6), "00FF00FF00FF00FF");
  // Two inputs give four mask bits and one hex digit; three inputs give eight bits and two digits.
  EXPECT_EQ(CDB_LUTMASK::get_string_value(0x6, 2), "6");
  EXPECT_EQ(CDB_LUTMASK::get_string_value(0x96, 3), "96");
}

}  // namespace
