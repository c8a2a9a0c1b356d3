// Construction and teardown of the timing interface by stage, and the change
// batch with its commit.
#include <gtest/gtest.h>

#include "cfg/cfg.h"
#include "design/host_design.h"
#include "timing/vesk_tdb_api.h"
#include "fitcc/fitcc_env.h"
#include "h/vesk_design.h"
#include "h/vesk_strategy.h"
#include "host_test/host_test.h"
#include "sta/sta.h"
#include "sta/sta_analysis.h"
#include "u2b2/u2b2_test_hooks.h"
#include "vesk_timing_fixture.h"

namespace {
// Each test gets a fresh VESK_TIMING_FIXTURE. The helpers read the design's FITCC environment,
// whether STA analysis is timing all corners, and the log of u2b2 calls. The tests count entries
// in that log to see whether a commit happened and what it sent.
class TDB_API_TEST : public ::testing::Test {
 protected:
  VESK_TIMING_FIXTURE f;
  FITCC_ENV& env() { return f.design->fitcc_env(); }
  bool all_corners() { return STA_ANALYSIS::of(f.tdb).all_corners(); }
  const std::vector<FITCC_U2B2_CALL>& u2b2() { return env().u2b2_calls(); }
};

// The post-cluster API turns taint off and keeps the edge-delay callback disabled while it exists.
// vesk_delete_design destroys it, so the check after teardown shows the callback enabled again.
TEST_F(TDB_API_TEST, PreRouteStageSwitchesTheEdgeDelayCallbackOffForItsLife) {
  auto api = f.make_api(VESK_POST_CLUSTER);
  EXPECT_FALSE(api->m_use_tdc_taint);
  EXPECT_FALSE(f.tdb->edge_delay_callback_enabled());
  EXPECT_FALSE(all_corners());
  vesk_delete_design();
  EXPECT_TRUE(f.tdb->edge_delay_callback_enabled());
}

TEST_F(TDB_API_TEST, PostRouteStageTimesAllCornersAtTheDefaultCorner) {
  // Corner 1 of the two standard models is made current so that the post-route constructor has to
  // switch back to corner 0. It logs that switch, and the message only shows at debug level 2.
  f.tdb->get_corner_manager().change_corner(tdb_standard_timing_models(2)[1]);
  env().set_tdc_tainting_enabled(true);
  host_test::MESSAGE_CAPTURE capture;
  cfg_set_value("msg_debug_level.VESK", "2");
  // Post-route construction sets the taint flag, times all corners, turns the environment's
  // tainting off and turns on errors for unsupported changes while the API lives. Teardown at 53
  // restores both environment settings.
  auto api = f.make_api(VESK_POST_ROUTE, true);
  EXPECT_TRUE(api->m_use_tdc_taint);
  EXPECT_TRUE(api->m_is_post_route);
  EXPECT_FALSE(api->m_delay_annotator);
  EXPECT_TRUE(api->m_fdi_timing_model);
  EXPECT_TRUE(all_corners());
  EXPECT_FALSE(env().get_tdc_tainting_enabled());
  EXPECT_TRUE(sta_ie_on_unsupported_changes());
  EXPECT_EQ(f.tdb->get_current_corner(), 0);
  EXPECT_TRUE(capture.contains("Changing post route default corner from 'Timing model fast_0c' -> "
                               "'Timing model slow_85c'"));
  // The capture is cleared so that the check at 58 sees only what the second construction logs.
  capture.clear();
  vesk_delete_design();
  EXPECT_TRUE(env().get_tdc_tainting_enabled());
  EXPECT_FALSE(sta_ie_on_unsupported_changes());
  // Already at the default corner: no message.
  f.make_api(VESK_POST_ROUTE);
  EXPECT_FALSE(capture.contains("Changing post route default corner"));
  // The debug level is reset so later tests do not start with debug messages enabled.
  cfg_set_value("msg_debug_level.VESK", "");
}

TEST_F(TDB_API_TEST, RacadWithoutTheSkewRequestLeavesTaintingAloneButRestoresIt) {
  env().set_tdc_tainting_enabled(true);
  {
    // The first option value here is not VESK_SKEW_BASED_RACAD. Tainting is left on and only one
    // corner is timed.
    const VESK_OPTIONS options{8, false};
    VESK_TDB_API api(&env(), f.design->netlist(), VESK_SKEW_BASED_RACAD, false, &options);
    EXPECT_TRUE(api.m_is_racad);
    EXPECT_TRUE(env().get_tdc_tainting_enabled());
    EXPECT_FALSE(all_corners());
    // The flag is changed inside the scope. The check at 72 then shows the destructor putting back
    // the value it saw at construction.
    env().set_tdc_tainting_enabled(false);
  }
  EXPECT_TRUE(env().get_tdc_tainting_enabled());
  {
    // With the skew request in the options, the API turns tainting off and times all corners.
    const VESK_OPTIONS options{VESK_SKEW_BASED_RACAD, false};
    VESK_TDB_API api(&env(), f.design->netlist(), VESK_SKEW_BASED_RACAD, false, &options);
    EXPECT_FALSE(env().get_tdc_tainting_enabled());
    EXPECT_TRUE(all_corners());
  }
}

TEST_F(TDB_API_TEST, TaintingKeyOverridesTheStageDefault) {
  // The cfg key wins over the stage either way: "on" for post-quench, "off" for post-route.
  cfg_set_value("vesk_use_tdc_taint", "on");
  EXPECT_TRUE(f.make_api(VESK_POST_QUENCH)->m_use_tdc_taint);
  cfg_set_value("vesk_use_tdc_taint", "off");
  EXPECT_FALSE(f.make_api(VESK_POST_ROUTE)->m_use_tdc_taint);
}

TEST_F(TDB_API_TEST, EmptyCommitCallsNothing) {
  auto api = f.make_api(VESK_POST_ROUTE);
  api->commit_changes();
  EXPECT_TRUE(u2b2().empty());
}

TEST_F(TDB_API_TEST, AtomCreatedAndDeletedInOneBatchLeavesNoTrace) {
  auto api = f.make_api(VESK_POST_ROUTE);
  // A new atom recorded as modified in the same batch cancels out. assert_committed already passes
  // before the commit, and the commit makes no u2b2 call.
  api->record_new_atom(f.lut1);
  api->record_modified_atom(f.lut1);
  api->assert_committed();
  api->commit_changes();
  EXPECT_TRUE(u2b2().empty());
}

TEST_F(TDB_API_TEST, ModifiedThenNewKeepsBothUntilRecordedNewAgain) {
  auto api = f.make_api(VESK_POST_ROUTE);
  // The order modified-then-new keeps ra2 in the modified set. The output term of ra1 adds no id
  // to modified_ids.
  api->record_modified_atom(f.ra2);
  api->record_new_atom(f.ra2);
  api->record_modified_oterm(f.ra1->get_output_term_by_type(DB_REG_OUT));
  api->commit_changes();
  ASSERT_EQ(u2b2().size(), 1u);
  EXPECT_EQ(u2b2()[0].kind, FITCC_U2B2_CALL::INCREMENTAL);
  EXPECT_EQ(u2b2()[0].modified_ids, std::set<unsigned>{f.ra2->get_id()});
  api->assert_committed();

  api->record_modified_atom(f.ra2);
  api->record_new_atom(f.ra2);
  // A second record_new_atom removes ra2 from the modified set. The batch still produces a u2b2
  // call, but with an empty id set.
  api->record_new_atom(f.ra2);
  api->commit_changes();
  ASSERT_EQ(u2b2().size(), 2u);
  EXPECT_TRUE(u2b2()[1].modified_ids.empty());
}

TEST_F(TDB_API_TEST, SkewCommitModeUsesThePostFitUpdate) {
  auto api = f.make_api(VESK_POST_ROUTE);
  // In skew commit mode the batch goes out as a POSTFIT call instead of INCREMENTAL.
  api->set_skew_commit_mode(true);
  api->record_new_atom(f.rb3);
  api->commit_changes();
  ASSERT_EQ(u2b2().size(), 1u);
  EXPECT_EQ(u2b2()[0].kind, FITCC_U2B2_CALL::POSTFIT);
}

TEST_F(TDB_API_TEST, TeardownCommitsTheBatch) {
  // The API is not held; recording through it and then deleting the design shows that teardown
  // commits the pending batch.
  f.make_api(VESK_POST_ROUTE)->record_modified_atom(f.rb3);
  vesk_delete_design();
  ASSERT_EQ(u2b2().size(), 1u);
  EXPECT_EQ(u2b2()[0].modified_ids, std::set<unsigned>{f.rb3->get_id()});
}

TEST_F(TDB_API_TEST, BatchInternalErrors) {
  auto api = f.make_api(VESK_POST_ROUTE);
  host_test::THROWING_INTERNAL_ERRORS throwing;
  // This runs a call and returns the failed check's expression text, or "none" if no internal
  // error is raised.
  auto expression_of = [](auto&& call) {
    try {
      call();
    } catch (const host_test::INTERNAL_ERROR& e) {
      return e.expression;
    }
    return std::string("none");
  };
  EXPECT_EQ(expression_of([&] { api->record_new_atom(nullptr); }), "node != nullptr && !node->is_clkbuf()");
  EXPECT_EQ(expression_of([&] { api->record_modified_oterm(nullptr); }), "oterm != nullptr");
  api->set_vcm_pending_changes(true);
  EXPECT_EQ(expression_of([&] { api->commit_changes(); }), "!m_has_vcm_pending_changes");
  // The flag is cleared so that the teardown commit does not fail the same check.
  api->set_vcm_pending_changes(false);
}

TEST_F(TDB_API_TEST, FullUpdateCommitKeepsTheChangedFlopRecord) {
  // With this key on, the commit takes the full-update path. The test checks that the changed-flop
  // record survives that path.
  cfg_set_value("vesk_disable_incr_timing_for_taint", "on");
  auto api = f.make_api(VESK_POST_ROUTE);
  api->track_changed_flops(true, true);
  api->reset_changed_flops();
  // Changing the delay of lut2's fanin edge and updating timing gives rb2, which lut2 feeds, a
  // timing change that the tracker records.
  VESK_TIMING_FIXTURE::set_delay(*f.node_of(f.lut2->get_single_oterm())->fanin_edges().begin(), 800, 640);
  sta_increm_update_timing();
  api->record_modified_atom(f.lut2);
  api->commit_changes();
  ASSERT_NE(api->get_changed_flops(false), nullptr);
  EXPECT_EQ(api->get_changed_flops(false)->count(f.rb2->get_id()), 1u);
  api->track_changed_flops(false, false);
}
}  // namespace

namespace {
TEST_F(TDB_API_TEST, FailedPortMappingIsReportedAndTheBatchStillCommitted) {
  host_test::MESSAGE_CAPTURE capture;
  cfg_set_value("msg_debug_level.VESK", "2");
  auto api = f.make_api(VESK_POST_ROUTE);
  // Forced failure makes the port-mapping update fail. The warning counts the one new atom and the
  // one modified atom.
  host_test::u2b2_force_failure(true);
  api->record_modified_atom(f.rb3);
  api->record_new_atom(f.new_lut());
  api->commit_changes();
  host_test::u2b2_force_failure(false);
  EXPECT_TRUE(capture.contains("Port-mapping update failed for 1 new and 1 modified atoms"));
  // Even after the failure the batch counts as committed, so the next commit adds no call.
  api->assert_committed();
  // Nothing is left to commit.
  const size_t calls = u2b2().size();
  api->commit_changes();
  EXPECT_EQ(u2b2().size(), calls);
  cfg_set_value("msg_debug_level.VESK", "");
}
}  // namespace
