// The in-routing retimer's queue on routed designs with computed slacks:
// order, membership, refresh and merge, pop, the domain cache, and the
// parallel build against a serial one.
#include <tbb/task_arena.h>

#include <algorithm>
#include <iterator>

#include "irtm/vesk_irtm_queue.h"
#include "tdb/tdb_edge.h"
#include "tdb/tdb_node.h"
#include "vesk_irtm_fixture.h"

namespace {

// r0 (1,1) feeds the far LUT l (4,3) with r3 (1,4); l feeds r1 (5,2); r0
// also feeds r2 (6,5). r1 and r2 end at r4 and r5; r6's output only reaches
// a pad, which with two clocks is not timed.
struct QUEUE_DESIGN : IRTM_FIXTURE {
  QUEUE_DESIGN() {
    b.place_pad(b.clock("clk2", 700)->get_my_node(), 0, 5, 3);
    a = input("a");
    r0 = reg("r0", a, 1, 1, 1);
    r3 = reg("r3", a, 1, 4, 1);
    l = lut("l", {r0, r3}, 0x6, 4, 3, 0);
    r1 = reg("r1", l, 5, 2, 1);
    r2 = reg("r2", r0, 6, 5, 1);
    r4 = reg("r4", r1, 5, 2, 2);
    r5 = reg("r5", r2, 6, 5, 2);
    r6 = reg("r6", l, 6, 1, 1);
    output("o4", r4);
    output("o5", r5);
    output("o6", r6);
    start();
  }
  std::vector<unsigned> queued_ids() {
    std::vector<unsigned> ids;
    for (const IRTM_OBJ* obj : engine().queue().list()) ids.push_back(obj->get_atom()->get_id());
    return ids;
  }
  CDB_ATOM_NODE *a, *r0, *r1, *r2, *r3, *r4, *r5, *r6, *l;
};

TEST(IrtmQueue, OrderIsWorstSlackThenAtomId) {
  QUEUE_DESIGN f;
  f.build_queue();
  const IRTM_FF_QUEUE::LIST& list = f.engine().queue().list();
  ASSERT_GE(list.size(), 2u);
  std::vector<const IRTM_OBJ*> seen;
  for (const IRTM_OBJ* obj : list) {
    EXPECT_LT(obj->worst_slack(), 0);
    if (!seen.empty()) {
      EXPECT_FALSE(CMP_IRTM_FF_LT()(obj, seen.back())) << obj->get_atom()->get_name();
    }
    EXPECT_EQ(std::count(seen.begin(), seen.end(), obj), 0);
    seen.push_back(obj);
  }
  // r6's output is not timed: its slack on that side has no value.
  EXPECT_EQ(f.ff(f.r6)->get_q_slack(), IRTM_NO_TIMING);
  EXPECT_LT(f.ff(f.r6)->m_data_slack, 0);
  EXPECT_EQ(std::count(seen.begin(), seen.end(), f.ff(f.r6)), 0);
}

// A table over the order: slack first, a missing slack last, then atom ids.
TEST(IrtmQueue, CompareOrdersBySlackThenId) {
  QUEUE_DESIGN f;
  IRTM_FF lo(f.r0), hi(f.r1), tie_a(f.r2), tie_b(f.r3), unset(f.r4);
  lo.m_q_slack = -50;
  hi.m_q_slack = -10;
  tie_a.m_q_slack = tie_b.m_q_slack = -30;
  struct CASE {
    const IRTM_OBJ* a;
    const IRTM_OBJ* b;
    bool before;
  } cases[] = {
      {&lo, &hi, true}, {&hi, &lo, false}, {&hi, &unset, true}, {&unset, &hi, false},
      {&tie_a, &tie_b, f.r2->get_id() < f.r3->get_id()}, {&tie_b, &tie_a, f.r3->get_id() < f.r2->get_id()},
      {&lo, &lo, false},
  };
  for (const CASE& c : cases) EXPECT_EQ(CMP_IRTM_FF_LT()(c.a, c.b), c.before);
}

TEST(IrtmQueue, TheParallelBuildGivesTheSerialQueue) {
  QUEUE_DESIGN f;
  f.build_queue();
  const std::vector<unsigned> parallel = f.queued_ids();
  tbb::task_arena serial(1);
  serial.execute([&] { f.build_queue(); });
  EXPECT_EQ(f.queued_ids(), parallel);
  EXPECT_FALSE(parallel.empty());
}

// The cache is filled in the first build and answers later ones; without it
// every register asks the timing interface.
TEST(IrtmQueue, TheDomainCacheAnswersForKnownRegisters) {
  QUEUE_DESIGN f;
  f.build_queue();
  f.build_queue();
  EXPECT_EQ(f.engine().queue().domain_queries(), 0u);

  cfg_set_value("vesk_irtm_cache_domain", "off");
  f.make_engine();
  f.build_queue();
  EXPECT_EQ(f.engine().queue().domain_queries(), 7u);  // the registers
}

// A committed move merges the changed register back at its new place; after
// an undone one the order stays.
TEST(IrtmQueue, RefreshMergesAfterACommitAndKeepsTheOrderOtherwise) {
  QUEUE_DESIGN f;
  f.build_queue();
  const std::vector<unsigned> before = f.queued_ids();
  ASSERT_GE(before.size(), 2u);
  IRTM_OBJ* last = f.engine().queue().list().back();
  CDB_ATOM_NODE* moved = last->get_atom();
  // Its data input gets slower than every path of the design.
  TDB_NETLIST* tdb = f.api->m_tdb_netlist;
  TDB_EDGE* edge = tdb->get_ic_edge_to_iterm(IRTM_FIXTURE::data(moved));
  for (int corner = 0; corner < tdb->get_num_corners(); ++corner) edge->set_4_delays({2000, 1600, 2000, 1600}, corner);
  sta_increm_update_timing();

  f.engine().queue().refresh({moved}, false);
  EXPECT_EQ(f.queued_ids(), before);
  EXPECT_LT(last->worst_slack(), f.engine().queue().front()->worst_slack());

  f.engine().queue().refresh({moved}, true);
  const IRTM_FF_QUEUE::LIST& list = f.engine().queue().list();
  EXPECT_TRUE(std::is_sorted(list.begin(), list.end(), CMP_IRTM_FF_LT()));
  EXPECT_EQ(f.queued_ids().front(), moved->get_id());
  EXPECT_EQ(f.queued_ids().size(), before.size());
}

TEST(IrtmQueue, PopSkipsDeletedObjects) {
  QUEUE_DESIGN f;
  f.build_queue();
  const std::vector<unsigned> ids = f.queued_ids();
  ASSERT_GE(ids.size(), 2u);
  ASSERT_TRUE(f.engine().forget_ff(ids[0]));
  IRTM_OBJ* popped = f.engine().queue().pop();
  ASSERT_NE(popped, nullptr);
  EXPECT_EQ(popped->get_atom()->get_id(), ids[1]);
  EXPECT_EQ(f.engine().queue().size(), ids.size() - 2);
}

}  // namespace
