// The strategy table and the flow run, over stand-in algorithms of every kind.
#include <gtest/gtest.h>

#include "cfg/cfg.h"
#include "core/vesk_flow.h"
#include "h/vesk_design.h"
#include "host_test/ffv_log.h"
#include "host_test/host_test.h"
#include "vesk_stage_fixture.h"

namespace {

using vesk_test::list_shape;
using vesk_test::run_log;

// Deletes the stage design before the base fixture tears down the rest.
class VeskFlowTest : public vesk_test::STAGE_FIXTURE {
 protected:
  void TearDown() override {
    vesk_delete_design();
    STAGE_FIXTURE::TearDown();
  }
  // A design context for `strategy` on a fresh design.
  void start(int strategy, int family, int clocks, bool do_post_apl_ble_opts = false) {
    load_design(family, clocks);
    make_current();
    VESK_OPTIONS options;
    options.do_post_apl_ble_opts = do_post_apl_ble_opts;
    vesk_create_design(static_cast<VESK_STRATEGY_TYPE>(strategy), options);
  }
  vesk_test::SCOPED_FAKE_ALGORITHMS m_fakes;
};

TEST_F(VeskFlowTest, ListsFollowTheStrategyFamilyAndDomains) {
  // E.g. strategy 16 on family 28 with two clocks and two copies gives 1 + 2 domains × 2 copies ×
  // 2 entries = 9 entries: first retime at 1, last retime at 7, last domain entry at 8. Indices
  // are -1 when no per-domain entries exist.
  struct CASE {
    int strategy;
    int family;
    int clocks;
    int copies;
    const char* settings;  // one key=value or empty
    bool post_apl_opts;
    const char* list;
    int first_retime, last_retime, last_domain;
  } cases[] = {
      {16, 28, 2, 2, "", false, "SD* R0 D0 R0 D0 R1 D1 R1 D1", 1, 7, 8},
      {16, 50, 0, 2, "", false, "SD*", -1, -1, -1},
      {1, 50, 1, 1, "", true, "SD* RP* QD* R0 D0 D* SR* CH*", 3, 3, 4},
      {1, 50, 2, 1, "", false, "SD* RP* QD* R0 D0 R1 D1 D*", 3, 5, 6},
      {1, 50, 1, 1, "vesk_run_early_interleave=off", true, "SD* R* D*", -1, -1, -1},
      {2, 28, 2, 2, "", false, "SD* D* HP*", -1, -1, -1},
      {4, 50, 1, 2, "", false, "SD* D* HP*", -1, -1, -1},
      {8, 48, 1, 2, "", false, "SD* D* HP*", -1, -1, -1},
      {3, 28, 1, 2, "", false, "SD* D* HP*", -1, -1, -1},
      {32, 28, 1, 2, "", false, "SD* GS0 GS0 IR* LR0 RS0 RI0 D* WR* GS0 GS0", -1, -1, -1},
      {32, 28, 2, 1, "vesk_two_round_skew_opt_flow=off", false,
       "SD* IR* LR0 RS0 RI0 LR1 RS1 RI1 D* WR* GS0 GS1", -1, -1, -1},
      {32, 48, 1, 2, "", false, "SD* IR* LR0 RS0 RI0 D* WR*", -1, -1, -1},
      {32, 50, 1, 2, "", false, "SD*", -1, -1, -1},
      {32, 15, 1, 2, "", false, "SD*", -1, -1, -1},
      {64, 50, 1, 2, "", false, "WR*", -1, -1, -1},
      {128, 48, 2, 2, "", false, "LR0 RS0 LR1 RS1 D*", -1, -1, -1},
      {128, 15, 2, 2, "", false, "", -1, -1, -1},
      {256, 28, 1, 2, "", false, "GS0 GS0", -1, -1, -1},
      {256, 28, 1, 0, "", false, "", -1, -1, -1},
      {512, 28, 2, 1, "", false, "GL0 GL1", -1, -1, -1},
      {1024, 28, 1, 2, "", false, "SB0 SB0", -1, -1, -1},
      {256, 48, 1, 2, "", false, "SD* D* HP*", -1, -1, -1},
      {1024, 50, 1, 2, "", false, "SD* D* HP*", -1, -1, -1},
      {16, 28, 1, 2, "vesk_run_unit_script=show", false, "U*", -1, -1, -1},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(::testing::Message() << "strategy " << c.strategy << " family " << c.family
                                      << " " << c.settings);
    start(c.strategy, c.family, c.clocks, c.post_apl_opts);
    // Set after start but before VESK_FLOW is built, because the list reads it during
    // construction.
    cfg_set_value("vesk_domain_max_iter", std::to_string(c.copies));
    if (*c.settings) {
      ASSERT_TRUE(cfg_set_assignment(c.settings));
    }
    VESK_FLOW flow(static_cast<VESK_STRATEGY_TYPE>(c.strategy));
    EXPECT_EQ(list_shape(flow), c.list);
    EXPECT_EQ(flow.first_retime_index(), c.first_retime);
    EXPECT_EQ(flow.last_retime_index(), c.last_retime);
    EXPECT_EQ(flow.last_domain_index(), c.last_domain);
    EXPECT_EQ(flow.name(), vesk_flow_name(c.strategy));
    // Deleted per case so the next start creates a fresh stage design.
    vesk_delete_design();
  }
}

// Per-domain copies are built when their turn comes, not with the list, and
// their number (vesk_domain_max_iter) has a range.
TEST_F(VeskFlowTest, PerDomainCopiesAreBuiltWhenTheyRun) {
  start(16, 28, 2);
  int built = 0;
  // The RETIME maker is wrapped to count builds while still delegating to the fake.
  VESK_ALGORITHM_MAKER& maker = vesk_algorithm_makers()[static_cast<int>(VESK_ALGORITHM_KIND::RETIME)];
  maker = [&built, fake = maker](VESK_FLOW* flow, const TDC_INCR_WNS_DOMAIN& domain) {
    ++built;
    return fake(flow, domain);
  };
  cfg_set_value("vesk_domain_max_iter", "1000");
  VESK_FLOW flow(VESK_PRE_APL_BLE);
  // 1 + 2 domains × 1000 copies × 2 entries = 4001 entries, yet none of the retimes is built yet.
  EXPECT_EQ(flow.size(), 1 + 2 * 1000 * 2);
  EXPECT_EQ(built, 0);
  flow.run();
  // 2000 = 2 domains × 1000 copies, one retime built for each as it runs.
  EXPECT_EQ(built, 2000);
  for (const char* copies : {"1001", "-1", "1000000000"}) {
    host_test::MESSAGE_CAPTURE capture;
    cfg_set_value("vesk_domain_max_iter", copies);
    // Values outside 0..1000 fall back to 20 copies: 1 + 2 × 20 × 2 = 81 entries.
    EXPECT_EQ(VESK_FLOW(VESK_PRE_APL_BLE).size(), 1 + 2 * 20 * 2) << copies;
    EXPECT_TRUE(capture.contains(std::string("Warning (VESK): vesk_domain_max_iter=") + copies +
                                 " is outside 0..1000 and ignored; the default 20 is used"))
        << copies;
  }
}

TEST_F(VeskFlowTest, NameFollowsTheStrategyNotTheList) {
  start(256, 48, 1);
  EXPECT_EQ(VESK_FLOW(VESK_POST_ROUTE_GREEDY_SKEW).name(), "VESK::Post Route greedy skew-opt");
  // A value with no strategy name gives "Unknown".
  EXPECT_EQ(VESK_FLOW(static_cast<VESK_STRATEGY_TYPE>(3)).name(), "Unknown");
  EXPECT_EQ(VESK_FLOW(VESK_POST_CLUSTER).name(), "VESK::Post Cluster");
}

TEST_F(VeskFlowTest, WithoutMakersTheListsAreEmpty) {
  start(16, 28, 1);
  const auto saved = vesk_algorithm_makers();
  // Emptied only while the flow is built, then restored; the empty flow's run still returns true.
  vesk_algorithm_makers() = {};
  VESK_FLOW flow(VESK_PRE_APL_BLE);
  vesk_algorithm_makers() = saved;
  EXPECT_EQ(flow.size(), 0);
  EXPECT_TRUE(flow.run());
}

TEST_F(VeskFlowTest, MinimumSuccessRateFromText) {
  start(2, 50, 1);
  const struct {
    const char* text;
    float rate;
    bool reported;
  } cases[] = {{"", 0.3f, false},    {"0.5", 0.5f, false},  {"abc", 0.3f, true},
               {"1e99", 0.3f, true}, {"0.5x", 0.5f, false}, {" 0.25 ", 0.25f, false}};
  cfg_set_value("msg_debug_level.VESK", "2");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    host_test::MESSAGE_CAPTURE capture;
    cfg_set_value("vesk_rtm_min_success_rate", c.text);
    EXPECT_FLOAT_EQ(VESK_FLOW(VESK_POST_CLUSTER).min_success_rate(), c.rate);
    std::string line = "Invalid vesk_rtm_min_success_rate '";
    line += c.text;
    line += "'; using 0.3";
    EXPECT_EQ(capture.contains(line), c.reported);
  }
}

