// Node pool: chunk sizes, growth of the standard size and chunk order.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <utility>
#include <vector>

#include "ztl/ztl_hash_lite.h"
#include "ztl/ztl_hash_lite_pool.h"
#include "ztl/ztl_hash_set_lite.h"

namespace {

using USAGE = std::vector<std::pair<uint32_t, uint32_t>>;

TEST(ZtlPoolTest, SizeClasses) {
  const std::pair<uint32_t, uint32_t> cases[] = {
      {1, 8},       {8, 8},       {9, 16},      {100, 112},   {129, 160},   {256, 256},
      {300, 320},   {512, 512},   {560, 640},   {1000, 1024}, {1025, 1792}, {2048, 2688},
      {4096, 5376}, {8128, 8128}, {8129, 8152}, {10000, 10008}};
  for (const auto& [s, size] : cases) EXPECT_EQ(ZTL_HASH_LITE_POOL::size_class(s), size) << s;
}

TEST(ZtlPoolTest, StandardChunksDoubleEveryFourUpTo4096) {
  ZTL_HASH_LITE_POOL pool(512);
  for (int i = 0; i < 2000; ++i) pool.allocate(64);
  std::map<uint32_t, int> chunks_by_size;
  for (const auto& [size, remaining] : pool.chunk_usage()) ++chunks_by_size[size];
  EXPECT_EQ(chunks_by_size[512], 4);
  EXPECT_EQ(chunks_by_size[1024], 4);
  EXPECT_EQ(chunks_by_size[2688], 4);
  EXPECT_EQ(chunks_by_size[5376], 21);  // 2000 x 64 bytes fill chunks exactly
  EXPECT_EQ(chunks_by_size.size(), 4u);
  EXPECT_EQ(pool.standard_chunk_size(), 4096u);
}

TEST(ZtlPoolTest, LargeRequestsGetExactChunksAndLeaveTheCountdown) {
  ZTL_HASH_LITE_POOL pool(512);
  pool.allocate(600);
  EXPECT_EQ(pool.chunk_usage(), (USAGE{{600, 0}}));
  pool.allocate(5);  // rounded to 8
  EXPECT_EQ(pool.chunk_usage(), (USAGE{{512, 504}, {600, 0}}));
  // The first 400 fits the 512-byte chunk; each later one needs a new one.
  // The fourth standard chunk doubles the standard size; the 600 did not count.
  for (int i = 0; i < 3; ++i) pool.allocate(400);
  EXPECT_EQ(pool.standard_chunk_size(), 512u);
  pool.allocate(400);
  EXPECT_EQ(pool.standard_chunk_size(), 1024u);
}

// Hand-traced with a standard size of 64 (chunks of 64 bytes, the fifth of 128).
TEST(ZtlPoolTest, ChunksAfterTheHeadStayOrderedByRoomLeft) {
  ZTL_HASH_LITE_POOL pool(64);
  pool.allocate(40);  // A
  EXPECT_EQ(pool.chunk_usage(), (USAGE{{64, 24}}));
  pool.allocate(40);  // B becomes the head, A behind it
  EXPECT_EQ(pool.chunk_usage(), (USAGE{{64, 24}, {64, 24}}));
  pool.allocate(16);  // from B
  EXPECT_EQ(pool.chunk_usage(), (USAGE{{64, 8}, {64, 24}}));
  pool.allocate(16);  // from A, which becomes the head
  EXPECT_EQ(pool.chunk_usage(), (USAGE{{64, 8}, {64, 8}}));
  pool.allocate(48);  // C: head, then B; A goes before the first chunk not larger than it
  EXPECT_EQ(pool.chunk_usage(), (USAGE{{64, 16}, {64, 8}, {64, 8}}));
  pool.allocate(40);  // D, the fourth standard chunk: C goes to second place
  EXPECT_EQ(pool.chunk_usage(), (USAGE{{64, 24}, {64, 16}, {64, 8}, {64, 8}}));
  EXPECT_EQ(pool.standard_chunk_size(), 128u);
  pool.allocate(64);  // fits nowhere: a 128-byte chunk
  EXPECT_EQ(pool.chunk_usage(), (USAGE{{128, 64}, {64, 24}, {64, 16}, {64, 8}, {64, 8}}));
  pool.allocate(60);  // rounded to 64: the head is left with 0 and stays head
  pool.allocate(8);   // the second chunk serves; the empty head goes to the tail
  EXPECT_EQ(pool.chunk_usage(), (USAGE{{64, 16}, {64, 16}, {64, 8}, {64, 8}, {128, 0}}));
}

TEST(ZtlPoolTest, MemoryIsZeroFilled) {
  ZTL_HASH_LITE_POOL pool(64);
  const auto* bytes = static_cast<const unsigned char*>(pool.allocate(48));
  for (int i = 0; i < 48; ++i) EXPECT_EQ(bytes[i], 0);
}

TEST(ZtlPoolTest, FirstStandardSizeOfMapsAndSets) {
  // 56-byte nodes: ten of them are 560 bytes, in 640-byte chunks.
  ZTL_HASH_LITE<void*, std::array<char, 40>> wide;
  wide[nullptr];
  EXPECT_EQ(wide.node_pool()->chunk_usage().front().first, 640u);
  // Small nodes: at least 512.
  ZTL_HASH_LITE<int, int> small;
  small[1];
  EXPECT_EQ(small.node_pool()->chunk_usage().front().first, 512u);
  ZTL_HASH_SET_LITE<void*> set;
  set.insert(nullptr);
  EXPECT_EQ(set.node_pool()->chunk_usage().front().first, 256u);
}

}  // namespace
