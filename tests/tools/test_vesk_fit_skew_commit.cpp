// The end of global skew runs outside the change manager on the routed block
// design (a DSP, a two-clock RAM). A committing run makes the RAM's kept
// ideal value a row-clock setting (the value dump lists it) and takes the
// ideal delay off its clock edge, so the saved design, loaded and analysed
// afresh, has the timing the stage reported. A run whose steps are switched off has nothing to commit:
// its end tries no block and reports no commit.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "vesk_fit_runs.h"
#include "vesk_run_program.h"
#include "vesk_test_support.h"

namespace {

const std::string k_blocks = std::string(VESK_SOURCE_DIR) + "/examples/blocks.json";

TEST(VeskFitGlobalSkewCommit, TheBlockDesignKeepsTheTimingItWasCommittedWith) {
  SCOPED_TEMP_WORKING_DIRECTORY cwd;
  const PROGRAM_RESULT r = run_program(
      with_keys({VESK_FIT_PATH, k_blocks, "--route", "--stage", "512", "-o", "committed.json"},
                {"flow_call_global_skew_opt=on", "vesk_use_vcm=off", "msg_debug_level.VESK::SkewOpt=3",
                 "vesk_skew_flop_value_debug=on"}));
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_FALSE(has(r.output, "Internal Error")) << r.output;
  EXPECT_TRUE(has(r.output, "RAM/DSP SkewOptSuccess[")) << r.output;
  // The commit put the RAM's clock pins on a delayed row clock (the value
  // dump says what the netlist holds at the stage's end).
  std::ifstream in("vesk_dump_skew_values.txt");
  const std::string dump((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(std::regex_search(
      dump, std::regex(R"(clock-name:ram\|IN_35, flop-ID:\d+\nskew-value:[1-9],  real_value:\d+,  cell-mode:TAV_RAM)")))
      << dump;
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

TEST(VeskFitGlobalSkewCommit, ARunOfStepsSwitchedOffEndsWithoutACommit) {
  SCOPED_TEMP_WORKING_DIRECTORY cwd;
  const PROGRAM_RESULT r =
      run_program(with_keys({VESK_FIT_PATH, k_blocks, "--route", "--stage", "512"},
                            {"vesk_use_vcm=off", "msg_debug_level.VESK::SkewOpt=3", "msg_debug_level.VESK=2"}));
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(has(r.output, "Global skew step skipped: flow_call_global_skew_opt is off")) << r.output;
  for (const char* line : {"DSP/RAM core skew", "Skew commit reverted", "Internal Error"})
    EXPECT_FALSE(has(r.output, line)) << line << "\n" << r.output;
  const std::string report = r.output.substr(r.output.rfind("stage 512: done"));
  const std::vector<std::pair<int, int>> wns = clock_wns(report);
  ASSERT_FALSE(wns.empty()) << report;
  for (const auto& [before, after] : wns) EXPECT_EQ(after, before) << report;
}

}  // namespace
