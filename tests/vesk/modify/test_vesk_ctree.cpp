// The change tree with a toy record that edits one slot of a shared state and
// logs every undo, redo and finalisation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modify/vesk_ctree.h"
#include "host_test/host_test.h"

namespace {

// Eight integer slots that start at zero, and an ordered log of every undo, redo and finalisation
// the records make.
struct TOY_WORLD {
  std::vector<int> values = std::vector<int>(8, 0);
  std::vector<std::string> log;
};

// Sets values[slot] from `before` to `after`; the edit is made by the caller.
class TOY_RECORD : public VESK_CTREE_CHANGE {
 public:
  // The caller has already made the edit, so the record starts in force and only stores the before
  // and after values for undo and redo.
  TOY_RECORD(TOY_WORLD& world, std::string name, int slot, int before, int after)
      : m_world(world), m_name(std::move(name)), m_slot(slot), m_before(before), m_after(after) {}
  // Destruction is finalisation, and the log notes whether the record was in force, so a test can
  // tell whether the tree dropped a kept edit or an undone one.
  ~TOY_RECORD() override {
    m_world.log.push_back("final " + m_name + (m_in_force ? " done" : " undone"));
  }
  void undo() override {
    m_world.values[m_slot] = m_before;
    m_in_force = false;
    m_world.log.push_back("undo " + m_name);
  }
  void redo() override {
    m_world.values[m_slot] = m_after;
    m_in_force = true;
    m_world.log.push_back("redo " + m_name);
  }
  void print() const override {}

