// The dispatcher's recipes: which trick lists run at which crit ranges and
// domains, and which stages come between them, by strategy, flow number and
// keys (a dispatcher that records instead of running); the family gate; the
// retiming step before an interleave recipe; the stages themselves.
#include <gtest/gtest.h>

#include <memory>

#include "apply/vesk_dispatch.h"
#include "core/vesk_flow.h"
#include "util/vesk_message.h"
#include "vesk_apply_fixture.h"
#include "vesk_test_support.h"

namespace {

// Each stage override appends one log line instead of doing work, so run() shows only which stages
// and lists the recipe picks and in what order.
struct RECORDING_DISPATCH : VESK_DISPATCH {
  using VESK_DISPATCH::VESK_DISPATCH;
  void run_tricks(std::string tricks, int crit_range, const TDC_INCR_WNS_DOMAIN* domain) override {
    log.push_back(vesk_format("tricks '%s' %d %s", tricks.c_str(), crit_range, domain ? "domain" : "all"));
  }
  void run_rdup_stage(int type) override { log.push_back(vesk_format("rdup %d", type)); }
  // The answer is true only when the case sets retimes and the crit range is at least 1. A "retime
  // 0" therefore always answers false, while a "retime 400" can turn on the lists that follow a
  // kept retiming.
  bool run_retime_stage(int crit_range) override {
    log.push_back(vesk_format("retime %d", crit_range));
    return retimes && crit_range >= 1;
  }
  // Logs the mode, so the table shows whether vesk_dispatch_check_legal reached the bracketing
  // checks.
  void check_legality(int mode) override { log.push_back(vesk_format("legal %d", mode)); }
  void run_pre_roll() override { log.push_back("pre_roll"); }
  void run_roll_tns(int crit_range, bool new_tns) override {
    log.push_back(vesk_format("roll_tns %d %d", crit_range, new_tns ? 1 : 0));
  }
  void run_dup_rewire() override { log.push_back("dup_rewire"); }

