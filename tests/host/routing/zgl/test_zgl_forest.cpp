/*
 * Tests a forest whose nodes are addressed by integer ids: appended and inserted nodes come out in
 * preorder with their parent, child and sibling links set, freed ids carry a mark and are handed
 * out again first, and an id reaching its type's maximum raises an internal error.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "host_test/host_test.h"
#include "zgl/zgl_forest.h"

namespace {

using FOREST = ZGL::FOREST<int, char>;

// Gathers the values in the order for_each_preorder visits ids, so one vector checks the whole
// layout at once.
std::vector<char> preorder(const FOREST& f) {
  std::vector<char> out;
  f.for_each_preorder([&](int id) { out.push_back(f.node(id).value); });
  return out;
}

TEST(ZglForest, LinksRootsChildrenAndSiblingsInOrder) {
  FOREST f;
  const int a = f.new_node('a'), b = f.new_node('b');
  f.append(FOREST::NONE, a);
  f.append(FOREST::NONE, b);
  const int a1 = f.new_node('1'), a3 = f.new_node('3');
  f.append(a, a1);
  f.append(a, a3);
  const int a2 = f.new_node('2');
  // insert_after puts '2' between '1' and '3' under a, not at the end of a's children.
  f.insert_after(a1, a2);
  EXPECT_EQ(preorder(f), (std::vector<char>{'a', '1', '2', '3', 'b'}));
  EXPECT_EQ(f.node(a).first_child, a1);
  EXPECT_EQ(f.node(a).last_child, a3);
  EXPECT_EQ(f.node(a2).parent, a);
  EXPECT_EQ(f.node(a3).prev_sibling, a2);
  EXPECT_EQ(f.last_root(), b);
  // After the last root, insert_after makes a new last root.
  const int c = f.new_node('c');
  f.insert_after(b, c);
  EXPECT_EQ(f.last_root(), c);
  EXPECT_EQ(f.node(c).parent, FOREST::NONE);
}

TEST(ZglForest, FreedNodesCarryTheMarkAndAreReusedFirst) {
  FOREST f;
  const int a = f.new_node('a');
  f.append(FOREST::NONE, a);
  const int loose = f.new_node('x');
  f.free_node(loose);
  EXPECT_TRUE(f.is_free(loose));
  EXPECT_EQ(f.node(loose).parent, -2);
  EXPECT_EQ(f.free_count(), 1);
  EXPECT_EQ(f.new_node('y'), loose);
  EXPECT_FALSE(f.is_free(loose));
  EXPECT_EQ(f.free_count(), 0);
}

TEST(ZglForest, ANodeIdBeyondTheIdTypeIsAnInternalError) {
  host_test::THROWING_INTERNAL_ERRORS throwing;
  ZGL::FOREST<uint8_t, int> f;
  for (int k = 0; k < 255; ++k) f.new_node(k);
  try {
    // With uint8_t ids the 255 nodes above take ids 0 to 254, so this one would get 255, the
    // type's maximum, which new_node refuses.
    f.new_node(255);
    FAIL() << "no internal error";
  } catch (const host_test::INTERNAL_ERROR& e) {
    EXPECT_EQ(e.expression, "new_id != std:: numeric_limits< ID >::max()");
  }
}

}  // namespace