 private:
  TOY_WORLD& m_world;
  std::string m_name;
  int m_slot, m_before, m_after;
  bool m_in_force = true;
};

class CtreeTest : public ::testing::Test {
 protected:
  // The value is written first and recorded second; with no marker held, the tree finalises the
  // record at once.
  void edit(const std::string& name, int slot, int value) {
    int before = world.values[slot];
    world.values[slot] = value;
    tree.add_change(new TOY_RECORD(world, name, slot, before, value));
  }
  // Swapping empties the world's log, so each check sees only the events since the previous take.
  std::vector<std::string> take_log() {
    std::vector<std::string> log;
    log.swap(world.log);
    return log;
  }
  using LOG = std::vector<std::string>;
  TOY_WORLD world;
  VESK_CTREE tree;
};

TEST_F(CtreeTest, RecordWithoutMarkerIsFinalAtOnce) {
  EXPECT_TRUE(tree.is_empty());
  edit("a", 0, 5);
  EXPECT_EQ(take_log(), LOG{"final a done"});
  EXPECT_TRUE(tree.is_empty());
  EXPECT_EQ(world.values[0], 5);
}

TEST_F(CtreeTest, GotoMarkerUndoesNewestFirstAndFreesEachNodeAfterItsUndo) {
  VESK_CTREE_MARKER* m = tree.get_marker();
  edit("a", 0, 1);
  edit("b", 1, 2);
  edit("c", 0, 3);
  // Three records plus one node that stays after all of them are undone, as the count of 1 below
  // shows.
  EXPECT_EQ(tree.num_nodes(), 4);
  tree.goto_marker(m);
  // Each record is undone and then finalised before the next older one, because no marker names
  // the undone branch.
  EXPECT_EQ(take_log(), (LOG{"undo c", "final c undone", "undo b", "final b undone", "undo a",
                             "final a undone"}));
  EXPECT_EQ(world.values, std::vector<int>(8, 0));
  EXPECT_EQ(tree.num_nodes(), 1);
  // Going to the marker that names the head changes nothing.
  tree.goto_marker(m);
  EXPECT_TRUE(take_log().empty());
  tree.free_marker(m);
  EXPECT_TRUE(take_log().empty());
  EXPECT_TRUE(tree.is_empty());
}

TEST_F(CtreeTest, FreeingTheLastMarkerFinalisesNewestFirstAndEmptiesTheTree) {
  VESK_CTREE_MARKER* m = tree.get_marker();
  // Marker ids start at 1 and are reused from 1 once the tree is empty.
  EXPECT_EQ(m->m_id, 1u);
  edit("a", 0, 1);
  edit("b", 1, 2);
  EXPECT_FALSE(tree.is_empty());
  tree.free_marker(m);
  // Freeing the only marker finalises the records newest first, and they keep their edits.
  EXPECT_EQ(take_log(), (LOG{"final b done", "final a done"}));
  EXPECT_TRUE(tree.is_empty());
  EXPECT_EQ(world.values[0], 1);
  EXPECT_EQ(world.values[1], 2);
  // The marker count starts again once the tree is empty.
  VESK_CTREE_MARKER* again = tree.get_marker();
  EXPECT_EQ(again->m_id, 1u);
  tree.free_marker(again);
}

TEST_F(CtreeTest, NestedMarkersKeepTheInnerBranchForRedo) {
  VESK_CTREE_MARKER* outer = tree.get_marker();
  edit("a", 0, 1);
  VESK_CTREE_MARKER* inner = tree.get_marker();
  EXPECT_EQ(inner->m_id, 2u);
  edit("b", 1, 2);
  edit("c", 2, 3);

  tree.goto_marker(outer);
  // b and c go for good; a survives as the branch that inner names.
  EXPECT_EQ(take_log(), (LOG{"undo c", "final c undone", "undo b", "final b undone", "undo a"}));
  EXPECT_EQ(world.values, std::vector<int>(8, 0));

  tree.goto_marker(inner);
  EXPECT_EQ(take_log(), LOG{"redo a"});
  EXPECT_EQ(world.values[0], 1);

  tree.goto_marker(outer);
  EXPECT_EQ(take_log(), LOG{"undo a"});
  // With inner gone, nothing names a's branch, so it is finalised as undone.
  tree.free_marker(inner);  // nothing names the branch any more
  EXPECT_EQ(take_log(), LOG{"final a undone"});
  tree.free_marker(outer);
  EXPECT_TRUE(take_log().empty());
  EXPECT_TRUE(tree.is_empty());
}

TEST_F(CtreeTest, BranchRedoAfterNewEditsReturnsToTheOtherBranch) {
  VESK_CTREE_MARKER* base = tree.get_marker();
  edit("a", 0, 1);
  VESK_CTREE_MARKER* branch = tree.get_marker();
  edit("b", 1, 2);
  VESK_CTREE_MARKER* tip = tree.get_marker();

  tree.goto_marker(base);
  take_log();
  edit("x", 3, 9);  // a new path from the base
  tree.goto_marker(tip);
  // x lies on no marked path, so it is undone and finalised; then a and b are redone oldest first.
  EXPECT_EQ(take_log(), (LOG{"undo x", "final x undone", "redo a", "redo b"}));
  EXPECT_EQ(world.values[0], 1);
  EXPECT_EQ(world.values[1], 2);
  EXPECT_EQ(world.values[3], 0);

  tree.goto_marker(branch);
  EXPECT_EQ(take_log(), LOG{"undo b"});
  tree.free_marker(tip);
  EXPECT_EQ(take_log(), LOG{"final b undone"});
  tree.free_marker(base);
  tree.free_marker(branch);
  // Freeing base finalises nothing while branch is held; freeing branch finalises a, which is
  // still in force.
  EXPECT_EQ(take_log(), LOG{"final a done"});
  EXPECT_TRUE(tree.is_empty());
  EXPECT_EQ(world.values[0], 1);
}

TEST_F(CtreeTest, KeepingAnInnerTryLeavesTheOuterMarkerAbleToUndoIt) {
  VESK_CTREE_MARKER* outer = tree.get_marker();
  edit("a", 0, 1);
  VESK_CTREE_MARKER* inner = tree.get_marker();
  edit("b", 1, 2);
  // Freeing inner keeps b without finalising it, because outer can still undo it.
  tree.free_marker(inner);  // keep the inner try
  EXPECT_TRUE(take_log().empty());
  tree.goto_marker(outer);
  EXPECT_EQ(take_log(), (LOG{"undo b", "final b undone", "undo a", "final a undone"}));
  tree.free_marker(outer);
  EXPECT_TRUE(tree.is_empty());
}

}  // namespace
