// The in-house flow's register moves inside a DSP block: the balancing table
// row by row, the move refusals, user assignments.
#include <gtest/gtest.h>

#include <array>

#include "cfg/cfg.h"
#include "design/vesk_terminals.h"
#include "host_test/host_test.h"
#include "regpack/vesk_regpack.h"
#include "vesk_regpack_fixture.h"

namespace {

// configure writes the clock parameter of one register per stage (AX for the inputs, RESULTA for
// the outputs). stages() reads the pass's view of all four stages back, so each test states its
// setup and its result in the same four-flag form.
struct RegpackInhouseTest : REGPACK_DSP_FIXTURE {
  // Stages 0 (inputs), 1, 2 (pipeline) and 3 (outputs) registered on clock 1 or not.
  void configure(const std::array<bool, 4>& stages) {
    set(CUT_BLOCK_PARAM::MAC_INPUT_CLOCK + DB_MAC_AX, stages[0]);
    set(CUT_BLOCK_PARAM::MAC_PIPELINE_CLOCK, stages[1]);
    set(CUT_BLOCK_PARAM::MAC_SECOND_PIPELINE_CLOCK, stages[2]);
    set(CUT_BLOCK_PARAM::MAC_OUTPUT_CLOCK + DB_MAC_RESULTA, stages[3]);
  }
  std::array<bool, 4> stages() {
    VESK_REGPACK& p = pass();
    // Stages 0 and 3 count only when the pass reports them registered and not also unregistered.
    // Stages 1 and 2 need only the first query.
    return {p.is_stage_registered(dsp, 0) && !p.is_stage_unregistered(dsp, 0), p.is_stage_registered(dsp, 1),
            p.is_stage_registered(dsp, 2), p.is_stage_registered(dsp, 3) && !p.is_stage_unregistered(dsp, 3)};
  }
};

TEST_F(RegpackInhouseTest, BalancingTableRowByRow) {
  struct ROW {
    std::array<bool, 4> before, after;
  };
  // In every row the number of registered stages is kept, and the after state has stages 0 and 3
  // registered. For example, 0110 sends stage 1 back to the inputs and stage 2 on to the outputs,
  // giving 1001.
  const ROW rows[] = {
      {{1, 1, 1, 0}, {1, 1, 0, 1}},  // 2 -> 3
      {{1, 1, 0, 1}, {1, 0, 1, 1}},  // 1 -> 2
      {{1, 1, 0, 0}, {1, 0, 0, 1}},  // 1 -> 3
      {{1, 0, 1, 0}, {1, 0, 0, 1}},  // 2 -> 3
      {{0, 0, 1, 1}, {1, 0, 0, 1}},  // 2 -> 0
      {{0, 1, 1, 1}, {1, 1, 0, 1}},  // 1 -> 0, 2 -> 1
      {{0, 1, 1, 0}, {1, 0, 0, 1}},  // 1 -> 0, 2 -> 3
      {{0, 1, 0, 1}, {1, 0, 0, 1}},  // 1 -> 0
      {{1, 1, 1, 1}, {1, 1, 1, 1}},  // balanced already
      {{1, 0, 0, 1}, {1, 0, 0, 1}},
  };
  for (const ROW& row : rows) {
    // All four parameters are rewritten here, so each row starts from its own before state, not
    // from the previous row's result.
    configure(row.before);
    pass().balance_stages(dsp);
    EXPECT_EQ(stages(), row.after) << row.before[0] << row.before[1] << row.before[2] << row.before[3];
  }
}

TEST_F(RegpackInhouseTest, MoveRefusals) {
  configure({1, 1, 0, 0});
  set(CUT_BLOCK_PARAM::MAC_ACCUM_PIPELINE_CLOCK, 1);
  set(CUT_BLOCK_PARAM::MAC_LOAD_CONST_PIPELINE_CLOCK, 1);
  host_test::MESSAGE_CAPTURE capture;
  // One call logs both the accumulator and the load-constant reasons, so the check does not stop
  // at its first refusal.
  EXPECT_FALSE(pass().can_move_stage_register(dsp, 1, 3));
  EXPECT_TRUE(capture.contains("Move Rejected: Accumulator Pipeline 1 is used"));
  EXPECT_TRUE(capture.contains("Move Rejected: Load Constant  Pipeline 1 is used"));
  // Cleared so that the later contains checks see only messages from the calls after this point.
  capture.clear();
  EXPECT_FALSE(pass().can_move_stage_register(dsp, 2, 3));
  EXPECT_TRUE(capture.contains("Move Rejected: stage 2 is not enabled"));
  // Stage 0 is registered in this setup, so it cannot take the register.
  EXPECT_FALSE(pass().can_move_stage_register(dsp, 1, 0));
  EXPECT_TRUE(capture.contains("Move Rejected: stage 0 is enabled"));
  EXPECT_FALSE(pass().can_move_stage_register(nullptr, 1, 3));
  EXPECT_TRUE(capture.contains("Move Rejected: MAC is NULL"));
  set(CUT_BLOCK_PARAM::MAC_ACCUM_PIPELINE_CLOCK, 0);
  set(CUT_BLOCK_PARAM::MAC_LOAD_CONST_PIPELINE_CLOCK, 0);
  set(CUT_BLOCK_PARAM::MAC_CHAINOUT_ADDER, 1);
  // With the accumulator and load-constant pipelines released, the chainout adder alone now blocks
  // the same move.
  EXPECT_FALSE(pass().can_move_stage_register(dsp, 1, 3));
  EXPECT_TRUE(capture.contains("Move Rejected: chainout adder is used"));
}

TEST_F(RegpackInhouseTest, UserAssignments) {
  pass();
  EXPECT_TRUE(vesk_regpack_user_allows(dsp));
  host_test::MESSAGE_CAPTURE capture;
  vesk_add_string_assignment(dsp->get_instance_name(), 6, 837, "52");
  // The assignment is keyed by the block's instance name, and after it the same query turns false.
  EXPECT_FALSE(vesk_regpack_user_allows(dsp));
  EXPECT_TRUE(capture.contains("Rejected: DSP_REGISTER_PACKING set to DISABLE for dsp"));
}

}  // namespace
