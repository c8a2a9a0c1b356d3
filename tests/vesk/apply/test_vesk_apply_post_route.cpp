// The post-route try protocol: a checkpoint and baselines at begin_change,
// then implement, re-time, compare and restore; the status texts; the two
// scoped guards.
#include <gtest/gtest.h>

#include <climits>

#include "apply/vesk_apply.h"
#include "apply/vesk_apply_post_route.h"
#include "cfg/cfg.h"
#include "host_test/vcm_hooks.h"
#include "modify/vesk_vcm_status.h"
#include "pti/pti_delay_model.h"
#include "util/vesk_message.h"
#include "vesk_test_support.h"
#include "vesk_vcm_fixture.h"

namespace {

// A try whose edit reroutes the sink under one budget: a wide one keeps the
// route, a high lower bound sends it on a detour.
class REROUTE_TRY : public VESK_APPLY_POST_ROUTE_SOLN {
 public:
  const char* name() const override { return "Test Reroute"; }
  VESK_SOLN_KIND kind() const override { return VESK_SOLN_KIND::INCR_ROUTE; }
  bool implement() override { return false; }
  bool run(ORVIK::DELAY_BUDGET budget, bool* setup = nullptr, bool* hold = nullptr, CDB_ATOM_OTERM* driver = nullptr,
           int tampered_hold_baseline = 0) {
    // begin_change runs before the reroute because it takes the checkpoint and the baselines from
    // the unchanged design. It also stops with an internal error if VCM edits are already pending,
    // as the pending-edits test shows.
    begin_change(driver, false);
    // A nonzero value overwrites the hold baseline that begin_change recorded. The hold comparison
    // then starts from a value the re-timed design cannot reach. Zero keeps the recorded baseline.
    if (tampered_hold_baseline) m_start_hold_slack = tampered_hold_baseline;
    VESK_AMU::Get()->reroute_iterm(m_iterm, 0, nullptr);
    VCM_IMPLEMENT_ARGS request;
    // Only the sink gets a budget, so the budget alone decides whether the new route keeps the old
    // delay or takes a detour.
    request.budgets[m_iterm] = {budget};
    // implement_and_check implements the request, re-times, and compares against the baselines.
    // When a comparison fails or implement fails, it restores the checkpoint and returns false.
    return implement_and_check(driver, &request, setup, hold);
  }
};

class PostRouteProtocol : public ::testing::Test {
 protected:
  // Debug level 2 makes the status lines reach the capture. refresh_wns_map gives the engine a
  // current map before any try runs.
  PostRouteProtocol() {
    cfg_set_value("msg_debug_level.VESK", "2");
    engine.refresh_wns_map();
    soln.m_engine = &engine;
    soln.m_iterm = sink;
    soln.m_oterm = sink->get_source();
  }
  int hop() const { return pti_family_delays(f.design->device()->get_family()).ic_per_hop; }
  // The lower bound sits two hops above the routed delay, so no route can be shorter than it. For
  // example, a routed lower bound of 300 ps with 50 ps per hop gives 400 ps.
  ORVIK::DELAY_BUDGET detour() const { return {routed().lower + 2 * hop(), 1000000}; }
  ORVIK::DELAY_BUDGET wide() const { return {0, 1000000}; }
  // Asks VCM for the present delays of the sink's connection; the last entry is the one the sink
  // currently sees.
  ORVIK::DELAY_BUDGET routed() const {
    VCM_BUDGET_TABLE now;
    EXPECT_TRUE(f.amu->m_vcm->get_current_delays_for_connection(sink, now));
    return now[sink].back();
  }
  static int cost() { return vesk_get_wns_cost(sta_get_wns_map()); }

