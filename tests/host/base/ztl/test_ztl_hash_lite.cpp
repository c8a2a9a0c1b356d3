// Chained hash map and set: sizes, growth points and iteration order.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "host_test/host_test.h"
#include "ztl/ztl_hash_lite.h"
#include "ztl/ztl_hash_set_lite.h"

namespace {

using MAP = ZTL_HASH_LITE<int, int>;

// Collects keys in iteration order, so the tests can compare bucket and chain order directly.
template <typename C>
std::vector<int> keys_of(const C& c) {
  std::vector<int> keys;
  for (const auto& e : c) {
    // Set elements are ints and map elements are pairs; if constexpr keeps the .first branch from
    // being instantiated for an int set, where it would not compile.
    if constexpr (std::is_same_v<std::decay_t<decltype(e)>, int>)
      keys.push_back(e);
    else
      keys.push_back(e.first);
  }
  return keys;
}

// A fresh container has 61 buckets but no node pool, so find and erase must work before the first
// insert creates one.
TEST(ZtlHashLiteTest, DefaultIsPrimeSizedAndAllocationFree) {
  MAP map;
  EXPECT_EQ(map.bucket_count(), 61u);
  EXPECT_EQ(map.count(), 0u);
  EXPECT_EQ(map.node_pool(), nullptr);
  EXPECT_TRUE(map.begin() == map.end());
  EXPECT_FALSE(map.erase(3));
  EXPECT_TRUE(map.find(3) == map.end());
  ZTL_HASH_SET_LITE<int> set;
  EXPECT_EQ(set.bucket_count(), 61u);
  EXPECT_EQ(set.node_pool(), nullptr);
}

// 61 buckets grow at the 49th entry (threshold 4 * 61 / 5 = 48) to 97. Keys
// 1 and 5918 share a bucket under both sizes; relinking reverses their chain.
TEST(ZtlHashLiteTest, GrowthPointAndRelinkOrder) {
  MAP map;
  map.insert(1, 100);
  map.insert(5918, 200);
  // With 1 and 5918 this is 48 entries, exactly the threshold, so the table does not grow yet.
  for (int k = 2; k <= 47; ++k) map.insert(k, k);
  EXPECT_EQ(map.bucket_count(), 61u);
  // Buckets are walked upward and each chain from its head: 5918, inserted later, is ahead of 1 in
  // bucket 1, and then each k sits alone in bucket k.
  std::vector<int> before{5918, 1};
  for (int k = 2; k <= 47; ++k) before.push_back(k);
  EXPECT_EQ(keys_of(map), before);

  map.insert(48, 48);
  EXPECT_EQ(map.bucket_count(), 97u);
  // With 97 buckets, 48 also falls in bucket 48, so it comes last.
  std::vector<int> after{1, 5918};
  for (int k = 2; k <= 48; ++k) after.push_back(k);
  EXPECT_EQ(keys_of(map), after);
  for (int k : after) EXPECT_TRUE(map.contains(k)) << k;
  EXPECT_EQ(map.find(5918)->second, 200);
}

// insert keeps an existing value and returns its node with false; operator[] adds a zero entry,
// which is why the count reaches 2; set overwrites.
TEST(ZtlHashLiteTest, InsertKeepsPresentValuesIndexAndSetDoNot) {
  MAP map;
  auto [it, inserted] = map.insert(7, 70);
  EXPECT_TRUE(inserted);
  EXPECT_EQ(it->second, 70);
  auto [again, inserted_again] = map.insert(7, 71);
  EXPECT_FALSE(inserted_again);
  EXPECT_TRUE(again == it);
  EXPECT_EQ(again->second, 70);
  EXPECT_EQ(map[8], 0);
  map.set(7, 72);
  EXPECT_EQ(map[7], 72);
  EXPECT_EQ(map.count(), 2u);
}

// 5, 66 and 127 share bucket 5: newest first. The node of an erased key is
// the next one handed out.
TEST(ZtlHashLiteTest, ChainsAreNewestFirstAndErasedNodesAreReused) {
  MAP map;
  map.insert(5, 0);
  map.insert(66, 0);
  map.insert(127, 0);
  map.insert(3, 0);
  // 3 is in bucket 3, so it comes before the whole bucket-5 chain.
  EXPECT_EQ(keys_of(map), (std::vector<int>{3, 127, 66, 5}));

  const void* erased = &*map.find(66);
  EXPECT_TRUE(map.erase(66));
  EXPECT_FALSE(map.erase(66));
  EXPECT_EQ(map.count(), 3u);
  auto [it, inserted] = map.insert(188, 0);
  EXPECT_EQ(static_cast<const void*>(&*it), erased);
  // 188 % 61 = 5 as well, so the reused node heads bucket 5, in front of 127.
  EXPECT_EQ(keys_of(map), (std::vector<int>{3, 188, 127, 5}));
}

TEST(ZtlHashLiteTest, GrowingWhileIteratingIsCaughtAtTheNextStep) {
  // While this guard lives, failed internal checks throw host_test::INTERNAL_ERROR carrying the
  // failed expression.
  host_test::THROWING_INTERNAL_ERRORS throwing;
  MAP map;
  // 48 entries sit at the threshold; inserting 1000 after the iterator is made grows the table to
  // 97.
  for (int k = 0; k < 48; ++k) map.insert(k, k);
  auto it = map.begin();
  ++it;  // still fine
  map.insert(1000, 0);
  try {
    // The iterator kept the old bucket count, and its next step compares that with the container's
    // count and fails.
    ++it;
    FAIL() << "no internal error";
  } catch (const host_test::INTERNAL_ERROR& e) {
    EXPECT_EQ(e.expression, "(m_hash != 0) && (m_bucket_cnt == m_hash->bucket_count())");
  }

  ZTL_HASH_SET_LITE<int> set;
  for (int k = 0; k < 48; ++k) set.insert(k);
  auto set_it = set.begin();
  set.insert(1000);
  try {
    ++set_it;
    FAIL() << "no internal error";
  } catch (const host_test::INTERNAL_ERROR& e) {
    EXPECT_EQ(e.expression, "(m_set != 0) && (m_bucket_cnt == m_set->bucket_count())");
  }
}

TEST(ZtlHashLiteTest, CopyReversesEachChain) {
  MAP source;
  source.insert(66, 1);  // bucket 5 holds 5 then 66
  source.insert(5, 2);
  source.insert(9, 3);
  EXPECT_EQ(keys_of(source), (std::vector<int>{5, 66, 9}));
  const MAP copy(source);
  // The copy reverses bucket 5 to 66 then 5; a one-entry bucket such as 9's looks the same.
  EXPECT_EQ(keys_of(copy), (std::vector<int>{66, 5, 9}));
  EXPECT_EQ(copy.find(66)->second, 1);
  EXPECT_NE(copy.node_pool(), source.node_pool());

  MAP grown;
  for (int k = 0; k < 49; ++k) grown.insert(k, k);
  // A copy keeps the grown bucket count, and a copy of an empty map creates no pool.
  EXPECT_EQ(MAP(grown).bucket_count(), 97u);
  const MAP empty_copy{MAP()};
  EXPECT_EQ(empty_copy.node_pool(), nullptr);
}

// The first clear argument keeps the bucket count and the second keeps the nodes and pool, as each
// step below checks.
TEST(ZtlHashLiteTest, ClearModes) {
  MAP map;
  for (int k = 0; k < 49; ++k) map.insert(k, k);
  ASSERT_EQ(map.bucket_count(), 97u);

  map.clear(true, true);  // same buckets, nodes to the free list
  EXPECT_EQ(map.count(), 0u);
  EXPECT_EQ(map.bucket_count(), 97u);
  const auto chunks = map.node_pool()->chunk_usage();
  // 97 buckets allow 4 * 97 / 5 = 77 entries, so 49 new keys cause no growth and fit in the 49
  // freed nodes.
  for (int k = 0; k < 49; ++k) map.insert(k + 1000, k);
  EXPECT_EQ(map.node_pool()->chunk_usage(), chunks);  // every node came from the free list
  EXPECT_EQ(map.count(), 49u);

  map.clear(false, true);  // default size, pool kept
  EXPECT_EQ(map.bucket_count(), 61u);
  EXPECT_NE(map.node_pool(), nullptr);
  EXPECT_TRUE(map.begin() == map.end());
  map.insert(4, 4);
  EXPECT_EQ(keys_of(map), (std::vector<int>{4}));

  map.clear(true, false);  // buckets kept, nodes dropped: a fresh, empty pool
  EXPECT_EQ(map.bucket_count(), 61u);
  ASSERT_NE(map.node_pool(), nullptr);
  EXPECT_TRUE(map.node_pool()->chunk_usage().empty());
  EXPECT_TRUE(map.begin() == map.end());

  map.clear();  // default state
  EXPECT_EQ(map.bucket_count(), 61u);
  EXPECT_EQ(map.node_pool(), nullptr);
  EXPECT_EQ(map.count(), 0u);
}

TEST(ZtlHashLiteTest, StringKeysAreDestroyedAndReused) {
  ZTL_HASH_LITE<std::string, std::string> map;
  map["alpha"] = std::string(100, 'a');
  map["beta"] = "b";
  // Erasing alpha must destroy its strings, and gamma then takes its node.
  map.erase("alpha");
  map["gamma"] = "g";
  // The string nodes go to the free list, and delta's 200-character value is built in one of them.
  map.clear(true, true);
  map["delta"] = std::string(200, 'd');
  EXPECT_EQ(map["delta"].size(), 200u);
  EXPECT_EQ(map.count(), 1u);
}  // leak and double-free checks come from the sanitizer build

TEST(ZtlHashLiteTest, SetIterationAndErase) {
  ZTL_HASH_SET_LITE<int> set;
  EXPECT_TRUE(set.insert(66).second);
  EXPECT_TRUE(set.insert(5).second);
  EXPECT_FALSE(set.insert(66).second);
  set.insert(0);
  // 0 has bucket 0; in bucket 5 the later 5 heads 66; the duplicate 66 added nothing.
  EXPECT_EQ(keys_of(set), (std::vector<int>{0, 5, 66}));
  EXPECT_TRUE(set.erase(5));
  EXPECT_EQ(keys_of(set), (std::vector<int>{0, 66}));
  EXPECT_EQ(*set.find(66), 66);
  EXPECT_TRUE(set.find(5) == set.end());
}

TEST(ZtlHashLiteTest, KeyHashes) {
  // Pointers hash to the address shifted right by three, 0x1238 >> 3 = 0x247; ints hash to their
  // value as uint32_t, so -1 gives 0xffffffff and a non-negative int key k falls in bucket k %
  // bucket count.
  EXPECT_EQ(ZTL_LITE_HASH<int*>()(reinterpret_cast<int*>(0x1238)), 0x247u);
  EXPECT_EQ(ZTL_LITE_HASH<int>()(-1), 0xffffffffu);
  EXPECT_EQ(ZTL_LITE_HASH<unsigned>()(61u), 61u);
  const ZTL_LITE_HASH<std::pair<int, int>> pair_hash;
  EXPECT_EQ(pair_hash({3, 7}), 3u ^ 7u);
  EXPECT_EQ(pair_hash({3, -2}), 3u ^ (2u << 16));
  EXPECT_EQ(pair_hash({-1, -1}), 0u);
  const ZTL_LITE_HASH<std::string> string_hash;
  EXPECT_EQ(string_hash(""), 0u);
  EXPECT_EQ(string_hash("ab"), 3323u);
  EXPECT_EQ(string_hash("\xff"), 0xffffffffu);  // characters are signed
}

// Pointer keys go to bucket (p >> 3) % bucket count.
TEST(ZtlHashLiteTest, PointerKeysIterateByShiftedAddress) {
  alignas(8) static std::array<uint64_t, 64> cells;
  ZTL_HASH_SET_LITE<const uint64_t*> set;
  // 64 entries pass the 48 allowed by 61 buckets but not the 77 allowed by 97, so the table grows
  // once.
  for (const uint64_t& c : cells) set.insert(&c);
  ASSERT_EQ(set.bucket_count(), 97u);
  // Recomputes the bucket of an address; iteration must never return to a lower bucket.
  const auto first_bucket = [](const uint64_t* p) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p) >> 3) % 97;
  };
  uint32_t last = 0;
  for (const uint64_t* p : set) {
    EXPECT_GE(first_bucket(p), last);
    last = first_bucket(p);
  }
}