  std::vector<std::string> log;
  // Set from RECIPE_CASE::retimes before run().
  bool retimes = false;  // what a retime stage answers
};

// One recipe: the strategy, the cfg keys to set, whether the dispatcher covers one domain, the log
// run() must produce, and what the retime stage answers.
struct RECIPE_CASE {
  const char* name;
  int strategy;
  std::vector<std::pair<const char*, const char*>> keys;
  bool one_domain;  // the dispatcher of one domain, else of all
  std::vector<std::string> expected;
  bool retimes = false;
};

void PrintTo(const RECIPE_CASE& c, std::ostream* out) { *out << c.name; }

class Recipes : public ::testing::TestWithParam<RECIPE_CASE> {};

TEST_P(Recipes, RunTheirListsAndStagesInOrder) {
  const RECIPE_CASE& c = GetParam();
  VESK_APPLY_FIXTURE f(1000, c.strategy);
  for (const auto& [key, value] : c.keys) cfg_set_value(key, value);
  VESK_FLOW flow(static_cast<VESK_STRATEGY_TYPE>(c.strategy));
  // A one-domain dispatcher takes the first domain of the fixture's WNS map. Otherwise a default
  // domain makes the dispatcher cover all of them, and the log says "all".
  RECORDING_DISPATCH dispatch(&flow, c.one_domain ? f.wns().begin()->first : TDC_INCR_WNS_DOMAIN{});
  dispatch.retimes = c.retimes;
  // Fixed before each case because the in-routing register recipe changes this process-wide mode
  // and leaves it changed.
  vesk_global_racad_mode = 3;
  EXPECT_TRUE(dispatch.run());
  EXPECT_EQ(dispatch.log, c.expected);
}

// The post-quench recipe's stage after its first list when no key changes it.
const char* const POST_QUENCH_DEFAULT_TAIL = "retime 400";

// Post-quench recipes are bracketed by "legal" lines carrying vesk_dispatch_check_legal. The tns
// list runs at its crit range between copies of the main list. A cr3 key adds a "retime" at that
// value, and flows 2, 3 and 4 replace the key's list with their own. Interleave cases log
// "domain", and post-route cases run one list. Late retiming repeats the list after "retime 400"
// only when the stage answers true. The case with retiming off, and the legaliser strategy, log
// nothing.
INSTANTIATE_TEST_SUITE_P(
    Table, Recipes,
    ::testing::Values(
        RECIPE_CASE{"PostQuenchDefaultsRunNoList", 8, {}, false,
                    {"legal 0", "rdup 2", "retime 0", "tricks '' 0 all", POST_QUENCH_DEFAULT_TAIL, "legal 0"}},
        RECIPE_CASE{"PostQuenchKeys",
                    8,
                    {{"vesk_post_quench_tricks", "roll"},
                     {"vesk_dispatch_pre_roll", "1"},
                     {"vesk_post_quench_crit_range", "200"},
                     {"vesk_post_quench_tns_tricks", "roll"},
                     {"vesk_roll_crit_range", "300"},
                     {"vesk_post_quench_new_tns", "off"},
                     {"vesk_post_quench_dup_rewire", "on"},
                     {"vesk_dispatch_check_legal", "1"},
                     {"vesk_post_quench_retime_cr3", "50"}},
                    false,
                    {"legal 1", "pre_roll", "dup_rewire", "rdup 2", "retime 0", "tricks 'roll' 0 all", "retime 400",
                     "roll_tns 300 0", "tricks 'roll' 0 all", "tricks 'roll' 200 all", "tricks 'roll' 0 all",
                     "retime 50", "tricks 'roll' 0 all", "legal 1"}},
        RECIPE_CASE{"PostQuenchFlow2IgnoresTheKey",
                    8,
                    {{"vesk_run_flow", "2"}, {"vesk_post_quench_tricks", "roll"}},
                    false,
                    {"legal 0", "rdup 2", "retime 0", "tricks 'roll ; mdup -mi 30 ; bdup ; resyn -bob -ma 4' 0 all",
                     POST_QUENCH_DEFAULT_TAIL, "legal 0"}},
        RECIPE_CASE{"PostQuenchFlow3WithLateRetiming",
                    8,
                    {{"vesk_run_post_quench_flow", "3"},
                     {"vesk_run_late_retime", "on"},
                     {"vesk_dispatch_pre_roll", "1"}},
                    false,
                    {"legal 0", "pre_roll", "rdup 2", "retime 0",
                     "tricks 'roll ; mdup -mi 30 ; resyn -bob -ma 4' 0 all",
                     "retime 400", "tricks 'roll ; mdup -mi 30 ; resyn -bob -ma 4' 0 all", "legal 0"},
                    true},
        // The retime stage kept nothing: the lists after it do not run again.
        RECIPE_CASE{"PostQuenchLateRetimingThatRetimedNothing",
                    8,
                    {{"vesk_run_post_quench_flow", "3"}, {"vesk_run_late_retime", "on"}},
                    false,
                    {"legal 0", "rdup 2", "retime 0", "tricks 'mdup -mi 30 ; resyn -bob -ma 4' 0 all", "retime 400",
                     "legal 0"}},
        RECIPE_CASE{"PostQuenchLateRetimingWithoutRollRunsTheLastList",
                    8,
                    {{"vesk_run_late_retime", "on"},
                     {"vesk_post_quench_tricks", "roll"},
                     {"vesk_post_quench_retime_cr3", "50"}},
                    false,
                    {"legal 0", "rdup 2", "retime 0", "tricks 'roll' 0 all", "retime 400", "tricks 'roll' 0 all",
                     "legal 0"},
                    true},
        RECIPE_CASE{"PostQuenchFlow3WithoutPreRoll",
                    8,
                    {{"vesk_run_post_quench_flow", "3"}},
                    false,
                    {"legal 0", "rdup 2", "retime 0", "tricks 'mdup -mi 30 ; resyn -bob -ma 4' 0 all",
                     POST_QUENCH_DEFAULT_TAIL, "legal 0"}},
        RECIPE_CASE{"PostQuenchFlow4",
                    8,
                    {{"vesk_run_flow", "4"}},
                    false,
                    {"legal 0", "rdup 2", "retime 0", "tricks 'roll ; mdup -mi 30 ; resyn -bob -ma 4' 0 all",
                     POST_QUENCH_DEFAULT_TAIL, "tricks 'roll ; move -mi 30' 100 all",
                     "tricks 'roll ; mdup -mi 30 ; resyn -bob -ma 4' 0 all", "legal 0"}},
        RECIPE_CASE{"PostQuenchFlow33RollsTheCones",
                    8,
                    {{"vesk_run_flow", "33"}},
                    false,
                    {"legal 0", "rdup 2", "retime 0", "tricks 'roll ; mdup -mi 30 ; resyn -bob -ma 4' 0 all",
                     POST_QUENCH_DEFAULT_TAIL, "roll_tns 400 1", "tricks 'roll ; mdup -mi 30 ; resyn -bob -ma 4' 0 all",
                     "tricks 'roll ; move -mi 30' 100 all", "tricks 'roll ; mdup -mi 30 ; resyn -bob -ma 4' 0 all",
                     "legal 0"}},
        RECIPE_CASE{"PostQuenchOff", 8, {{"vesk_run_post_quench", "off"}}, false, {}},
        RECIPE_CASE{"PreAplInterleave",
                    16,
                    {{"vesk_interleave_tricks", "roll"}, {"vesk_interleave_crit_range", "150"},
                     {"vesk_interleave_tns_tricks", "roll -mi 5"}},
                    true,
                    {"tricks 'roll' 0 domain", "tricks 'roll -mi 5' 150 domain", "tricks 'roll' 0 domain"}},
        RECIPE_CASE{"PreAplInterleaveFlow2",
                    16,
                    {{"vesk_run_interleave_flow", "2"}},
                    true,
                    {"tricks 'resyn -bob -mi 100' 0 domain", "tricks 'resyn -mi 100' 200 domain",
                     "tricks 'resyn -bob -mi 100' 0 domain"}},
        RECIPE_CASE{"PostAplBleAllDomains",
                    1,
                    {{"vesk_apl_ble_tricks", "roll"}},
                    false,
                    {"tricks 'roll' 0 all", "rdup 1"}},
        RECIPE_CASE{"PostAplBleFlow1",
                    1,
                    {{"vesk_run_post_apl_flow", "1"}, {"vesk_run_apl_flow", "0"}},
                    false,
                    {"tricks 'resyn -bob -mi 100' 0 all", "rdup 1", "tricks 'resyn -mi 100' 200 all",
                     "tricks 'resyn -bob -mi 100' 0 all"}},
        RECIPE_CASE{"PostAplBleOneDomainInterleaves", 1, {{"vesk_interleave_tricks", "roll"}}, true,
                    {"tricks 'roll' 0 domain"}},
        RECIPE_CASE{"PostRouteVimoKey", 32, {{"vesk_post_route_vimo_tricks", "roll"}}, false, {"tricks 'roll' 0 all"}},
        RECIPE_CASE{"PostRouteVimoFlow1",
                    32,
                    {{"vesk_run_post_route_vimo_flow", "1"}},
                    false,
                    {"tricks 'bypass_remove; incr_route; pr_mdup; skew_opt; dsp_unpack' 0 all"}},
        RECIPE_CASE{"PostRouteEarlyDefault", 128, {}, false, {"tricks 'incr_route; pr_mdup' 0 all"}},
        RECIPE_CASE{"PostRouteEarlyKey", 128, {{"vesk_post_route_early_vimo_tricks", "roll"}}, false,
                    {"tricks 'roll' 0 all"}},
        RECIPE_CASE{"PostLegalizerRunsNothing", 4, {{"vesk_post_quench_tricks", "roll"}}, false, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The post-route recipe sets the global RACAD mode to 2 and does not restore it. The test puts 3
// back so later tests start from the usual mode.
TEST(RecipeState, TheInRoutingRegisterRecipeSetsTheRacadModeForGood) {
  VESK_APPLY_FIXTURE f(1000, 32);
  VESK_FLOW flow(VESK_POST_ROUTE);
  RECORDING_DISPATCH dispatch(&flow, TDC_INCR_WNS_DOMAIN{});
  vesk_global_racad_mode = 3;
  dispatch.run();
  EXPECT_EQ(vesk_global_racad_mode, 2);
  vesk_global_racad_mode = 3;
}

// With the placement-fixup flag, a post-cluster flow runs the post-route recipe. Its tns list runs
// at the post-route crit range of 120, between two copies of the default list.
TEST(RecipeState, APlacementFixupRunsThePostRouteRecipe) {
  VESK_APPLY_FIXTURE f(1000, 2);
  VESK_DESIGN::Get()->m_recompile_place_fixup = true;
  cfg_set_value("vesk_post_route_crit_range", "120");
  cfg_set_value("vesk_post_route_tns_tricks", "roll");
  VESK_FLOW flow(VESK_POST_CLUSTER);
  RECORDING_DISPATCH dispatch(&flow, TDC_INCR_WNS_DOMAIN{});
  dispatch.run();
  const std::vector<std::string> expected = {"rdup 2", "tricks 'mdup -mi 100 ; resyn -bob' 0 all", "retime -1",
                                             "tricks 'roll' 120 all", "tricks 'mdup -mi 100 ; resyn -bob' 0 all"};
  EXPECT_EQ(dispatch.log, expected);
}

// Each family gets a fresh process and a one-LUT, one-register design, and the post-quench key is
// set for every family. Only the four families named in dispatches produce any log.
TEST(RecipeState, OnlyFourFamiliesDispatch) {
  for (DEV_FAMILY_ENUM family : {DEV_FAMILY_GENERIC_8, DEV_FAMILY_BRENLOW20KT, DEV_FAMILY_MORROWDALE, DEV_FAMILY_VARNEL,
                                 DEV_FAMILY_SOLBRIGHT, DEV_FAMILY_GENERIC_61}) {
    host_test::reset_process();
    DESIGN_BUILDER b(family);
    CDB_ATOM_OTERM* clk = b.clock("clk", 1000);
    b.output("o", b.reg("r", b.lut("l", {b.input("i")}, 0x1), clk));
    b.make_current();
    vesk_create_design(VESK_POST_QUENCH, VESK_OPTIONS{});
    cfg_set_value("vesk_post_quench_tricks", "roll");
    {
      VESK_FLOW flow(VESK_POST_QUENCH);
      RECORDING_DISPATCH dispatch(&flow, TDC_INCR_WNS_DOMAIN{});
      dispatch.run();
      const bool dispatches = family == DEV_FAMILY_BRENLOW20KT || family == DEV_FAMILY_MORROWDALE ||
                              family == DEV_FAMILY_VARNEL || family == DEV_FAMILY_SOLBRIGHT;
      EXPECT_EQ(dispatch.log.empty(), !dispatches) << family;
    }
    // Deleting the design before the next family lets the next reset and build start empty.
    vesk_delete_design();
  }
}

// A pre-APL flow works on one domain, so a dispatcher built with the default domain trips the
// validity check at run().
TEST(RecipeState, APreAplDispatcherNeedsOneDomain) {
  VESK_APPLY_FIXTURE f(1000, 16);
  VESK_FLOW flow(VESK_PRE_APL_BLE);
  RECORDING_DISPATCH dispatch(&flow, TDC_INCR_WNS_DOMAIN{});
  host_test::THROWING_INTERNAL_ERRORS throwing;
  try {
    dispatch.run();
    ADD_FAILURE() << "no internal error";
  } catch (const host_test::INTERNAL_ERROR& e) {
    EXPECT_EQ(e.expression, "m_domain.is_valid()");
  }
}

TEST(RecipeState, LegalityCheckThreeStopsAtAnIllegalLab) {
  // An illegal LAB is dumped to a file, so the working directory is a temporary one.
  SCOPED_TEMP_WORKING_DIRECTORY cwd;  // an illegal LAB is dumped
  VESK_APPLY_FIXTURE f(1000, 8);
  VESK_FLOW flow(VESK_POST_QUENCH);
  VESK_DISPATCH dispatch(&flow, TDC_INCR_WNS_DOMAIN{});
  // Mode 3 on a legal design neither reports nor stops.
  dispatch.check_legality(3);  // legal: nothing happens
  // A LUT in a register fragment breaks its LAB.
  const int lab = f.lab_mgr()->lab_of_atom(f.l3);
  f.lab_mgr()->remove_atom_from_lab(f.l3);
  // Placing l3 in slot 2, 2 puts a LUT into a register fragment, which makes the LAB illegal.
  f.lab_mgr()->add_atom_to_lab(f.l3, lab, 2, 2);
  // Mode 1 reports the illegal LAB and carries on; mode 3 below stops with an internal error.
  dispatch.check_legality(1);  // reported only
  host_test::THROWING_INTERNAL_ERRORS throwing;
  try {
    dispatch.check_legality(3);
    ADD_FAILURE() << "no internal error";
  } catch (const host_test::INTERNAL_ERROR& e) {
    EXPECT_EQ(e.expression, "all_legal");
  }
  f.lab_mgr()->remove_atom_from_lab(f.l3);
  // Puts l3 back into slot 0, 0 so the LAB is legal again before the fixture is torn down.
  f.lab_mgr()->add_atom_to_lab(f.l3, lab, 0, 0);
}

// A retiming step of the flow: kind 0, a success rate, and what it saw of
// its crit and flop ranges when it ran.
struct FAKE_RETIME : VESK_ALGORITHM_BASE {
  FAKE_RETIME(VESK_FLOW* flow, const TDC_INCR_WNS_DOMAIN& domain) : VESK_ALGORITHM_BASE(flow, domain, "Retime") {}
  VESK_ALGORITHM_KIND kind() const override { return VESK_ALGORITHM_KIND::RETIME; }
  float success_rate() const override { return s_rate; }
  // Records both keys as they stand while the step runs, so a test can see what the caller set for
  // it.
  bool run() override {
    s_seen = vesk_format("%s %s", cfg_get_value("vesk_rtm_crit_range").c_str(),
                         cfg_get_value("vesk_retime_flop_range").c_str());
    return true;
  }
  // Instances are built by the maker inside the flow, so the rate in and the keys seen pass
  // through statics.
  static inline float s_rate = 0.0f;
  static inline std::string s_seen;
};

struct RETIME_MAKER {
  // Replaces the maker in slot 0 with one that builds FAKE_RETIME and keeps the old maker. The
  // destructor puts it back, so the fake never outlives the test.
  RETIME_MAKER() : m_saved(vesk_algorithm_makers()[0]) {
    vesk_algorithm_makers()[0] = vesk_make_algorithm<FAKE_RETIME>;
  }
  ~RETIME_MAKER() { vesk_algorithm_makers()[0] = m_saved; }
  VESK_ALGORITHM_MAKER m_saved;
};

// After a retiming step on its own domain that succeeded no more often than
// vesk_rtm_min_success_rate, an interleave dispatcher does nothing.
TEST(RecipeState, InterleaveFollowsItsRetimingStep) {
  // With a minimum success rate of 0.3, a step rate of 0.3 is not above it, so the interleave
  // recipe is skipped with its line. A rate of 0.5 lets the dispatcher run and report the unknown
  // trick. vesk_domain_max_iter 1 keeps each flow to one pass over its domain.
  RETIME_MAKER maker;
  for (float rate : {0.3f, 0.5f}) {
    VESK_APPLY_FIXTURE f(1000, 16);
    cfg_set_value("msg_debug_level.VESK", "1");
    cfg_set_value("vesk_domain_max_iter", "1");
    cfg_set_value("vesk_interleave_tricks", "nonsense");  // a dispatcher that goes on says so
    FAKE_RETIME::s_rate = rate;
    host_test::MESSAGE_CAPTURE capture;
    VESK_FLOW flow(VESK_PRE_APL_BLE);
    flow.run();
    EXPECT_EQ(capture.contains("Unknown trick 'nonsense'"), rate > 0.3f) << rate;
    EXPECT_EQ(capture.contains("Interleave recipe skipped: the retiming step before it kept 0.3 of its moves, "
                               "not above vesk_rtm_min_success_rate 0.3"),
              rate <= 0.3f)
        << rate;
  }
}

TEST(RecipeState, TheRetimeStageRunsThePassOfTheFlow) {
  VESK_APPLY_FIXTURE f(1000, 8);
  VESK_FLOW flow(VESK_POST_QUENCH);
  VESK_DISPATCH dispatch(&flow, TDC_INCR_WNS_DOMAIN{});
  // Before the fake maker is installed, the flows have no retiming pass, so the stage answers
  // false.
  EXPECT_FALSE(dispatch.run_retime_stage(400));  // no retiming pass in the flows
  RETIME_MAKER maker;
  FAKE_RETIME::s_rate = 0.5f;
  FAKE_RETIME::s_seen.clear();
  EXPECT_FALSE(dispatch.run_retime_stage(400));  // late retiming is off
  EXPECT_EQ(FAKE_RETIME::s_seen, "");
  cfg_set_value("vesk_run_late_retime", "on");
  cfg_set_value("vesk_rtm_crit_range", "7");
  // A crit range of 0 answers false even with late retiming on.
  EXPECT_FALSE(dispatch.run_retime_stage(0));
  EXPECT_TRUE(dispatch.run_retime_stage(400));
  // While running, the step saw the stage's crit range of 400 and a flop range of 2. Afterwards
  // the crit-range key is back at 7, so the stage restores what it changed.
  EXPECT_EQ(FAKE_RETIME::s_seen, "400 2");
  EXPECT_EQ(cfg_get_value("vesk_rtm_crit_range"), "7");
  FAKE_RETIME::s_rate = 0.0f;
  // The answer follows the step's success rate: with 0 the same call now answers false.
  EXPECT_FALSE(dispatch.run_retime_stage(400));
}

}  // namespace
