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
#include "vesk_regpack_fixture.h"

namespace {

struct RegpackDecideTest : REGPACK_DSP_FIXTURE {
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