// A key type of another library plugs its own hash in.
struct LOGICAL_PORT {
  int a, b, c;
  bool operator==(const LOGICAL_PORT&) const = default;
};

}  // namespace

// An explicit specialisation must be declared at the primary template's namespace scope, so the
// anonymous namespace is closed around it.
template <>
struct ZTL_LITE_HASH<LOGICAL_PORT> {
  uint32_t operator()(const LOGICAL_PORT& p) const {
    // Multiply-and-add by 257 in uint32_t, wrapping modulo 2^32.
    uint32_t h = 65521;
    h = h * 257 + static_cast<uint32_t>(p.a);
    h = h * 257 + static_cast<uint32_t>(p.b);
    return h * 257 + static_cast<uint32_t>(p.c);
  }
};

namespace {

TEST(ZtlHashLiteTest, SpecialisedKeyHash) {
  ZTL_HASH_LITE<LOGICAL_PORT, int> map;
  map[{1, 2, 3}] = 5;
  map[{1, 2, 4}] = 6;
  EXPECT_EQ(map.find({1, 2, 3})->second, 5);
  EXPECT_EQ(map.count(), 2u);
  // 65521 * 257^3 + 1 * 257^2 + 2 * 257 + 3 (mod 2^32) = 4090812151, bucket 17; c = 4 is bucket 18.
  std::vector<int> order;
  for (const auto& e : map) order.push_back(e.first.c);
  EXPECT_EQ(order, (std::vector<int>{3, 4}));
  // Checks the bucket given above, which puts c = 3 before c = 4.
  EXPECT_EQ(ZTL_LITE_HASH<LOGICAL_PORT>()({1, 2, 3}) % 61, 17u);
}

}  // namespace
