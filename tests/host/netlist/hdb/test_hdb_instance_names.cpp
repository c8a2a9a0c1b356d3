// Instance names: ids both ways, bus groups, parents and paths below a root.
#include <gtest/gtest.h>

#include "design/host_design.h"
#include "design_builder.h"
#include "hdb/hdb_assignment.h"
#include "hdb/hdb_instance_name.h"
#include "host_test/host_test.h"

namespace {

class HdbNames : public ::testing::Test {
 protected:
  void SetUp() override {
    host_test::reset_process();
    DESIGN_BUILDER().make_current();
  }
  void TearDown() override { host_test::reset_process(); }
};

TEST_F(HdbNames, IdsGoBothWays) {
  const HDB_INSTANCE_NAME reg("a|x[1][5]");
  const int id = HDB_NAME_MGR::get_iname_id(&reg);
  // Asking twice returns the same id, so each name is allocated only once.
  EXPECT_EQ(HDB_NAME_MGR::get_iname_id(&reg), id);
  ASSERT_NE(HDB_NAME_MGR::get_iname(id), nullptr);
  EXPECT_EQ(HDB_NAME_MGR::get_iname(id)->get_hpath_to_root(), "a|x[1][5]");
  // Only ids already handed out resolve; here the next one up and 0 both give null.
  EXPECT_EQ(HDB_NAME_MGR::get_iname(id + 1), nullptr);
  EXPECT_EQ(HDB_NAME_MGR::get_iname(0), nullptr);
}

TEST_F(HdbNames, BusIndexedNamesBelongToGroups) {
  const HDB_INSTANCE_NAME reg("a|x[1][5]");
  int index = -1;
  // get_group strips the last bracketed index and reports it through index. For example, a|x[1][5]
  // gives the group a|x[1] with index 5, and that group then gives a|x with index 1.
  const HDB_INSTANCE_NAME* inner = reg.get_group(index);
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(inner->get_hpath_to_root(), "a|x[1]");
  EXPECT_EQ(index, 5);
  const HDB_INSTANCE_NAME* outer = inner->get_group(index);
  ASSERT_NE(outer, nullptr);
  EXPECT_EQ(outer->get_hpath_to_root(), "a|x");
  EXPECT_EQ(index, 1);
  // A name without a trailing index has no group, and index keeps its previous value of 1.
  EXPECT_EQ(outer->get_group(index), nullptr);
  EXPECT_EQ(index, 1);
  // One name object per group: ids compare groups.
  const HDB_INSTANCE_NAME other("a|x[2][5]");
  // Going two steps up from a|x[2][5] yields the very pointer that was reached from a|x[1][5].
  EXPECT_EQ(other.get_group(index)->get_group(index), outer);
  // None of these has a group: there is no index, an empty or non-numeric index, an index with no
  // base, text after the bracket, or an index on a parent instead of the leaf.
  for (const char* none : {"x", "x[]", "[3]", "a|[3]", "x[a]", "x[3]y", "a[1]|b"})
    EXPECT_EQ(HDB_INSTANCE_NAME(none).get_group(index), nullptr) << none;
}

TEST_F(HdbNames, ParentsAndPathsBelowARoot) {
  // The parent path drops the last component, so siblings under a|b compare equal and a name under
  // a|c does not.
  EXPECT_EQ(HDB_INSTANCE_NAME("a|b|r1").get_parent_hpath(), HDB_INSTANCE_NAME("a|b|r2").get_parent_hpath());
  EXPECT_NE(HDB_INSTANCE_NAME("a|b|r1").get_parent_hpath(), HDB_INSTANCE_NAME("a|c|r1").get_parent_hpath());
  EXPECT_EQ(HDB_INSTANCE_NAME("r").get_parent_hpath(), "");
  const HDB_INSTANCE_NAME reg("top|core|r[3]");
  const HDB_NAMESPACE& design = reg.get_namespace();
  EXPECT_EQ(reg.get_hierarchy_path(design), "top|core|r[3]");
  const HDB_INSTANCE_NAME top("top");
  // Rooting the namespace at top strips that prefix from the path.
  EXPECT_EQ(reg.get_hierarchy_path(design.get_rooted_at(&top)), "core|r[3]");
  const HDB_INSTANCE_NAME other("topper");
  // topper begins with the letters of top but does not enclose the register, so the full path is
  // kept.
  EXPECT_EQ(reg.get_hierarchy_path(design.get_rooted_at(&other)), "top|core|r[3]");
}

}  // namespace
