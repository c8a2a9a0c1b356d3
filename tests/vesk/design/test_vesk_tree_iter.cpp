// The leaf iterator over a routing subtree: the leaves in the routing's own
// depth-first child order, then -1, for every record of a routed design.
#include <gtest/gtest.h>

#include "design/vesk_walks.h"
#include "redb/cdb_re_routing.h"
#include "vesk_routed_fixture.h"

namespace {

class TreeIter : public VESK_ROUTED_TEST {};

TEST_F(TreeIter, VisitsTheLeavesOfEverySubtreeInOrderAndEnds) {
  const CDB_RE_ROUTING* routing = design->routing();
  int branching = 0;
  for (int root = 0; root < routing->size(); ++root) {
    std::vector<int> expected;
    routing->get_leaves(root, expected);
    std::vector<int> visited;
    VESK_TREE_ITER it(routing, root);
    for (; it.m_index != -1 && visited.size() <= expected.size(); vesk_tree_iter_next_leaf(it))
      visited.push_back(it.m_index);
    EXPECT_EQ(visited, expected) << "subtree of record " << root;
    EXPECT_EQ(it.m_index, -1);
    branching += expected.size() > 1;
  }
  EXPECT_GT(branching, 3) << "subtrees with several leaves";
}

}  // namespace
