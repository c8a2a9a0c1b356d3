// The commit of a global skew run outside the change manager on the routed
// block design (a DSP, a two-clock RAM): the RAM's kept ideal value becomes a
// row-clock setting and its clock edge loses the ideal delay, so the saved
// design, loaded and analysed afresh, has the timing the stage reported.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "vesk_fit_runs.h"
#include "vesk_run_program.h"
#include "vesk_test_support.h"

namespace {

TEST(VeskFitGlobalSkewCommit, TheBlockDesignKeepsTheTimingItWasCommittedWith) {
  SCOPED_TEMP_WORKING_DIRECTORY cwd;
  const std::string blocks = std::string(VESK_SOURCE_DIR) + "/examples/blocks.json";
  const PROGRAM_RESULT r = run_program(
      with_keys({VESK_FIT_PATH, blocks, "--route", "--stage", "512", "-o", "committed.json"},
                {"flow_call_global_skew_opt=on", "vesk_use_vcm=off", "msg_debug_level.VESK::SkewOpt=3"}));
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_FALSE(has(r.output, "Internal Error")) << r.output;
  EXPECT_TRUE(has(r.output, "RAM/DSP SkewOptSuccess[")) << r.output;
  const std::string report = r.output.substr(r.output.rfind("stage 512: done"));
  const std::vector<std::pair<int, int>> committed = clock_wns(report);
  ASSERT_FALSE(committed.empty()) << report;
  for (const auto& [before, after] : committed) EXPECT_GE(after, before) << report;

  // The global step is off by default: this run only times what was saved.
  const PROGRAM_RESULT again = run_program({VESK_FIT_PATH, "committed.json", "--stage", "512"});
  ASSERT_EQ(again.status, 0) << again.output;
  const std::vector<std::pair<int, int>> reloaded = clock_wns(again.output);
  ASSERT_EQ(reloaded.size(), committed.size()) << again.output;
  for (size_t k = 0; k < committed.size(); ++k) EXPECT_EQ(reloaded[k].first, committed[k].second) << again.output;
}

}  // namespace
