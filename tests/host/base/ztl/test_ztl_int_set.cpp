// Integer set over 64-bit masks: membership, the mask layout, iteration.
#include <gtest/gtest.h>

#include <set>

#include "ztl/ztl_int_set.h"

namespace {

// Each value v sets bit v % 64 of a mask stored under key v / 64, so 0 and 63 share mask 0 and 200
// is bit 8 of mask 3.
TEST(ZtlIntSetTest, MasksKeyedByValueOver64) {
  ZTL_INT_SET_T<unsigned> set;
  const std::set<unsigned> members{0, 63, 64, 200, 4000000000u};
  for (unsigned v : members) EXPECT_TRUE(set.insert(v)) << v;
  EXPECT_FALSE(set.insert(63));
  EXPECT_EQ(set.size(), members.size());
  EXPECT_TRUE(set.contains(200));
  EXPECT_FALSE(set.contains(201));
  EXPECT_FALSE(set.contains(1));

  ASSERT_EQ(set.words().size(), 4u);
  EXPECT_EQ(set.words().find(0)->second, 1u | (uint64_t{1} << 63));
  EXPECT_EQ(set.words().find(3)->second, uint64_t{1} << 8);
  EXPECT_TRUE(set.words().contains(4000000000u / 64));
  EXPECT_EQ(std::set<unsigned>(set.begin(), set.end()), members);

  // The last member of a mask takes the mask with it.
  EXPECT_TRUE(set.erase(64));
  EXPECT_FALSE(set.erase(64));
  // 64 was the only member of mask 1, so erasing it dropped the whole mask, while mask 0 keeps 63
  // after 0 goes.
  EXPECT_FALSE(set.words().contains(1));
  EXPECT_TRUE(set.erase(0));
  EXPECT_EQ(set.words().find(0)->second, uint64_t{1} << 63);
  EXPECT_EQ(std::set<unsigned>(set.begin(), set.end()), (std::set<unsigned>{63, 200, 4000000000u}));
  EXPECT_EQ(set.size(), 3u);

  set.clear();
  EXPECT_TRUE(set.empty());
  EXPECT_TRUE(set.begin() == set.end());
}

}  // namespace
