/*
 * Tests ZTL_BOOL_VECTOR, a bit vector kept in 32-bit words, with capacity() counting words. It
 * covers resizing, inclusive ranges across a word boundary, set_all, assignment and bounds checks.
 * Most cases rest on one rule: bits at and above size() stay 0, so growing shows only the fill
 * value.
 */
#include <gtest/gtest.h>

#include <string>

#include "host_test/host_test.h"
#include "ztl/ztl_bool_vector.h"

namespace {

// Renders the vector as one '0' or '1' per bit, bit 0 first.
std::string bits(const ZTL_BOOL_VECTOR& v) {
  std::string out;
  for (uint32_t i = 0; i < v.size(); ++i) out += v[i] ? '1' : '0';
  return out;
}

TEST(ZtlBoolVectorTest, ShrinkingClearsAndGrowingFills) {
  for (bool value : {false, true}) {
    ZTL_BOOL_VECTOR v(40, true);
    // Shrinking clears bits 10..39 instead of leaving them for a later growth. Both 32-bit words
    // that held 40 bits stay allocated.
    v.resize(10, false);
    EXPECT_EQ(v.capacity(), 2u);  // words are kept
    v.resize(40, value);
    EXPECT_EQ(bits(v), std::string(10, '1') + std::string(30, value ? '1' : '0')) << value;
  }
}

TEST(ZtlBoolVectorTest, RangesAcrossWords) {
  ZTL_BOOL_VECTOR v(40);
  // Both ends are inclusive: 30..33 sets four bits, two in each word.
  v.set_range(30, 33, true);
  EXPECT_EQ(bits(v), std::string(30, '0') + "1111" + std::string(6, '0'));
  v.set_range(31, 32, false);
  EXPECT_EQ(bits(v), std::string(30, '0') + "1001" + std::string(6, '0'));
  v.set_range(0, 39, true);
  EXPECT_EQ(bits(v), std::string(40, '1'));
  v.set_range(0, 39, false);
  EXPECT_EQ(bits(v), std::string(40, '0'));
}

// Bits above the size stay 0, so growing never reveals old ones.
TEST(ZtlBoolVectorTest, SetAllKeepsBitsAboveTheSizeClear) {
  ZTL_BOOL_VECTOR v(40);
  v.set_all();
  // Bits 40..63 share the second word with the set bits, yet read as 0 after the growth.
  v.resize(64, false);
  EXPECT_EQ(bits(v), std::string(40, '1') + std::string(24, '0'));
  ZTL_BOOL_VECTOR exact(64);
  // 64 bits fill two words exactly, so no bits lie above the size.
  exact.set_all();
  EXPECT_EQ(bits(exact), std::string(64, '1'));
}

TEST(ZtlBoolVectorTest, Assignment) {
  ZTL_BOOL_VECTOR source(70);
  source.set(0, true);
  source.set(69, true);
  ZTL_BOOL_VECTOR target(100, true);
  target = source;
  EXPECT_EQ(target.size(), 70u);
  EXPECT_TRUE(target == source);
  target.resize(100, false);
  // The old target was all ones up to bit 99. After assigning the 70-bit source and growing back,
  // bits 70..99 read 0.
  EXPECT_EQ(bits(target), "1" + std::string(68, '0') + "1" + std::string(30, '0'));

  const ZTL_BOOL_VECTOR& self = target;
  // Self-assignment leaves the vector unchanged.
  target = self;
  EXPECT_EQ(target.size(), 100u);

  target = ZTL_BOOL_VECTOR();
  EXPECT_EQ(target.size(), 0u);
  // Assigning an empty vector releases the words.
  EXPECT_EQ(target.capacity(), 0u);
}

TEST(ZtlBoolVectorTest, OutOfRangeIsACheckFailure) {
  host_test::THROWING_INTERNAL_ERRORS throwing;
  ZTL_BOOL_VECTOR v(8);
  EXPECT_THROW(v.get(8), host_test::INTERNAL_ERROR);
  // The end of a range is inclusive, so 8 lies past the last bit of an 8-bit vector.
  EXPECT_THROW(v.set_range(2, 8, true), host_test::INTERNAL_ERROR);
}

}  // namespace
