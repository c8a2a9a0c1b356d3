/*
 * Checks that absorbing an inverter on a LUT input rewrites the mask so that the LUT keeps its
 * function. It covers a plain six-input LUT and an extended one read through an 8-bit index. Calls
 * that fail must leave the mask untouched.
 */
#include <gtest/gtest.h>

#include "cdb/cdb_atom_netlist.h"
#include "cdb/cdb_lut_inversion.h"

namespace {

// Output of an extended LUT for an 8-bit index.
bool extended_output(unsigned long long mask, unsigned i) {
  // Indexes below 128 read the low 32 mask bits by index bits 0 to 4. From 128 up, bits 0, 1 and 4
  // stay in place and bits 5 and 6 move to positions 2 and 3, indexing the high 32 bits. So i =
  // 224 reads bit 32 + 12 = 44.
  const unsigned bit = i >= 128 ? 32 + (((i >> 3) & 12) | (i & 19)) : i & 31;
  return (mask >> bit) & 1u;
}

unsigned swap_bits(unsigned i, int a, int b) {
  // x is 1 when the two bits differ, and flipping both of them then swaps them; for example, i = 4
  // with a = 2 and b = 5 becomes 32.
  const unsigned x = ((i >> a) ^ (i >> b)) & 1u;
  return i ^ ((x << a) | (x << b));
}

class CdbLutInversion : public ::testing::Test {
 protected:
  CDB_ATOM_ITERM* input(int k) { return lut->create_input_term(DB_DATAA + k); }
  CDB_ATOM_NETLIST nl;
  CDB_ATOM_NODE* lut = nl.create_node(CDB_ATOM_LCELL_COMB, "l");
};

TEST_F(CdbLutInversion, PlainLutInvertsTheIndexBit) {
  const unsigned long long original = 0x0123456789ABCDEFull;
  for (int k = 0; k < 6; ++k) {
    unsigned long long mask = original;
    bool restructure = false;
    ASSERT_TRUE(cdb_atom_absorb_iterm_inv_vr(input(k), &restructure, &mask));
    EXPECT_FALSE(restructure);
    // Inverting input k means the new mask at index i holds the old value at i with bit k flipped.
    for (unsigned i = 0; i < 64; ++i) EXPECT_EQ((mask >> i) & 1u, (original >> (i ^ (1u << k))) & 1u) << k;
  }
  unsigned long long mask = original;
  bool restructure = false;
  EXPECT_FALSE(cdb_atom_absorb_iterm_inv_vr(input(7), &restructure, &mask));  // no H on a plain LUT
  CDB_ATOM_NODE* reg = nl.create_node(CDB_ATOM_FF, "r");
  EXPECT_FALSE(cdb_atom_absorb_iterm_inv_vr(reg->create_input_term(DB_DATA_IN), &restructure, &mask));
  EXPECT_EQ(mask, original);
}

TEST_F(CdbLutInversion, ExtendedLutKeepsItsFunction) {
  lut->set_bit(CDB_ATOM_BITS_EXTENDED_LUT, true);
  const unsigned long long original = 0x9E3779B97F4A7C15ull;
  for (int k = 0; k < 7; ++k) {
    unsigned long long mask = original;
    bool restructure = false;
    ASSERT_TRUE(cdb_atom_absorb_iterm_inv_vr(input(k), &restructure, &mask));
    EXPECT_FALSE(restructure);
    for (unsigned i = 0; i < 256; ++i)
      EXPECT_EQ(extended_output(mask, i), extended_output(original, i ^ (1u << k))) << k << " " << i;
  }
  // H swaps the halves; with C, D swapped against F, G the function is kept.
  unsigned long long mask = original;
  bool restructure = false;
  ASSERT_TRUE(cdb_atom_absorb_iterm_inv_vr(input(7), &restructure, &mask));
  EXPECT_TRUE(restructure);
  // The index is mapped through both swaps before reading the new mask, because after the halves
  // swap, C and D take the places of F and G.
  for (unsigned i = 0; i < 256; ++i)
    EXPECT_EQ(extended_output(mask, swap_bits(swap_bits(i, 2, 5), 3, 6)), extended_output(original, i ^ 128u)) << i;
  // The seven-input families have no H.
  EXPECT_FALSE(cdb_atom_absorb_iterm_inv(lut->get_input_term_by_type(DB_DATAH), &restructure, &mask));
}

}  // namespace
