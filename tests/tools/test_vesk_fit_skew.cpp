// Useful clock skew through vesk_fit on routed family-28 designs: the skew
// stages complete, print their statistics on the SkewOpt channel, leave no
// clock's WNS or TNS worse and the worst hold slack not below the smaller of
// its value before and 0, and move no register: the golden and revised dumps
// are equivalent under yosys and berkeley-abc (cec), and a broken dump is
// caught.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "vesk_fit_dumps.h"
#include "vesk_run_program.h"
#include "vesk_test_support.h"
#include "vesk_fit_runs.h"

namespace {

namespace fs = std::filesystem;

struct SKEW_CASE {
  std::string name;
  std::string design;
  int stage;
  std::vector<std::string> settings;
};

void PrintTo(const SKEW_CASE& c, std::ostream* out) { *out << c.name; }

std::string mcnc(const char* name) { return std::string(VESK_BENCHMARKS_DIR) + "/mcnc6/" + name + ".blif"; }

std::vector<SKEW_CASE> skew_cases() {
  return {
      {"pipeline_256", example("pipeline"), 256, {}},
      // Without the change manager the tries time the measured delays of each
      // setting and the commit writes the settings: the committed design has
      // the timing that was tried (no timing gap) and keeps hold.
      {"pipeline_256_direct", example("pipeline"), 256, {"vesk_use_vcm=off", "vesk_debug_timing_gap_limit=0"}},
      // The in-routing retimer, which also runs at stage 32, moves registers:
      // it is left out here and checked on its own.
      {"pipeline_32", example("pipeline"), 32, {"vesk_irtm=off"}},
      {"pipeline_512_global", example("pipeline"), 512, {"flow_call_global_skew_opt=on", "vesk_use_vcm=off"}},
      {"s298_256", mcnc("s298"), 256, {}},
      {"s298_256_direct", mcnc("s298"), 256, {"vesk_use_vcm=off", "vesk_debug_timing_gap_limit=0"}},
  };
}

class VeskFitSkew : public testing::TestWithParam<SKEW_CASE> {};

TEST_P(VeskFitSkew, TimingNoWorseHoldKeptAndNoRegisterMoved) {
  const SKEW_CASE& c = GetParam();
  if (!fs::exists(c.design)) GTEST_SKIP() << "design not found at " << c.design;
  SCOPED_TEMP_WORKING_DIRECTORY cwd;
  std::vector<std::string> argv = {VESK_FIT_PATH, c.design, "--family", "28", "--route", "--stage",
                                   std::to_string(c.stage)};
  std::vector<std::string> settings = c.settings;
  settings.push_back("msg_debug_level.VESK::SkewOpt=1");
  settings.push_back("vesk_dump_verilog_for_verification=on");
  for (const std::string& s : settings) {
    argv.push_back("--set");
    argv.push_back(s);
  }
  const PROGRAM_RESULT r = run_program(argv);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(has(r.output, "stage " + std::to_string(c.stage) + ": done")) << r.output;
  EXPECT_FALSE(has(r.output, "Internal Error")) << r.output;
  EXPECT_TRUE(has(r.output, "VESK Useful Skew Optimization Statistics:")) << r.output;
  EXPECT_FALSE(has(r.output, "Pre/Post timing gap")) << r.output;

  // Per clock: WNS never worse, and TNS never worse where the WNS stayed (a
  // try is kept for a better WNS cost, or an equal one with no worse margins).
  const std::string report = r.output.substr(r.output.rfind("stage " + std::to_string(c.stage) + ": done"));
  const std::regex timing(R"((\S+): WNS (-?\d+) ps -> (-?\d+) ps, TNS (-?\d+) ps -> (-?\d+) ps)");
  int clocks = 0;
  for (auto it = std::sregex_iterator(report.begin(), report.end(), timing); it != std::sregex_iterator(); ++it) {
    ++clocks;
    EXPECT_GE(std::stoi((*it)[3]), std::stoi((*it)[2])) << (*it)[0];
    if (std::stoi((*it)[3]) == std::stoi((*it)[2])) {
      EXPECT_GE(std::stoi((*it)[5]), std::stoi((*it)[4])) << (*it)[0];
    }
  }
  EXPECT_GT(clocks, 0) << report;
  std::smatch hold;
  ASSERT_TRUE(std::regex_search(report, hold, std::regex(R"(hold: worst (-?\d+) ps -> (-?\d+) ps)"))) << report;
  EXPECT_GE(std::stoi(hold[2]), std::min(std::stoi(hold[1]), 0)) << hold[0];

  if (!equivalence_tools_on_path()) GTEST_SKIP() << "yosys or berkeley-abc is not installed";
  std::string said;
  ASSERT_TRUE(dumps_to_blif(&said)) << said;
  EXPECT_TRUE(abc_equivalent("cec", "_golden.blif", "_revised.blif", &said)) << said;
  if (c.name != "pipeline_256") return;
  // The check can fail: the revised design with the LUT in front of its first
  // register complemented is caught.
  const std::string revised = stage_dump("_revised_");
  ASSERT_TRUE(complement_first_register_lut(revised));
  ASSERT_EQ(yosys_write_blif({revised}, "VESK_VERILOG", "_broken.blif").status, 0);
  EXPECT_FALSE(abc_equivalent("cec", "_golden.blif", "_broken.blif", &said)) << said;
}

INSTANTIATE_TEST_SUITE_P(Stages, VeskFitSkew, ::testing::ValuesIn(skew_cases()),
                         [](const testing::TestParamInfo<SKEW_CASE>& info) { return info.param.name; });

// Skew-based RACAD (stage 1024) is a pre-route stage: given after --route it
// runs before the routing, tries ideal clock-edge skews, hands them out and
// leaves the design's timing as it was; a second run drops the skews nobody
// collected. A routed design is refused by the stage order.
TEST(VeskFitSkewRacad, Stage1024RunsBeforeRoutingAndLeavesTimingAsItWas) {
  const std::string design = mcnc("s298");
  if (!fs::exists(design)) GTEST_SKIP() << "design not found at " << design;
  SCOPED_TEMP_WORKING_DIRECTORY cwd;
  const PROGRAM_RESULT r = run_program(with_keys(
      {VESK_FIT_PATH, design, "--family", "28", "--route", "--stage", "1024", "--stage", "1024", "-o", "routed.json"},
      {"msg_debug_level.VESK::SkewOpt=1", "msg_debug_level.VESK=2"}));
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_FALSE(has(r.output, "Internal Error")) << r.output;
  EXPECT_LT(r.output.rfind("stage 1024: done"), r.output.find("routing: routed in")) << r.output;
  EXPECT_TRUE(std::regex_search(r.output, std::regex(R"(Num Skews Succeeded: [1-9])"))) << r.output;
  EXPECT_TRUE(has(r.output, "clock-edge skews of an earlier RACAD run were not collected; dropped")) << r.output;
  const std::regex timing(R"(\S+: WNS (-?\d+) ps -> (-?\d+) ps, TNS (-?\d+) ps -> (-?\d+) ps)");
  int reports = 0;
  for (auto it = std::sregex_iterator(r.output.begin(), r.output.end(), timing); it != std::sregex_iterator(); ++it) {
    ++reports;
    EXPECT_EQ((*it)[1].str(), (*it)[2].str()) << (*it)[0];
    EXPECT_EQ((*it)[3].str(), (*it)[4].str()) << (*it)[0];
  }
  EXPECT_EQ(reports, 2) << r.output;
  const std::regex hold(R"(hold: worst (-?\d+) ps -> (-?\d+) ps)");
  for (auto it = std::sregex_iterator(r.output.begin(), r.output.end(), hold); it != std::sregex_iterator(); ++it)
    EXPECT_EQ((*it)[1].str(), (*it)[2].str()) << (*it)[0];

  const PROGRAM_RESULT routed = run_program({VESK_FIT_PATH, "routed.json", "--stage", "1024"});
  EXPECT_EQ(routed.status, 2) << routed.output;
  EXPECT_TRUE(has(routed.output, "stage 1024 runs before routing, and the design is routed already")) << routed.output;
  EXPECT_FALSE(has(routed.output, "stage 1024: done")) << routed.output;
}

// The skew value dump after routed stages and the export's skew-based RACAD
// run after them (a call without route information of its own, which
// writes the dump last): it still lists the row-clock pins the design holds,
// the block design's RAM after a committing global run; and after a routed
// flow with slot registers, asked for by the skew recipe, the run ends.
TEST(VeskFitSkewRacad, TheValueDumpAfterARoutedFlowAndTheExport) {
  SCOPED_TEMP_WORKING_DIRECTORY cwd;
  const PROGRAM_RESULT blocks = run_program(with_keys(
      {VESK_FIT_PATH, std::string(VESK_SOURCE_DIR) + "/examples/blocks.json", "--route", "--stage", "512", "--racad"},
      {"flow_call_global_skew_opt=on", "vesk_use_vcm=off", "vesk_skew_flop_value_debug=on"}));
  ASSERT_EQ(blocks.status, 0) << blocks.output;
  const std::string dump = file_contents("vesk_dump_skew_values.txt");
  for (const char* pin : {"35", "36"})
    EXPECT_TRUE(std::regex_search(dump, std::regex(std::string(R"(clock-name:ram\|IN_)") + pin +
                                                   R"(, flop-ID:\d+\nskew-value:[1-9],  real_value:\d+,  cell-mode:TAV_RAM)")))
        << pin << "\n" << dump;

  const std::string design = mcnc("tseng");
  if (!fs::exists(design)) GTEST_SKIP() << "design not found at " << design;
  const PROGRAM_RESULT r = run_program(with_keys(
      {VESK_FIT_PATH, design, "--family", "28", "--device-trait", "58", "--flow", "--ini",
       std::string(VESK_SOURCE_DIR) + "/examples/recipes/skew.ini", "--racad"},
      {"vesk_skew_flop_value_debug=on"}));
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_FALSE(has(r.output, "Internal Error")) << r.output;
  EXPECT_TRUE(fs::exists("vesk_dump_skew_values.txt"));
}

// Off family 28 the skew stages keep strategy 2's list: no skew step runs.
TEST(VeskFitSkewFamily, OtherFamiliesRunNoSkewStep) {
  const PROGRAM_RESULT r = run_program({VESK_FIT_PATH, example("pipeline"), "--family", "48", "--route", "--stage",
                                        "256", "--set", "msg_debug_level.VESK::SkewOpt=1"});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(has(r.output, "stage 256: done")) << r.output;
  EXPECT_FALSE(has(r.output, "Useful Skew")) << r.output;
}

// A malformed minimum success rate is reported and the default used: the
// stage completes and its skew steps run.
TEST(VeskFitSkewSettings, AMalformedMinimumSuccessRateIsReportedAndTheStageRuns) {
  const PROGRAM_RESULT r = run_program({VESK_FIT_PATH, example("pipeline"), "--family", "28", "--route", "--stage",
                                        "256", "--set", "vesk_skew_opt_min_success_rate=abc", "--set",
                                        "msg_debug_level.VESK=2", "--set", "msg_debug_level.VESK::SkewOpt=1"});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(has(r.output, "Invalid vesk_skew_opt_min_success_rate 'abc'; using 0.0001")) << r.output;
  EXPECT_TRUE(has(r.output, "VESK Useful Skew Optimization Statistics:")) << r.output;
  EXPECT_TRUE(has(r.output, "stage 256: done")) << r.output;
}

// With the skew steps off, a skew step no longer empties the change journal
// between the post-route rounds of family 28: the next round's in-routing
// retimer still starts on an empty one and the stage completes.
TEST(VeskFitSkewSettings, PostRouteRoundsRunWithTheSkewStepsOff) {
  const std::string design = mcnc("diffeq");
  if (!fs::exists(design)) GTEST_SKIP() << "design not found at " << design;
  const PROGRAM_RESULT r =
      run_program({VESK_FIT_PATH, design, "--family", "28", "--route", "--stage", "32", "--set",
                   "vesk_run_post_route_skewopt=off", "--set", "msg_debug_level.VESK=2"});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(has(r.output, "vesk_post_route_iteration[1]")) << r.output;
  EXPECT_TRUE(has(r.output, "stage 32: done")) << r.output;
  EXPECT_FALSE(has(r.output, "Useful Skew Optimization Statistics")) << r.output;
}

}  // namespace