TEST_F(VeskFlowTest, DisableListSkipsByExactName) {
  start(16, 28, 1);
  cfg_set_value("vesk_domain_max_iter", "1");
  cfg_set_value("msg_debug_level.VESK", "2");
  // Names are matched whole after splitting on commas, and a space after a comma is tolerated;
  // each skip message gives the entry's index and domain pair.
  const struct {
    const char* list;
    std::vector<std::string> ran;
    std::vector<std::string> skip_lines;
  } cases[] = {
      {"vesk_retime,Flow Dispatch",
       {"vesk_sdup@-1"},
       {"Skipping VESK algorithm vesk_retime @ 1 dom={0,0} because of INI settings",
        "Skipping VESK algorithm Flow Dispatch @ 2 dom={0,0} because of INI settings"}},
      {"vesk_sdup, Flow Dispatch",
       {"vesk_retime@0", "Flow Dispatch@0"},
       {"Skipping VESK algorithm vesk_sdup @ 0 dom={-1,-1} because of INI settings"}},
      {"", {"vesk_sdup@-1", "vesk_retime@0", "Flow Dispatch@0"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.list);
    cfg_set_value("vesk_disable_algs_list", c.list);
    run_log().clear();
    host_test::clear_ffv_calls();
    host_test::MESSAGE_CAPTURE capture;
    VESK_FLOW flow(VESK_PRE_APL_BLE);
    EXPECT_TRUE(flow.run());
    EXPECT_EQ(run_log(), c.ran);
    for (const std::string& line : c.skip_lines) EXPECT_TRUE(capture.contains(line)) << line;
    // The index ends at 3, past the last entry, whether entries ran or were skipped.
    EXPECT_EQ(flow.current_index(), 3);
  }
}

TEST_F(VeskFlowTest, RetimeVerifierBracketsThePerDomainBlock) {
  start(16, 28, 2);
  cfg_set_value("vesk_domain_max_iter", "1");
  host_test::clear_ffv_calls();
  VESK_FLOW flow(VESK_PRE_APL_BLE);
  flow.run();
  const auto& calls = host_test::ffv_calls();
  // With two domains the verifier gets one begin carrying the kind, the stage name and the domain
  // count 2, then one end.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].call, "begin");
  EXPECT_EQ(calls[0].texts, (std::vector<std::string>{"retime", "VESK::Pre APL BLE"}));
  EXPECT_EQ(calls[0].numbers, std::vector<long>{2});
  EXPECT_EQ(calls[1].call, "end");
}

TEST_F(VeskFlowTest, DisabledWindowEndsLeaveTheVerifierOpenUntilTheRunEnds) {
  start(16, 28, 1);
  cfg_set_value("vesk_domain_max_iter", "1");
  // Disabling the last entry of the per-domain block still ends the verifier when the run ends;
  // disabling the first retime means begin is never called, so neither is end.
  cfg_set_value("vesk_disable_algs_list", "Flow Dispatch");
  host_test::clear_ffv_calls();
  VESK_FLOW flow(VESK_PRE_APL_BLE);
  flow.run();
  ASSERT_EQ(host_test::ffv_calls().size(), 2u);
  EXPECT_EQ(host_test::ffv_calls()[1].call, "end");

  cfg_set_value("vesk_disable_algs_list", "vesk_retime");
  host_test::clear_ffv_calls();
  VESK_FLOW skipped_start(VESK_PRE_APL_BLE);
  skipped_start.run();
  EXPECT_TRUE(host_test::ffv_calls().empty());
}

TEST_F(VeskFlowTest, NoOpRunsNothing) {
  start(16, 28, 1);
  cfg_set_value("vesk_no_op", "on");
  cfg_set_value("msg_debug_level.VESK", "2");
  host_test::MESSAGE_CAPTURE capture;
  VESK_FLOW flow(VESK_PRE_APL_BLE);
  EXPECT_TRUE(flow.run());
  EXPECT_TRUE(run_log().empty());
  // With no-op on, nothing runs and the index stays at 0.
  EXPECT_EQ(flow.current_index(), 0);
  EXPECT_TRUE(capture.contains("Skipping VESK Optimizations"));
}

}  // namespace
