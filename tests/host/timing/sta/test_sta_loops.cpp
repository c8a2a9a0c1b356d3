// Combinational loops are broken with one warning naming their nodes' owners,
// in a full update and when an incremental update closes one.
#include <gtest/gtest.h>

#include "host_test/host_test.h"
#include "sta/sta.h"
#include "sta/sta_analysis.h"
#include "sta_test_graph.h"

namespace {

// r1 -> a -> b -> r2, with b -> a closing a loop on demand. Nodes carry no
// atoms, so the warning names the nodes.
class StaLoops : public ::testing::Test {
 protected:
  void SetUp() override {
    host_test::reset_process();
    clk = g.source("clk");
    tdb.add_clock("clk", 1000, clk);
    r1 = g.reg("r1");
    r2 = g.reg("r2");
    g.ic(clk, r1.clk, 0, 0);
    g.ic(clk, r2.clk, 0, 0);
    a_in = g.pin("a.in");
    a_loop = g.pin("a.loop");
    a_out = g.source("a.out");
    b_in = g.pin("b.in");
    b_out = g.source("b.out");
    g.ic(r1.q, a_in, 100, 80);
    g.arc(a_in, a_out, TDB_EDGE_TYPE_CELL, 100, 80);
    g.arc(a_loop, a_out, TDB_EDGE_TYPE_CELL, 100, 80);
    g.ic(a_out, b_in, 100, 80);
    g.arc(b_in, b_out, TDB_EDGE_TYPE_CELL, 100, 80);
    g.ic(b_out, r2.d, 100, 80);
    sta_set_current_netlist(&tdb);
  }
  void TearDown() override { host_test::reset_process(); }

  int loop_warnings() const {
    int n = 0;
    for (const auto& m : capture.messages()) n += m.text.find("Combinational loop") != std::string::npos;
    return n;
  }

  STA_TEST_GRAPH g{1};
  TDB_NETLIST& tdb = g.tdb;
  host_test::MESSAGE_CAPTURE capture;
  TDB_NODE *clk, *a_in, *a_loop, *a_out, *b_in, *b_out;
  STA_TEST_REG r1, r2;
};

TEST_F(StaLoops, AFullUpdateBreaksTheLoopAndWarnsOnce) {
  g.ic(b_out, a_loop, 100, 80);
  sta_full_update_timing(false);
  sta_full_update_timing(false);
  ASSERT_EQ(loop_warnings(), 1);
  EXPECT_EQ(capture.messages().front().text,
            "Warning (STA): Combinational loop through 4 atoms: a.loop, a.out, b.in, b.out; timing is broken at "
            "b.out -> a.loop");
  // The path through the loop once: 1000 - (50 + 100 + 100 + 100 + 100 + 100 + 30).
  EXPECT_EQ(setup(r2.keeper), 420);
  EXPECT_TRUE(sta_incr_check_slack());
}

TEST_F(StaLoops, AnIncrementalUpdateFindsALoopItCloses) {
  // c is on its own branch at b.in's level; the first new edge leaves its
  // end at its start's level, the second closes the loop c -> b.in -> b.out -> c.
  TDB_NODE* c = g.pin("c");
  g.ic(clk, g.source("x"), 0, 0);
  sta_full_update_timing(false);
  EXPECT_EQ(loop_warnings(), 0);
  g.ic(c, b_in, 10, 8);
  g.ic(b_out, c, 10, 8);
  g.ic(b_out, a_loop, 100, 80);
  sta_increm_update_timing();
  // Both loops share b: one component, one warning.
  ASSERT_EQ(loop_warnings(), 1);
  EXPECT_EQ(capture.messages().front().text,
            "Warning (STA): Combinational loop through 5 atoms: a.loop, a.out, b.in, b.out, c; timing is broken at "
            "c -> b.in, b.out -> a.loop");
  EXPECT_TRUE(sta_incr_check_slack());
  EXPECT_EQ(setup(r2.keeper), 420);
}

}  // namespace
