// After routing without the change manager the timing interface keeps the
// in-routing slot manager and the routing record, and its commit diffs the
// routing with the netlist.
#include <gtest/gtest.h>

#include "fitcc/fitcc_env.h"
#include "lchip/lchip_vimo_manager.h"
#include "redb/cdb_re_routing_incremental_db.h"
#include "vcm/vcm_util.h"
#include "../apply/vesk_apply_doubles.h"
#include "host_test/host_test.h"
#include "modify/vesk_ctree.h"
#include "vesk_vcm_fixture.h"

namespace {
TEST(RoutingRecord, MadeOnlyAfterRoutingWithoutTheChangeManager) {
  const struct {
    const char* name;
    int strategy;
    bool use_vcm, routed, enhanced, manager, record;
  } cases[] = {
      {"post-route, direct", 32, false, true, true, true, true},
      {"post-route, direct, plain port mapping", 32, false, true, false, true, false},
      {"post-route, change manager", 32, true, true, true, false, false},
      {"post-route, direct, unrouted", 32, false, false, true, false, false},
      {"before routing", 2, false, true, true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VESK_VCM_FIXTURE_OPTIONS options;
    options.strategy = c.strategy;
    options.use_vcm = c.use_vcm;
    options.routed = c.routed;
    options.before_context = [&] { cfg_set_value("vesk_use_enhanced_u2b2_incr_mode", c.enhanced ? "on" : "off"); };
    VESK_VCM_FIXTURE f(options);
    EXPECT_EQ(f.api->m_vimo_manager != nullptr, c.manager);
    EXPECT_EQ(f.api->m_incr_routing_db != nullptr, c.record);
  }
}

TEST(RoutingRecord, TheCommitRoutesADirectEditAndTimingFollows) {
  VESK_VCM_FIXTURE_OPTIONS options;
  options.use_vcm = false;
  VESK_VCM_FIXTURE f(options);
  CDB_ATOM_ITERM* load = VESK_VCM_FIXTURE::data(f.loads[0], 0);
  CDB_ATOM_OTERM* new_source = VESK_VCM_FIXTURE::out_of(f.a);
  f.amu->change_iterms_source({load}, new_source);
  f.api->commit_changes();
  // The load is routed from its new driver, and the record was handed over and emptied.
  EXPECT_EQ(VCM_UTIL::get_route_source(load), new_source);
  ASSERT_FALSE(f.design->fitcc_env().u2b2_calls().empty());
  EXPECT_EQ(f.design->fitcc_env().u2b2_calls().back().kind, FITCC_U2B2_CALL::INCREMENTAL);
  EXPECT_TRUE(f.api->m_incr_routing_db->get_changed_sinks().empty());
  EXPECT_TRUE(sta_incr_check_slack());
}
}  // namespace

namespace {

// A direct edit the routing cannot follow: r1's clock moved onto `in`,
// whose net has no clock line into r1's LAB (r2 keeps clk's there).
void move_r1_clock_to_in(VESK_VCM_FIXTURE& f) {
  f.amu->change_iterms_source({VESK_VCM_FIXTURE::in_of(f.r1, DB_CLOCK)}, VESK_VCM_FIXTURE::out_of(f.in));
}

VESK_VCM_FIXTURE_OPTIONS direct() {
  VESK_VCM_FIXTURE_OPTIONS options;
  options.use_vcm = false;
  return options;
}

TEST(RoutingRecord, AnUnroutableDirectEditFailsTheCommitAndItsUndoIsRoutedAgain) {
  VESK_VCM_FIXTURE f(direct());
  CDB_ATOM_ITERM* clock = VESK_VCM_FIXTURE::in_of(f.r1, DB_CLOCK);
  VESK_CTREE* tree = f.amu->ctree();
  VESK_CTREE_MARKER* marker = tree->get_marker();
  host_test::MESSAGE_CAPTURE capture;
  move_r1_clock_to_in(f);
  EXPECT_FALSE(f.api->commit_changes());
  EXPECT_TRUE(capture.contains("Routing update failed: the clock of atom 'r1'")) << ::testing::PrintToString(capture.texts());
  EXPECT_EQ(f.sink_index(clock), -1);
  tree->goto_marker(marker);
  tree->free_marker(marker);
  EXPECT_TRUE(f.api->commit_changes());
  EXPECT_GE(f.sink_index(clock), 0);
  EXPECT_EQ(VCM_UTIL::get_route_source(clock), f.clk);
}

// The engine never keeps such a change, whatever its accept rule says.
TEST(RoutingRecord, TheEngineRejectsAChangeTheRoutingCannotFollow) {
  VESK_VCM_FIXTURE f(direct());
  VESK_APPLY engine;
  TEST_GENERATOR g;
  g.m_tie = true;  // a tie would be accepted
  g.always([&] {
    move_r1_clock_to_in(f);
    return true;
  });
  EXPECT_FALSE(try_pass(engine, g, VESK_VCM_FIXTURE::out_of(f.c), VESK_VCM_FIXTURE::in_of(f.r1, DB_DATA_IN)));
  EXPECT_EQ(g.m_tried.size(), 1u);
  EXPECT_EQ(g.m_committed, 0);
  CDB_ATOM_ITERM* clock = VESK_VCM_FIXTURE::in_of(f.r1, DB_CLOCK);
  EXPECT_EQ(clock->get_source(), f.clk);
  EXPECT_GE(f.sink_index(clock), 0);
}

}  // namespace
