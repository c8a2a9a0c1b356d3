// The register-packing decision on small DSP fixtures: the margin window,
// pipeline stage selection, the stage rejections, the fmax threshold table
// (with -1 meaning no threshold), single clock and common clock enable.
#include <gtest/gtest.h>

#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_atom_oterm.h"
#include "cdb/cdb_atom_parameters.h"
#include "cfg/cfg.h"
#include "cut/cut_block_util.h"
#include "host_test/host_test.h"
#include "regpack/vesk_regpack.h"
#include "regpack/vesk_regpack_reporter.h"
#include "tdc/tdc_clock_util.h"
#include "timing/vesk_tdb_api.h"
#include "vesk_regpack_fixture.h"

namespace {

struct RegpackDecideTest : REGPACK_DSP_FIXTURE {
  explicit RegpackDecideTest(DEV_FAMILY_ENUM family = DEV_FAMILY_VARNEL) : REGPACK_DSP_FIXTURE(family) {}
  // The first rejection accept_unpacking prints, "" when it prints none
  // before the fmax test.
  std::string rejection(int margin, bool forward) {
    host_test::MESSAGE_CAPTURE capture;
    host_test::THROWING_INTERNAL_ERRORS throwing;
    try {
      pass().accept_unpacking(dsp, margin, 1000, true, forward);
    } catch (const host_test::INTERNAL_ERROR&) {
    }
    for (const std::string& text : capture.texts())
      if (text.rfind("Rejected: ", 0) == 0 && text.find("Fmax") == std::string::npos &&
          text.find("tdb_node") == std::string::npos && text.find("clocks") == std::string::npos &&
          text.find("is too large") == std::string::npos)
        return text;
    return "";
  }
};

TEST_F(RegpackDecideTest, MarginWindowRejectsMinusOneAndTheThreshold) {
  set(CUT_BLOCK_PARAM::MAC_PIPELINE_CLOCK, 1);
  struct CASE {
    int margin;
    bool rejected;
  };
  for (const CASE c : {CASE{999, false}, CASE{1000, true}, CASE{0, false}, CASE{-1, true}}) {
    EXPECT_EQ(rejection(c.margin, true) == "Rejected: failed margin checks", c.rejected) << c.margin;
  }
  host_test::MESSAGE_CAPTURE capture;
  EXPECT_FALSE(pass().accept_unpacking(dsp, 10, 1000, false, true));
  EXPECT_TRUE(capture.contains("Rejected: not connected to LUTs"));
}

TEST_F(RegpackDecideTest, PipelineStageSelection) {
  struct CASE {
    int p1, p2;
    bool forward;
    std::pair<int, bool> want;
  };
  const CASE cases[] = {
      {1, 1, true, {2, true}}, {1, 1, false, {1, true}}, {1, 0, true, {1, true}},
      {0, 1, false, {2, true}}, {0, 0, true, {0, false}},
  };
  for (const CASE& c : cases) {
    set(CUT_BLOCK_PARAM::MAC_PIPELINE_CLOCK, c.p1);
    set(CUT_BLOCK_PARAM::MAC_SECOND_PIPELINE_CLOCK, c.p2);
    EXPECT_EQ(vesk_regpack_select_pipeline_stage(dsp, CUT_MAC_UNIFIED_UTIL(), c.forward), c.want)
        << c.p1 << c.p2 << c.forward;
  }
}

TEST_F(RegpackDecideTest, StageRejections) {
  // No pipeline stage at all.
  EXPECT_EQ(rejection(10, true), "Rejected: no pipeline stages");
  // Stage 2 with neither inputs nor stage 1 registered.
  set(CUT_BLOCK_PARAM::MAC_SECOND_PIPELINE_CLOCK, 1);
  set(CUT_BLOCK_PARAM::MAC_INPUT_CLOCK + DB_MAC_AX, 0);
  EXPECT_EQ(rejection(10, true), "Rejected: 0 and 1 stages are not registered");
  // Stage 2 with unregistered outputs.
  set(CUT_BLOCK_PARAM::MAC_INPUT_CLOCK + DB_MAC_AX, 1);
  set(CUT_BLOCK_PARAM::MAC_OUTPUT_CLOCK + DB_MAC_RESULTA, 0);
  EXPECT_EQ(rejection(10, true), "Rejected: stage 3 is not registered");
  // Stage 1 with unregistered inputs.
  set(CUT_BLOCK_PARAM::MAC_SECOND_PIPELINE_CLOCK, 0);
  set(CUT_BLOCK_PARAM::MAC_PIPELINE_CLOCK, 1);
  set(CUT_BLOCK_PARAM::MAC_OUTPUT_CLOCK + DB_MAC_RESULTA, 1);
  set(CUT_BLOCK_PARAM::MAC_INPUT_CLOCK + DB_MAC_AX, 0);
  EXPECT_EQ(rejection(10, false), "Rejected: stage 0 is not registered");
}

TEST_F(RegpackDecideTest, AccumulateAndLoadConstantPipelinesBothReported) {
  set(CUT_BLOCK_PARAM::MAC_PIPELINE_CLOCK, 1);
  set(CUT_BLOCK_PARAM::MAC_ACCUM_PIPELINE_CLOCK, 1);
  set(CUT_BLOCK_PARAM::MAC_LOAD_CONST_PIPELINE_CLOCK, 1);
  host_test::MESSAGE_CAPTURE capture;
  EXPECT_FALSE(pass().accept_unpacking(dsp, 10, 1000, true, true));
  EXPECT_TRUE(capture.contains("Rejected: accum pipeline 1 is used"));
  EXPECT_TRUE(capture.contains("Rejected: load const pipeline 1 is used"));
}

TEST_F(RegpackDecideTest, FmaxThresholdTable) {
  cfg_set_value("vesk_regpack_fmax_threshold_3_level", "-1");
  set(CUT_BLOCK_PARAM::MAC_BASIC_MODE, CUT_MAC_MODE_SUM_OF_TWO);
  VESK_REGPACK& regpack = pass();
  // Family 48: every mode uses the default row, 390 for two levels.
  EXPECT_EQ(regpack.fmax_threshold(dsp, 2), 390);
  // A configured -1 reads as 0 but stays "no threshold" for the fmax test.
  EXPECT_EQ(regpack.fmax_threshold(dsp, 3), 0);
  EXPECT_EQ(regpack.fmax_threshold_entry(dsp, 3), -1);
  host_test::THROWING_INTERNAL_ERRORS throwing;
  EXPECT_THROW(regpack.fmax_threshold(dsp, 5), host_test::INTERNAL_ERROR);
}

// The fmax test itself, on clock periods set by hand: an FMax equal to the
// 4->3 threshold is no rejection, the 3->2 threshold needs the other
// pipeline stage, a clock with slack adds it to the margin, and a clock at or
// below its minimum period passes without the margin rule.
TEST_F(RegpackDecideTest, FmaxTestByTable) {
  cfg_set_value("vesk_regpack_fmax_threshold_3_level", "500");  // 1e6 / 2000 ps exactly
  cfg_set_value("vesk_regpack_output_threshold", "5000");
  set(CUT_BLOCK_PARAM::MAC_PIPELINE_CLOCK, 1);
  // A LUT input that no clock reaches: it is fed by a constant LUT.
  CDB_ATOM_NODE* unclocked = f.b.lut("unclocked", {f.b.lut("constant", {}, 0x1)}, 0x2);
  f.b.reg("unclocked_q", unclocked, f.clk);
  pass();
  // A new pass for each row: its reporter then holds what that row recorded
  // alone, not a status an earlier row left.
  auto fresh = [this]() -> VESK_REGPACK& {
    regpack = std::make_unique<VESK_REGPACK>(nullptr, TDC_INCR_WNS_DOMAIN());
    return *regpack;
  };
  auto statuses = [this]() {
    const VESK_RP::REPORTER::STATUS* status = regpack->reporter().find_status(dsp);
    return status ? status->statuses : std::set<int>();
  };
  CDB_ATOM_ITERM* clock = dsp->get_input_term_by_type(DB_CLOCK, 0);
  const std::vector<int> clocks = tdc_get_clock_util()->get_clocks_of_node(f.api->get_iterm_node(clock));
  ASSERT_EQ(clocks.size(), 1u);
  const int id = clocks.front();
  const int margin = regpack->output_margin(dsp);
  ASSERT_GE(margin, 0);
  ASSERT_LT(margin, 5000);
  struct CASE {
    const char* name;
    int tmin, tc;
    bool second_stage;  // the stage not unpacked is in use
    bool accepted;
    std::string message;  // printed
    int status;           // recorded when refused
  };
  const CASE cases[] = {
      {"FMax at the 4->3 threshold", 2000, 2000, true, true, "4->3 unscaled fmax threshold for this dsp is 500", 0},
      {"FMax above it", 1999, 1999, true, false, "Rejected: Fmax is very high", REGPACK::STATUS_HIGH_FMAX},
      {"constraint below the 4->3 threshold", 1999, 2500, true, true, "3->2 unscaled fmax threshold for this dsp is 390",
       0},
      {"3->2 without the other stage", 2100, 2100, false, false,
       "Rejected: Fmax is high and we don't have enough pipelines", REGPACK::STATUS_HIGH_FMAX},
      {"constraint at or below Tmin", 3000, 2500, false, true, "Clock=" + std::to_string(id) + ", Tmin=3000", 0},
      {"margin plus slack at the threshold", 3000, 3000 + 5000 - margin, false, true, "", 0},
      {"margin plus slack above it", 3000, 3000 + 5000 - margin + 1, false, false,
       "Rejected: output margin 5001 is too large", REGPACK::STATUS_BETTER_ESTIMATED_TIMING},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    set(CUT_BLOCK_PARAM::MAC_SECOND_PIPELINE_CLOCK, c.second_stage);
    VESK_REGPACK& regpack = fresh();
    regpack.tmin_periods()[id] = c.tmin;
    regpack.constraint_periods()[id] = c.tc;
    host_test::MESSAGE_CAPTURE capture;
    EXPECT_EQ(regpack.check_fmax_and_margin(dsp, clock, 1, true), c.accepted);
    if (!c.message.empty()) { EXPECT_TRUE(capture.contains(c.message)) << ::testing::PrintToString(capture.texts()); }
    if (c.accepted) {
      for (const std::string& text : capture.texts()) EXPECT_EQ(text.find("Rejected"), std::string::npos) << text;
    }
    EXPECT_EQ(statuses(), c.accepted ? std::set<int>() : std::set<int>{c.status});
  }
  // A side already unpacked is judged at 70 % of the thresholds, truncated:
  // 670 x 0.7 falls just below 469.
  cfg_set_value("vesk_regpack_fmax_threshold_3_level", "670");
  VESK_REGPACK& regpack = fresh();
  regpack.tmin_periods()[id] = 3000;
  regpack.constraint_periods()[id] = 2500;
  regpack.set_accepted(true, false);
  {
    host_test::MESSAGE_CAPTURE capture;
    regpack.check_fmax_and_margin(dsp, clock, 1, true);
    EXPECT_TRUE(capture.contains("4->3 scaled fmax threshold for this dsp is 468"));
    EXPECT_TRUE(capture.contains("3->2 scaled fmax threshold for this dsp is 273"));
    capture.clear();
    regpack.check_fmax_and_margin(dsp, clock, 1, false);
    EXPECT_TRUE(capture.contains("4->3 unscaled fmax threshold for this dsp is 670"));
  }
  // A clock the period maps lack, and a terminal that no clock reaches.
  struct REFUSAL {
    CDB_ATOM_ITERM* terminal;
    std::string message;
    int status;
  };
  const REFUSAL refusals[] = {
      {clock, "Rejected: unexpected clock-id " + std::to_string(id), REGPACK::STATUS_OTHER},
      {unclocked->get_input_term_by_type(DB_DATAA), "Rejected: no clocks", REGPACK::STATUS_NO_CLOCKS},
  };
  for (const REFUSAL& r : refusals) {
    host_test::MESSAGE_CAPTURE capture;
    EXPECT_FALSE(fresh().check_fmax_and_margin(dsp, r.terminal, 1, true)) << r.message;
    EXPECT_TRUE(capture.contains(r.message)) << r.message;
    EXPECT_EQ(statuses(), std::set<int>{r.status}) << r.message;
  }
}

// Family 28 has a threshold row per MAC mode; the default thresholds key
// gives every mode the default row.
struct RegpackDecide28Test : RegpackDecideTest {
  RegpackDecide28Test() : RegpackDecideTest(DEV_FAMILY_MORROWDALE) {}
};

TEST_F(RegpackDecide28Test, FmaxThresholdsPerModeUnlessTheDefaultsAreAsked) {
  struct ROW {
    int mode;
    bool defaults;
    int level2, level3, level4;  // a table's -1 reads as 0
  };
  const ROW rows[] = {
      {CUT_MAC_MODE_SUM_OF_TWO, false, 356, 602, 720}, {CUT_MAC_MODE_TWO_PRODUCTS, false, 377, 616, 743},
      {CUT_MAC_MODE_SYSTOLIC, false, 360, 629, 720},   {CUT_MAC_MODE_PRODUCT, false, 470, 670, 0},
      {CUT_MAC_MODE_SUM_OF_TWO, true, 470, 670, 0},    {CUT_MAC_MODE_TWO_PRODUCTS, true, 470, 670, 0},
  };
  VESK_REGPACK& regpack = pass();
  for (const ROW& row : rows) {
    cfg_set_value("vesk_regpack_use_default_fmax_thresholds", row.defaults ? "on" : "off");
    regpack.init_fmax_thresholds();
    set(CUT_BLOCK_PARAM::MAC_BASIC_MODE, row.mode);
    EXPECT_EQ(regpack.fmax_threshold(dsp, 2), row.level2) << row.mode << " " << row.defaults;
    EXPECT_EQ(regpack.fmax_threshold(dsp, 3), row.level3) << row.mode << " " << row.defaults;
    EXPECT_EQ(regpack.fmax_threshold(dsp, 4), row.level4) << row.mode << " " << row.defaults;
  }
}

TEST_F(RegpackDecideTest, SingleClockCountsDistinctDrivers) {
  const CUT_MAC_UNIFIED_UTIL util;
  EXPECT_TRUE(vesk_regpack_has_single_clock(dsp, util));
  f.b.netlist().connect(f.clk, dsp->create_input_term(DB_CLOCK, 2));  // the same net twice
  EXPECT_TRUE(vesk_regpack_has_single_clock(dsp, util));
  f.b.netlist().connect(f.b.input("clk2")->get_single_oterm(), dsp->create_input_term(DB_CLOCK, 1));
  EXPECT_FALSE(vesk_regpack_has_single_clock(dsp, util));
  CDB_ATOM_NODE* bare = f.b.netlist().create_node(CDB_ATOM_MAC, "bare");
  EXPECT_FALSE(vesk_regpack_has_single_clock(bare, util));
}

TEST_F(RegpackDecideTest, CommonClockEnableOnlyForClockEnableType) {
  VESK_REGPACK& regpack = pass();
  {
    host_test::THROWING_INTERNAL_ERRORS throwing;
    EXPECT_THROW(regpack.has_common_clock_enable(dsp), host_test::INTERNAL_ERROR);
  }
  set(CUT_BLOCK_PARAM::MAC_CLK_PARAM_TYPE, CUT_MAC_CLK_PARAM_TYPE_CLKEN);
  EXPECT_TRUE(regpack.has_common_clock_enable(dsp));  // one enable in use
}

}  // namespace
