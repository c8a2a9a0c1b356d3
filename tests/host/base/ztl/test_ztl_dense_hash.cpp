// Open-addressing map: growth points, probing, tombstones, rebuilds, copies.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "ztl/ztl_dense_hash.h"

namespace {

using DENSE = ZTL::DENSE_HASH<int, int>;

// An empty table has no slots; find and erase on it still work.
TEST(ZtlDenseHashTest, GrowthPoints) {
  DENSE table;
  EXPECT_EQ(table.capacity(), 0u);
  EXPECT_TRUE(table.find(1) == table.end());
  EXPECT_FALSE(table.erase(1));
  // The count never exceeds three quarters of the slots. 3 entries fit in 4 and 6 in 8, but the
  // 4th and the 7th insertion double the table.
  const uint32_t expected[] = {2, 4, 4, 8, 8, 8, 16};
  for (int k = 1; k <= 7; ++k) {
    table[k] = k * 10;
    EXPECT_EQ(table.capacity(), expected[k - 1]) << k;
    EXPECT_EQ(table.count(), static_cast<uint32_t>(k));
  }
  for (int k = 1; k <= 7; ++k) EXPECT_EQ(table.find(k)->second, k * 10);
  table[3] = 33;  // present: no new entry
  EXPECT_EQ(table.count(), 7u);
}

// In 16 slots, 0, 16, 32 and 48 all hash to slot 0 (v * 37 & 15). Probing
// steps 1, 2, 3: slots 0, 1, 3, 6. A tombstone is passed over, not reused.
TEST(ZtlDenseHashTest, ProbingAndTombstones) {
  DENSE table;
  // reserve(10) grows to 16 slots, since 10 is within three quarters of 16. A second reserve of
  // the same size finds room and returns false.
  EXPECT_TRUE(table.reserve(10));
  ASSERT_EQ(table.capacity(), 16u);
  EXPECT_FALSE(table.reserve(10));
  table[0] = 1;
  table[16] = 2;
  table[32] = 3;
  EXPECT_EQ(table.find(0).slot(), 0u);
  EXPECT_EQ(table.find(16).slot(), 1u);
  EXPECT_EQ(table.find(32).slot(), 3u);

  EXPECT_TRUE(table.erase(16));
  // A second erase of the same key finds nothing and returns false.
  EXPECT_FALSE(table.erase(16));
  EXPECT_EQ(table.deleted_count(), 1u);
  // The tombstone in slot 1 keeps the probe chain to 32 intact.
  EXPECT_EQ(table.find(32).slot(), 3u);
  EXPECT_TRUE(table.find(16) == table.end());
  table[48] = 4;
  // 48 probes slot 0 (taken), slot 1 (the tombstone, passed over) and slot 3 (taken), then lands
  // in slot 6. The tombstone count stays 1.
  EXPECT_EQ(table.find(48).slot(), 6u);
  EXPECT_EQ(table.deleted_count(), 1u);

  std::vector<int> in_slot_order;
  // Iteration follows slot order, not insertion order.
  for (const auto& [key, value] : table) in_slot_order.push_back(key);
  EXPECT_EQ(in_slot_order, (std::vector<int>{0, 32, 48}));
}

TEST(ZtlDenseHashTest, TombstonesReachingAnEighthForceARebuild) {
  DENSE table;
  // 12 entries fill 16 slots to three quarters.
  for (int k = 0; k < 12; ++k) table[k] = k;
  ASSERT_EQ(table.capacity(), 16u);
  table.erase(0);  // 1 x 8 < 16: no rebuild at the next insertion
  table[100] = 0;
  // The new key 100 did not reuse the tombstone.
  EXPECT_EQ(table.deleted_count(), 1u);
  EXPECT_EQ(table.capacity(), 16u);

  // Erasing 1..10 leaves 11 tombstones. 11 x 8 = 88 reaches 16, so the next insertion rebuilds.
  for (int k = 1; k < 11; ++k) table.erase(k);
  EXPECT_EQ(table.count(), 2u);  // 11 and 100
  EXPECT_EQ(table.deleted_count(), 11u);
  table[200] = 0;  // rebuilt for 3 entries: (4 x 3 + 2) / 3 = 4 slots
  EXPECT_EQ(table.capacity(), 4u);
  EXPECT_EQ(table.deleted_count(), 0u);
  for (int k : {11, 100, 200}) EXPECT_TRUE(table.contains(k)) << k;
}

// Multiples of 64 share slot 0 in 64 slots.
TEST(ZtlDenseHashTest, CopyKeepsTheLayoutOnlyWithFewTombstones) {
  DENSE source;
  // 40 entries need 64 slots under the three-quarters rule, since 32 hold only 24.
  source.reserve(40);
  ASSERT_EQ(source.capacity(), 64u);
  for (int k : {0, 64, 128}) source[k] = k;
  source.erase(64);  // 1 x 32 < 64

  const DENSE same_layout(source);
  EXPECT_EQ(same_layout.capacity(), 64u);
  EXPECT_EQ(same_layout.count(), 2u);
  EXPECT_EQ(same_layout.deleted_count(), 1u);
  // The copy keeps the source's slots, so 128 stays in slot 3, past the tombstone of 64 in slot 1.
  EXPECT_EQ(same_layout.find(128).slot(), 3u);

  source.erase(0);  // 2 x 32 = 64: the copy is built afresh
  const DENSE fresh(source);
  EXPECT_EQ(fresh.capacity(), 64u);
  EXPECT_EQ(fresh.count(), 1u);
  EXPECT_EQ(fresh.deleted_count(), 0u);
  // In the fresh copy nothing sits before 128, so it lands in its home slot 0.
  EXPECT_EQ(fresh.find(128).slot(), 0u);
  EXPECT_EQ(fresh.find(128)->second, 128);
}

TEST(ZtlDenseHashTest, MoveClearAndOwnedValues) {
  ZTL::DENSE_HASH<int, std::string> table;
  for (int k = 0; k < 20; ++k) table[k] = std::string(50, static_cast<char>('a' + k));
  table.erase(3);
  ZTL::DENSE_HASH<int, std::string> moved;
  moved = std::move(table);
  EXPECT_EQ(table.capacity(), 0u);  // NOLINT: a moved-from table is empty
  EXPECT_EQ(table.count(), 0u);
  EXPECT_EQ(moved.count(), 19u);
  EXPECT_EQ(moved[5], std::string(50, 'f'));
  ZTL::DENSE_HASH<int, std::string> copy;
  copy = moved;
  EXPECT_EQ(copy[19], std::string(50, 't'));
  // clear releases the slots as well as the entries.
  moved.clear();
  EXPECT_EQ(moved.capacity(), 0u);
  EXPECT_EQ(moved.count(), 0u);
  EXPECT_TRUE(moved.begin() == moved.end());
}

TEST(ZtlDenseHashTest, KeyHashes) {
  // An int hashes to itself times 37: 3 x 37 = 111.
  EXPECT_EQ(ZTL_OPS<int>::hash(3), 111u);
  EXPECT_EQ(ZTL_OPS<unsigned>::hash(0x80000000u), 0x80000000u);  // x 37 wraps
  // The expected value is the address divided by 8, times 37: 0x1238 / 8 = 0x247.
  EXPECT_EQ(ZTL_OPS<const int*>::hash(reinterpret_cast<const int*>(0x1238)), 0x247u * 37u);
  enum class HALF { LOW, HIGH };
  enum LOCATION_TYPE { LAB_TYPE = 3 };
  EXPECT_EQ((ZTL_OPS<std::tuple<int, int, int>>::hash({1, 2, 3})), 1406550271u);
  // Enumerators hash as their integer values, HALF::HIGH as 1 and LAB_TYPE as 3, so the tuple
  // matches {1, 1, 3}.
  EXPECT_EQ((ZTL_OPS<std::tuple<int, HALF, LOCATION_TYPE>>::hash({1, HALF::HIGH, LAB_TYPE})),
            (ZTL_OPS<std::tuple<int, int, int>>::hash({1, 1, 3})));
}

// A key type of another library plugs its own hash in, overriding the
// pointer default.
struct ATOM {
  int id;
};

}  // namespace

template <>
struct ZTL_OPS<ATOM*> {
  // Hashes by the atom's id, not its address, so the slots checked below depend only on the ids.
  static uint32_t hash(const ATOM* atom) { return static_cast<uint32_t>(atom->id) * 37u; }
  static bool equal(const ATOM* a, const ATOM* b) { return a == b; }
};

namespace {

TEST(ZtlDenseHashTest, SpecialisedKeyHash) {
  ATOM atoms[3] = {{1}, {2}, {5}};
  ZTL::DENSE_HASH<ATOM*, int> table;
  // Four entries need 8 slots, since 4 slots hold only 3.
  table.reserve(4);  // 8 slots
  for (ATOM& a : atoms) table[&a] = a.id;
  // 37 & 7 = 5, 74 & 7 = 2, 185 & 7 = 1
  EXPECT_EQ(table.find(&atoms[0]).slot(), 5u);
  EXPECT_EQ(table.find(&atoms[1]).slot(), 2u);
  EXPECT_EQ(table.find(&atoms[2]).slot(), 1u);
}

}  // namespace