  // The critical path a -> c -> r1 is 1171 ps long.
  VESK_VCM_FIXTURE f{{.clock_period = 1100}};
  VESK_APPLY engine;
  // a -> c is the design's critical connection.
  CDB_ATOM_ITERM* sink = VESK_VCM_FIXTURE::data(f.c, 0);
  REROUTE_TRY soln;
  // The capture is built with the fixture, so it holds every message logged during a test.
  host_test::MESSAGE_CAPTURE capture;
};

TEST_F(PostRouteProtocol, ConstructionLeavesEverythingUnset) {
  EXPECT_EQ(soln.m_start_wns_cost, static_cast<int>(0x80000001));
  EXPECT_EQ(soln.m_start_hold_slack, static_cast<int>(0x80000001));
  EXPECT_FALSE(soln.m_saved_disconnect_flag);
  EXPECT_EQ(soln.m_checkpoint, 0);
}

// A wide budget keeps the route, so the cost is unchanged and the try passes. A checkpoint count
// of 1 shows the batch was committed.
TEST_F(PostRouteProtocol, AnEqualCostPassesAndKeepsTheChange) {
  const int before = cost();
  EXPECT_TRUE(soln.run(wide()));
  EXPECT_EQ(cost(), before);
  EXPECT_EQ(soln.m_start_wns_cost, before);
  EXPECT_EQ(soln.m_start_hold_slack, 0);
  EXPECT_EQ(f.amu->get_vcm_checkpoint(), 1u);  // the batch went in
  EXPECT_FALSE(capture.contains("Test Reroute : Setup Slack Degraded"));
}

// The detour raises the delay on the critical connection and lowers the cost, so the try fails and
// the state comes back. The setup line names the starting cost. No hold line appears because the
// hold test is skipped once setup has failed.
TEST_F(PostRouteProtocol, ALowerCostIsRestoredWithoutAHoldLine) {
  const VESK_VCM_FIXTURE::STATE before = f.state();
  const int start = cost();
  EXPECT_FALSE(soln.run(detour()));
  f.expect_state(before);
  bool setup_line = false;
  for (const std::string& text : capture.texts()) {
    setup_line = setup_line || text.rfind(vesk_format("Test Reroute : Setup Slack Degraded %d --> ", start), 0) == 0;
    EXPECT_EQ(text.find("Hold Slack Degraded"), std::string::npos);
  }
  EXPECT_TRUE(setup_line);
}

// With a setup out-flag the degradation is reported through the flag and the change is kept: run
// returns true and the cost stays lower.
TEST_F(PostRouteProtocol, TheSetupOutFlagKeepsTheChange) {
  const int start = cost();
  bool setup = false, hold = true;
  EXPECT_TRUE(soln.run(detour(), &setup, &hold));
  EXPECT_TRUE(setup);
  EXPECT_FALSE(hold);  // cleared, and the hold test is skipped
  EXPECT_LT(cost(), start);
}

// The forced status fails one implement only. Status 4 prints the text at index 4 of the status
// table below. The second run passes, which shows the failure left no pending edits and no stale
// checkpoint.
TEST_F(PostRouteProtocol, AForcedImplementStatusRestoresAndSaysSo) {
  const VESK_VCM_FIXTURE::STATE before = f.state();
  host_test::vcm_force_next_implement_status(VCM_STATUS_NO_ROUTE);
  EXPECT_FALSE(soln.run(wide()));
  f.expect_state(before);
  EXPECT_FALSE(f.api->has_vcm_pending_changes());
  EXPECT_TRUE(capture.contains("Test Reroute : VCM Implement Failed\n"));
  EXPECT_TRUE(capture.contains("Test Reroute : VCM status 4 (no-route)"));
  // The next try starts cleanly.
  EXPECT_TRUE(soln.run(wide()));
}

// The hold baseline INT_MAX is above anything the driver's hold value can reach, so the line reads
// "INT_MAX --> 0". With a hold out-flag the same result keeps the change and sets the flag.
TEST_F(PostRouteProtocol, AWorseHoldValueIsRestoredWithItsLine) {
  const VESK_VCM_FIXTURE::STATE before = f.state();
  // Around a driver the hold value is at most 0; a baseline above it fails.
  EXPECT_FALSE(soln.run(wide(), nullptr, nullptr, soln.m_oterm, INT_MAX));
  f.expect_state(before);
  EXPECT_TRUE(capture.contains(vesk_format("Test Reroute : Hold Slack Degraded %d --> 0\n", INT_MAX)));
  bool hold = false;
  EXPECT_TRUE(soln.run(wide(), nullptr, &hold, soln.m_oterm, INT_MAX));
  EXPECT_TRUE(hold);
}

// Path 0 passes, path 1 fails setup and restores, and path 2 fails implement. On all three the
// disconnect mode and flop tracking come back to their earlier values.
TEST_F(PostRouteProtocol, TheDisconnectFlagAndTrackingComeBackOnEveryPath) {
  for (const bool tracking : {false, true}) {
    for (int path = 0; path < 3; ++path) {
      f.api->track_changed_flops(tracking, tracking);
      f.amu->m_vcm_disconnect_mode = true;
      if (path == 2) host_test::vcm_force_next_implement_status(VCM_STATUS_ALE_ILLEGAL);
      soln.run(path == 1 ? detour() : wide());
      EXPECT_TRUE(f.amu->m_vcm_disconnect_mode) << path;
      EXPECT_EQ(f.api->m_track_changed_flops, tracking) << path;
      EXPECT_TRUE(soln.m_saved_disconnect_flag) << path;
      // Clearing the checkpoints lets the next begin_change start from a design with no
      // checkpoint.
      f.amu->clear_vcm_checkpoints();
    }
  }
  f.api->track_changed_flops(false, false);
}

TEST_F(PostRouteProtocol, PendingEditsAtBeginChangeAreAnInternalError) {
  f.amu->reroute_iterm(sink, 0, nullptr);
  host_test::THROWING_INTERNAL_ERRORS throwing;
  try {
    soln.begin_change(nullptr, false);
    FAIL() << "no internal error";
  } catch (const host_test::INTERNAL_ERROR& e) {
    EXPECT_TRUE(has(e.what(), "!m_tdb_api->has_vcm_pending_changes()")) << e.what();
  }
  // Drops the pending reroute so the fixture ends with no VCM edits.
  f.amu->return_to_vcm_checkpoint(0);
}

TEST(VcmStatusText, EveryStatusHasItsText) {
  const char* expected[] = {
      "rowclock overuse or Vimo-register clock overuse or outside of clock region",
      "ALM legality failure",
      "LAB legality failure (likely due to control signal legality)",
      "the Incremental Router does not support this type of route",
      "no-route",
      "non-global Vimo-register clock not supported",
      "global source was not routed on the clock network",
      "failure to place Vimo-register on existing routing",
      "incremental timing don't touch on an affected node",
      "incremental timing don't touch on affected routing",
      "only connection changes are supported for periphery nodes",
      "incomplete placement",
      "success!",
  };
  // Statuses 0 through 12 index the table directly, and 12 is success. Values above 12 and below 0
  // both give "unknown status".
  for (int status = 0; status <= 12; ++status) EXPECT_STREQ(vesk_vcm_status_text(status), expected[status]);
  EXPECT_STREQ(vesk_vcm_status_text(13), "unknown status");
  EXPECT_STREQ(vesk_vcm_status_text(-1), "unknown status");
}

TEST(ScopedGuards, TrackingAndTheDisconnectFlagArePutBack) {
  VESK_VCM_FIXTURE f;
  for (const bool on : {false, true}) {
    f.api->track_changed_flops(on, on);
    {
      // Inside the scope tracking is on whatever it was before; leaving the scope puts the earlier
      // value back.
      VESK_FLOP_TRACKING_SCOPE tracking(f.api);
      EXPECT_TRUE(f.api->m_track_changed_flops);
    }
    EXPECT_EQ(f.api->m_track_changed_flops, on);
    f.amu->m_vcm_disconnect_mode = on;
    {
      // The scope sets the given flag value and saved() reports the value it found. The destructor
      // writes the saved value back.
      VESK_DISCONNECT_FLAG_SCOPE flag(!on);
      EXPECT_EQ(flag.saved(), on);
      EXPECT_EQ(f.amu->m_vcm_disconnect_mode, !on);
    }
    EXPECT_EQ(f.amu->m_vcm_disconnect_mode, on);
  }
  f.api->track_changed_flops(false, false);
}

}  // namespace
