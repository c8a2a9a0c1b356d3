// One greedy or global skew try on the routed family-28 pipeline, each
// result from the situation that gives it, and the repair of a hold
// violation that a later clock leaves on a short path into the register.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cfg/cfg.h"
#include "core/vesk_flow.h"
#include "lchip/lchip_vimo_manager.h"
#include "retime/vesk_rtm_flop.h"
#include "skew/vesk_skew_core.h"
#include "skew/vesk_skew_state.h"
#include "sta/sta.h"
#include "tdb/tdb_netlist.h"
#include "util/vesk_message.h"
#include "vesk_test_support.h"
#include "vesk_skew_fixture.h"

namespace {

// With the critical range off, R2's failing input is tried although the
// design's worst path runs from R4 to R6: R2's later clock (R3, beside it,
// moves along) leaves the WNS cost where it was and takes the margin of
// R2's output into R7, so the try is not kept.
TEST(SkewTryResult, AWorstPathElsewhereIsNoImprovement) {
  SKEW_FIXTURE f;
  SKEW_LOG log;
  f.add_critical_output_side();
  f.output("out7", f.reg("r7", f.lut("g1", {f.r2}, 0x2, 1, 1, 3), 2, 0, 1));
  cfg_set_value("vesk_skew_crit_range", "0");
  f.start(true);
  VESK_FLOW flow(VESK_POST_ROUTE_GREEDY_SKEW);
  VESK_SKEW_CORE* step = SKEW_FIXTURE::first_step(flow);
  ASSERT_NE(step, nullptr);
  const VESK_ROUTED_STATE before = f.state();
  SKEW_FIXTURE::open_run(*step);
  std::vector<std::string> said;
  EXPECT_EQ(skew_try_register(*step, f.r2, &said), SKEW_TRY_NO_IMPROVEMENT);
  step->end_run();
  EXPECT_TRUE(skew_said_line(said, skew_failed(f.r2, " : Did not improve timing (1:0)"))) << testing::PrintToString(said);
  EXPECT_EQ(SKEW_FIXTURE::setting(f.r2), 0);
  f.expect_state(before);
}

// Global skew with earlier clocks allowed and one ideal line per LAB: R4,
// whose output side is the critical one, takes the line with an earlier
// clock; R2 of the same LAB then finds no line for a later one.
TEST(SkewTryResult, GlobalModeFindsNoLabLine) {
  SKEW_FIXTURE f;
  SKEW_LOG log;
  f.add_critical_output_side();
  cfg_set_value("flow_call_global_skew_opt", "on");
  cfg_set_value("vesk_idea_skew_positive_only", "off");
  cfg_set_value("vesk_lab_idea_clk_limit", "1");
  cfg_set_value("vesk_skew_crit_range", "0");
  f.start(true);
  VESK_FLOW flow(VESK_POST_ROUTE_GLOBAL_SKEW);
  VESK_SKEW_CORE* step = SKEW_FIXTURE::first_step(flow);
  ASSERT_NE(step, nullptr);
  SKEW_FIXTURE::open_run(*step);
  std::vector<std::string> said;
  EXPECT_EQ(skew_try_register(*step, f.r4, &said), SKEW_TRY_KEPT) << testing::PrintToString(said);
  EXPECT_EQ(skew_try_register(*step, f.r2, &said), SKEW_TRY_LAB_CLOCK_LIMIT) << testing::PrintToString(said);
  EXPECT_TRUE(skew_said_line(said, skew_failed(f.r2, ": Reached LAB Clock Limitation"))) << testing::PrintToString(said);
  step->end_run();
}


// A DIM_FF register whose half-sector region has no spare row clock: no
// row clock of the next setting can take its clock, so the trial change
// fails and nothing of it stays.
TEST(SkewTryResult, DimFfWithoutSpareRowClockFailsItsTrial) {
  SKEW_FIXTURE f;
  SKEW_LOG log;
  f.add_dim_ff(4);
  f.start(true);
  const LCHIP_VIMO_MANAGER& vimo = *f.amu->m_vcm->get_vimo_legality();
  ASSERT_EQ(vimo.get_unused_rowclocks(vimo.get_routed_rowclock(f.dim->get_input_term_by_type(DB_CLOCK)).first),
            std::vector<int>{});
  VESK_FLOW flow(VESK_POST_ROUTE_GREEDY_SKEW);
  VESK_SKEW_CORE* step = SKEW_FIXTURE::first_step(flow, 1);
  ASSERT_NE(step, nullptr);
  ASSERT_EQ(VESK_DESIGN::Get()->get_node_kind(f.dim), DIM_FF);
  const VESK_ROUTED_STATE before = f.state();
  SKEW_FIXTURE::open_run(*step);
  std::vector<std::string> said;
  EXPECT_EQ(skew_try_register(*step, f.dim, &said), SKEW_TRY_REFUSED) << testing::PrintToString(said);
  step->end_run();
  EXPECT_TRUE(skew_said_line(said, skew_failed(f.dim, " : Did not improve timing (0:0)"))) << testing::PrintToString(said);
  f.expect_state(before);
}

// Outside the change manager a try writes the measured delays of its
// setting, and only settings 1 to 3 are measured: R2 on setting 3 of a
// four-value device is at the ceiling there, and its try changes nothing.
TEST(SkewTryResult, DirectModeStopsAtTheLastMeasuredSetting) {
  SKEW_FIXTURE f({DEV_DEVICE_TRAIT_4SKEW});
  SKEW_LOG log;
  SKEW_FIXTURE::set_setting(f.r2, 4);
  f.start(false);
  VESK_FLOW flow(VESK_POST_ROUTE_GREEDY_SKEW);
  VESK_SKEW_CORE* step = SKEW_FIXTURE::first_step(flow);
  ASSERT_NE(step, nullptr);
  SKEW_FIXTURE::open_run(*step);
  ASSERT_EQ(SKEW_FIXTURE::setting(f.r2), 3);
  const TDB_EDGE* edge = f.api->get_iterm_clock_edge(f.r2->get_input_term_by_type(DB_CLOCK));
  ASSERT_NE(edge, nullptr);
  std::vector<VESK_EDGE_DELAY> before, after;
  f.api->get_corner_edge_delays(edge, before, false);
  std::vector<std::string> said;
  EXPECT_EQ(skew_try_register(*step, f.r2, &said), SKEW_TRY_REVERSED_OR_CEILING) << testing::PrintToString(said);
  f.api->get_corner_edge_delays(edge, after, false);
  step->end_run();
  EXPECT_TRUE(skew_said_line(said, skew_failed(f.r2, ": Reached Ceiling"))) << testing::PrintToString(said);
  EXPECT_EQ(SKEW_FIXTURE::setting(f.r2), 3);
  ASSERT_EQ(after.size(), before.size());
  for (size_t c = 0; c < before.size(); ++c) {
    EXPECT_EQ(after[c].max_rise, before[c].max_rise);
    EXPECT_EQ(after[c].min_fall, before[c].min_fall);
  }
}

struct HOLD_CASE {
  const char* name;
  bool four;          // trait 58
  int lab_datum;      // datum 72 of R4 and R5 in R2's LAB: R2 joins their setting from 0
  const char* limit;  // vesk_hold_fix_limit
  VESK_SKEW_TRY_RESULT result;
};

// R2's input is the critical one (input margin 0), so its try may repair
// hold. R0 in R2's LAB drives R2's enable over a short route (hold slack
// about 98 ps at the slow corner); joining its LAB's setting, R2's later
// clock (250 ps on a four-value device, 350 ps on a three-value one) leaves
// a violation of about -150 or -250 ps there. One within
// `vesk_hold_fix_limit` is repaired by rerouting that connection slower and
// the try is kept; one beyond the limit fails the try, which gives
// everything back.
TEST(SkewHoldRepair, WithinTheLimitRepairedBeyondRefused) {
  for (const HOLD_CASE& c : {HOLD_CASE{"-150 ps, limit -200: repaired", true, 5, "-200", SKEW_TRY_KEPT},
                             HOLD_CASE{"-250 ps, limit -200: refused", false, 4, "-200", SKEW_TRY_SHORT_HOLD},
                             HOLD_CASE{"-150 ps, limit -100: refused", true, 5, "-100", SKEW_TRY_SHORT_HOLD}}) {
    SCOPED_TRACE(c.name);
    SKEW_FIXTURE f(c.four ? std::vector<DEV_DEVICE_TRAIT_ENUM>{DEV_DEVICE_TRAIT_4SKEW}
                          : std::vector<DEV_DEVICE_TRAIT_ENUM>{});
    SKEW_LOG log;
    f.add_lab_neighbours();
    f.add_short_enable(6, 5, 4);
    SKEW_FIXTURE::set_setting(f.r4, c.lab_datum);
    SKEW_FIXTURE::set_setting(f.r5, c.lab_datum);
    cfg_set_value("vesk_hold_fix_limit", c.limit);
    f.start(true);
    VESK_FLOW flow(VESK_POST_ROUTE_GREEDY_SKEW);
    VESK_SKEW_CORE* step = SKEW_FIXTURE::first_step(flow);
    ASSERT_NE(step, nullptr);
    const VESK_ROUTED_STATE before = f.state();
    const int hold_before = f.enable_hold();
    ASSERT_GE(hold_before, 0);
    TDB_NODE* enable = f.api->get_iterm_node(f.r2->get_input_term_by_type(DB_ENA));
    const VESK_EDGE_DELAY route_before = (*enable->begin_fanin())->get_4_delays();
    SKEW_FIXTURE::open_run(*step);
    std::vector<std::string> said;
    EXPECT_EQ(skew_try_register(*step, f.r2, &said), c.result) << testing::PrintToString(said);
    step->end_run();
    if (c.result == SKEW_TRY_KEPT) {
      EXPECT_EQ(SKEW_FIXTURE::setting(f.r2), SKEW_FIXTURE::setting(f.r4));
      EXPECT_GE(f.enable_hold(), 0);
      enable = f.api->get_iterm_node(f.r2->get_input_term_by_type(DB_ENA));
      EXPECT_GT((*enable->begin_fanin())->get_4_delays().min_rise, route_before.min_rise);
    } else {
      EXPECT_TRUE(skew_said_line(said, skew_failed(f.r2, " : Did not improve timing (0:0)"))) << testing::PrintToString(said);
      EXPECT_EQ(SKEW_FIXTURE::setting(f.r2), 0);
      f.expect_state(before);
    }
  }
}
}  // namespace
