// The per-domain register manager: collection by domain (parallel equal to
// serial), queue sizing, record slots, expiry, incremental refreshes and the
// queue they keep, and the process-wide domain caches.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "cfg/cfg.h"
#include "sta/sta.h"
#include "tdb/tdb_edge.h"
#include "tdb/tdb_netlist.h"
#include "tdb/tdb_node.h"
#include "tdc/tdc_clock_util.h"
#include "vesk_retime_fixture.h"

namespace {

// Every record the manager's queue keeps, candidate or not, in order.
std::vector<VESK_RTM_FLOP*> kept_records(const VESK_RTM_FLOP_MGR& mgr) {
  std::vector<VESK_RTM_FLOP*> out;
  for (uint32_t node = mgr.queue().first(); node != VESK_RTM_FLOP_QUEUE::NONE; node = mgr.queue().next(node))
    out.push_back(mgr.queue().flop(node));
  return out;
}

// Two clocks: `n_a` registers in a chain on clk (domain of clk), `n_b` on clk2.
struct MGR_TEST : ::testing::Test {
  RETIME_FIXTURE f;
  CDB_ATOM_OTERM* clk2 = f.b.clock("clk2", 3000);
  std::vector<CDB_ATOM_NODE*> regs_a, regs_b;

  void build(int n_a, int n_b) {
    chain("a", f.clk, n_a, regs_a);
    chain("b", clk2, n_b, regs_b);
  }
  void chain(const char* prefix, CDB_ATOM_OTERM* clock, int n, std::vector<CDB_ATOM_NODE*>& out) {
    CDB_ATOM_NODE* d = f.b.input(RETIME_FIXTURE::numbered(prefix, -1));
    for (int i = 0; i < n; ++i) {
      d = f.b.reg(RETIME_FIXTURE::numbered(prefix, i), d, clock);
      out.push_back(d);
    }
    if (n > 0) f.b.output(RETIME_FIXTURE::numbered(prefix, n), d);
  }
  static TDC_INCR_WNS_DOMAIN domain_of(const CDB_ATOM_OTERM* clock) {
    for (const TDC_INCR_WNS_DOMAIN& domain : sta_get_wns_domains()) {
      TDC_CLOCK_RECORD record;
      if (tdc_get_clock_util()->get_clock(domain[2], record) && record.name == clock->get_my_node()->get_name())
        return domain;
    }
    ADD_FAILURE() << "no domain";
    return {};
  }
  std::unique_ptr<VESK_RTM_FLOP_MGR> manager(const TDC_INCR_WNS_DOMAIN& domain) {
    return std::make_unique<VESK_RTM_FLOP_MGR>(domain, 3, 0, false);
  }
  static std::vector<const CDB_ATOM_NODE*> atoms_of(const VESK_RTM_FLOP_MGR& mgr) {
    std::vector<const CDB_ATOM_NODE*> atoms;
    for (const VESK_RTM_FLOP* flop : mgr.flops())
      if (flop) atoms.push_back(flop->m_atom);
    return atoms;
  }
};

TEST_F(MGR_TEST, QueueSizeIsAShareOfTheRegistersWithinItsBounds) {
  build(1000, 100);
  f.start();
  RETIME_FIXTURE::retime_messages(1);
  host_test::MESSAGE_CAPTURE messages;
  auto a = manager(domain_of(f.clk));
  a->collect_flops(5, 0x7fffffff, 250);
  EXPECT_EQ(a->flops().size(), 1000u);
  EXPECT_EQ(a->queue_size(), 250u);  // 5 % is 50, below the minimum
  EXPECT_TRUE(messages.contains("Collected 1000 retime-able flops."));
  EXPECT_TRUE(messages.contains("Queue size set to 250."));
  auto b = manager(domain_of(clk2));
  b->collect_flops(5, 0x7fffffff, 250);
  EXPECT_EQ(b->queue_size(), 100u);  // all of them: fewer than the minimum
  auto capped = manager(domain_of(f.clk));
  capped->collect_flops(50, 80, 20);
  EXPECT_EQ(capped->queue_size(), 80u);
}

TEST_F(MGR_TEST, DomainFilterInParallelEqualsTheSerialOne) {
  build(30, 20);
  f.start();
  for (bool cache : {false, true}) {
    std::vector<std::vector<const CDB_ATOM_NODE*>> results;
    for (const char* threads : {"on", "off"}) {
      cfg_set_value("vesk_run_multi_thread", threads);
      VESK_RTM_FLOP_MGR::reset_wns_cache(cache);
      auto b = manager(domain_of(clk2));
      b->track_changed_flops(false);
      b->collect_flops(100, 0x7fffffff, 0);
      results.push_back(atoms_of(*b));
      b->end_tracking();
    }
    EXPECT_EQ(results[0], results[1]) << cache;
    EXPECT_EQ(results[0], std::vector<const CDB_ATOM_NODE*>(regs_b.begin(), regs_b.end())) << cache;
  }
  auto all = manager({});
  all->collect_flops(100, 0x7fffffff, 0);
  EXPECT_EQ(all->flops().size(), regs_a.size() + regs_b.size());
}

TEST_F(MGR_TEST, SlotsOfExpiredRecordsAreReused) {
  build(4, 0);
  f.start();
  auto a = manager(domain_of(f.clk));
  a->track_changed_flops(false);
  a->collect_flops(100, 0x7fffffff, 0);
  VESK_RTM_FLOP* second = a->flops()[1];
  a->on_register_removed(regs_a[1]);
  EXPECT_TRUE(second->m_is_expired);
  EXPECT_EQ(a->find_flop(regs_a[1]), nullptr);
  EXPECT_EQ(a->find_flop(regs_a[0]), a->flops()[0]);
  a->refresh_costs(f.wns(), 0, true, true, 0);  // a full build lists the free slot
  const std::vector<VESK_RTM_FLOP*> queue = a->queue().candidates();
  EXPECT_EQ(std::count(queue.begin(), queue.end(), second), 0);
  VESK_RTM_FLOP* again = a->create_flop(regs_a[1]);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(a->flops()[1], again);
  EXPECT_EQ(a->find_flop(regs_a[1]), again);
  EXPECT_EQ(a->flops().size(), 4u);
  // A register that is not retimable gets no record and changes nothing.
  EXPECT_EQ(a->create_flop(f.clk->get_my_node()), nullptr);
  EXPECT_EQ(a->flops().size(), 4u);

  // A free slot that holds a live record is a broken invariant.
  a->on_register_removed(regs_a[2]);
  a->refresh_costs(f.wns(), 0, true, true, 0);
  a->flops()[2]->m_is_expired = 0;
  host_test::THROWING_INTERNAL_ERRORS throwing;
  try {
    a->create_flop(regs_a[2]);
    ADD_FAILURE() << "no internal error";
  } catch (const host_test::INTERNAL_ERROR& e) {
    EXPECT_EQ(e.expression, "VESK_RTM_FLOP::IsExpired(flop_ptr)");
  }
}

TEST_F(MGR_TEST, AnExpiredRecordKeepsItsQueuePlaceUntilTheNextMerge) {
  build(4, 0);
  f.start();
  cfg_set_value("vesk_flop_free_threshold", "0");  // any displaced record starts a collection
  // Every record qualifies.
  auto a = std::make_unique<VESK_RTM_FLOP_MGR>(domain_of(f.clk), 3, -1, false);
  cfg_set_value("vesk_flop_free_threshold", "");
  a->track_changed_flops(false);
  a->collect_flops(100, 0x7fffffff, 0);
  a->on_register_removed(regs_a[3]);
  a->refresh_costs(f.wns(), 0, true, true, 0);
  ASSERT_NE(a->create_flop(regs_a[3]), nullptr);  // displaces the expired record: the next round collects
  const std::vector<VESK_RTM_FLOP*> before = a->queue().candidates();
  ASSERT_EQ(before.size(), 3u);
  VESK_RTM_FLOP* second = a->find_flop(regs_a[1]);
  a->on_register_removed(regs_a[1]);
  // Nothing changed: the queue and its places stay, and the expired record
  // the queue still holds is not freed by the collection.
  EXPECT_FALSE(a->refresh_costs(f.wns(), 0, false, false, 0));
  EXPECT_EQ(a->queue().candidates(), before);
  EXPECT_TRUE(second->m_is_expired);
  // The next merge drops it.
  EXPECT_TRUE(a->refresh_costs(f.wns(), 0, false, true, 0));
  EXPECT_EQ(a->queue().candidates(), (std::vector<VESK_RTM_FLOP*>{before[0], before[2]}));
  a->refresh_costs(f.wns(), 0, false, true, 0);
  a->end_tracking();
}

TEST_F(MGR_TEST, OnlyTheRegistersWhoseTimingChangedAreRefreshed) {
  build(5, 0);
  f.start();
  auto a = manager(domain_of(f.clk));
  a->track_changed_flops(false);
  a->collect_flops(100, 0x7fffffff, 0);
  VESK_WNS_MAP map = f.wns();
  ASSERT_TRUE(a->refresh_costs(map, 0, true, true, 0));
  std::vector<int> in_before, out_before;
  for (const VESK_RTM_FLOP* flop : a->flops()) {
    in_before.push_back(flop->m_in_margin);
    out_before.push_back(flop->m_out_margin);
  }
  // The net into the third register's data input gets faster.
  TDB_NODE* d = f.api->get_iterm_node(regs_a[2]->get_input_term_by_type(DB_DATA_IN));
  TDB_EDGE* net = *d->fanin_edges().begin();
  std::vector<VESK_EDGE_DELAY> delays(2, VESK_EDGE_DELAY{1, 1, 1, 1});
  f.api->set_edge_delays(net, delays, false, false);
  sta_increm_update_timing();
  map = f.wns();
  // Neither forced nor at the end of the queue: the changed register is
  // refreshed all the same.
  EXPECT_TRUE(a->refresh_costs(map, 0, false, false, 0));
  for (size_t i = 0; i < a->flops().size(); ++i) {
    const VESK_RTM_FLOP* flop = a->flops()[i];
    if (i == 2) {
      EXPECT_EQ(flop->m_in_margin, f.api->get_iterm_margin(flop->m_pins[VESK_RTM_PIN::DATA], map));
      EXPECT_NE(flop->m_in_margin, in_before[i]);
    } else {
      EXPECT_EQ(flop->m_in_margin, in_before[i]) << i;
    }
    EXPECT_EQ(flop->m_out_margin, out_before[i]) << i;  // also the second's, whose output got faster
    EXPECT_FALSE(flop->m_refresh_in || flop->m_refresh_out);
  }
  // Nothing changed since: the queue and its cursor stay.
  EXPECT_FALSE(a->refresh_costs(map, 0, false, false, 0));
  EXPECT_FALSE(a->queue().candidates().empty());
}

TEST_F(MGR_TEST, ManyRefreshedRecordsAreSortedAsTheStandardSortWouldAndAllKept) {
  build(600, 0);
  f.start();
  auto a = manager(domain_of(f.clk));
  a->track_changed_flops(false);
  a->collect_flops(100, 0x7fffffff, 0);
  a->refresh_costs(f.wns(), 0, true, true, 0);
  // Every data net slower by its own amount: every record changes.
  std::mt19937 random(3);
  for (CDB_ATOM_NODE* reg : regs_a) {
    TDB_EDGE* net = *f.api->get_iterm_node(reg->get_input_term_by_type(DB_DATA_IN))->fanin_edges().begin();
    std::vector<VESK_EDGE_DELAY> delays(2, net->get_4_delays());
    const int extra = static_cast<int>(random() % 400);
    for (VESK_EDGE_DELAY& delay : delays) delay.max_rise += extra, delay.max_fall += extra;
    f.api->set_edge_delays(net, delays, false, false);
  }
  sta_increm_update_timing();
  a->refresh_costs(f.wns(), 0, false, true, 0);
  std::vector<VESK_RTM_FLOP*> expected;
  for (VESK_RTM_FLOP* flop : a->flops())
    if (flop->imbalance() > 0) expected.push_back(flop);
  ASSERT_GE(expected.size(), 500u);
  std::sort(expected.begin(), expected.end(), VESK_RTM_FLOP_PTR_LT());
  EXPECT_EQ(a->queue().candidates(), expected);
  // None is lost from the kept list, not even those that order after all of
  // it, and it is in order.
  EXPECT_EQ(a->queue().size(), a->flops().size());
  std::vector<VESK_RTM_FLOP*> kept;
  for (VESK_RTM_FLOP* flop : kept_records(*a))
    if (flop->imbalance() > 0) kept.push_back(flop);
  EXPECT_EQ(kept, expected);
}

TEST_F(MGR_TEST, DomainIndicesSurviveAReset) {
  build(6, 4);
  f.start();
  VESK_RTM_FLOP_MGR::reset_wns_cache(true);
  auto b = manager(domain_of(clk2));
  b->track_changed_flops(false);
  b->end_tracking();
  // The process-wide list goes and is filled again by another manager; the
  // first one must not keep anything of the old list.
  VESK_RTM_FLOP_MGR::reset_wns_cache(true);
  auto a = manager(domain_of(f.clk));
  a->track_changed_flops(false);
  a->collect_flops(100, 0x7fffffff, 0);
  a->end_tracking();
  b->track_changed_flops(false);
  b->collect_flops(100, 0x7fffffff, 0);
  EXPECT_EQ(atoms_of(*b), std::vector<const CDB_ATOM_NODE*>(regs_b.begin(), regs_b.end()));
}

TEST_F(MGR_TEST, RegistersMadeBetweenTwoStepsAreFound) {
  build(3, 2);
  CDB_ATOM_NODE* spare = f.b.netlist().create_node(CDB_ATOM_IO_PAD, "spare");
  spare->create_input_term(DB_DATA_IN);
  f.start();
  VESK_RTM_FLOP_MGR::reset_wns_cache(true);
  auto a = manager(domain_of(f.clk));
  a->track_changed_flops(false);
  a->collect_flops(100, 0x7fffffff, 0);
  a->end_tracking();
  // Another pass copies a register between the two steps.
  CDB_ATOM_NODE* copy = VESK_AMU::Get()->duplicate_register(regs_a[0], "copy", false);
  VESK_CONNECTION data;
  data.oterm = regs_a[0]->get_output_term_by_type(DB_REG_OUT);
  data.iterm = copy->get_input_term_by_type(DB_DATA_IN);
  VESK_AMU::Get()->connect_iterm(data, false);
  VESK_CONNECTION load;
  load.oterm = copy->get_output_term_by_type(DB_REG_OUT);
  load.iterm = spare->get_input_term_by_type(DB_DATA_IN);
  VESK_AMU::Get()->connect_iterm(load, false);
  f.wns();  // commits
  a->track_changed_flops(false);
  a->collect_flops(100, 0x7fffffff, 0);
  EXPECT_NE(a->find_flop(copy), nullptr);
  EXPECT_EQ(a->flops().size(), regs_a.size() + 1);
}

}  // namespace
