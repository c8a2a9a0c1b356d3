// The skew-opt trick and RACAD through vesk_fit on routed family-28 designs:
// stage 32 with the trick leaves no clock's WNS worse and moves no register
// (golden and revised dumps equivalent under cec); --racad prints the skews
// of the export and the timing they would give; --device-trait loads a BLIF
// design on a four-value device.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "vesk_fit_dumps.h"
#include "vesk_fit_runs.h"
#include "vesk_run_program.h"
#include "vesk_test_support.h"

namespace {

namespace fs = std::filesystem;

std::string mcnc(const char* name) { return std::string(VESK_BENCHMARKS_DIR) + "/mcnc6/" + name + ".blif"; }

class VeskFitSkewOpt : public testing::TestWithParam<std::string> {};

TEST_P(VeskFitSkewOpt, TheTrickKeepsTimingAndMovesNoRegister) {
  const std::string design = GetParam() == "pipeline" ? example("pipeline") : mcnc(GetParam().c_str());
  if (!fs::exists(design)) GTEST_SKIP() << "design not found at " << design;
  SCOPED_TEMP_WORKING_DIRECTORY cwd;
  const PROGRAM_RESULT r = run_program(with_keys(
      {VESK_FIT_PATH, design, "--family", "28", "--device-trait", "58", "--route", "--stage", "32"},
      {"vesk_post_route_vimo_tricks=skew_opt", "vesk_two_round_skew_opt_flow=off", "vesk_run_post_route_skewopt=off", "vesk_irtm=off",
       "msg_debug_level.VESK=2", "vesk_dump_verilog_for_verification=on"}));
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_FALSE(has(r.output, "Internal Error")) << r.output;
  EXPECT_FALSE(has(r.output, "Trick 'skew_opt' is not available")) << r.output;
  EXPECT_TRUE(has(r.output, "TRY Skew-opt")) << r.output;
  const std::string report = r.output.substr(r.output.rfind("stage 32: done"));
  const std::vector<std::pair<int, int>> wns = clock_wns(report);
  EXPECT_FALSE(wns.empty()) << report;
  for (const auto& [before, after] : wns) EXPECT_GE(after, before) << report;
  if (!equivalence_tools_on_path()) GTEST_SKIP() << "yosys or berkeley-abc is not installed";
  std::string said;
  ASSERT_TRUE(dumps_to_blif(&said)) << said;
  EXPECT_TRUE(abc_equivalent("cec", "_golden.blif", "_revised.blif", &said)) << said;
}

INSTANTIATE_TEST_SUITE_P(Designs, VeskFitSkewOpt, ::testing::Values("pipeline", "s298"));

// Family 48 has no clock skew: the trick offers nothing and says so.
TEST(VeskFitSkewOptFamily, OtherFamiliesOfferNothing) {
  SCOPED_TEMP_WORKING_DIRECTORY cwd;
  const PROGRAM_RESULT r = run_program(with_keys({VESK_FIT_PATH, example("pipeline"), "--route", "--stage", "32"},
                                                 {"vesk_post_route_vimo_tricks=skew_opt", "msg_debug_level.VESK=2"}));
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(has(r.output, "Skew-opt: off")) << r.output;
  EXPECT_FALSE(has(r.output, "TRY Skew-opt")) << r.output;
}

// Before routing there is no change manager: a pre-route trick list naming
// skew_opt runs to its end and the trick tries nothing.
TEST(VeskFitSkewOptFamily, BeforeRoutingTheTrickOffersNothing) {
  SCOPED_TEMP_WORKING_DIRECTORY cwd;
  const PROGRAM_RESULT r = run_program(with_keys({VESK_FIT_PATH, example("pipeline"), "--family", "28", "--stage", "8"},
                                                 {"vesk_post_quench_tricks=skew_opt", "msg_debug_level.VESK=2"}));
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(has(r.output, "stage 8: done")) << r.output;
  EXPECT_FALSE(has(r.output, "Internal Error")) << r.output;
  EXPECT_FALSE(has(r.output, "TRY Skew-opt")) << r.output;
}

// The block design (a DSP, a two-clock RAM) routed: stage 256 gives the RAM
// a later clock on a delayed row clock and moves no register (the dumps,
// blocks as black boxes, are equivalent and a broken one is caught); with
// RAM/DSP row-clock optimisation off it touches no block.
TEST(VeskFitBlockSkew, TheRamTakesALaterClockOnlyWhenAllowed) {
  SCOPED_TEMP_WORKING_DIRECTORY cwd;
  const std::string blocks = std::string(VESK_SOURCE_DIR) + "/examples/blocks.json";
  for (const bool on : {true, false}) {
    const PROGRAM_RESULT r = run_program(
        with_keys({VESK_FIT_PATH, blocks, "--route", "--stage", "256"},
                  {"msg_debug_level.VESK::SkewOpt=3", "vesk_dump_verilog_for_verification=on",
                   std::string("vesk_ram_dsp_row_clock_opt=") + (on ? "on" : "off")}));
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_FALSE(has(r.output, "Internal Error")) << r.output;
    EXPECT_EQ(has(r.output, "RAM/DSP SkewOptSuccess["), on) << r.output;
    EXPECT_EQ(has(r.output, "DSP/RAM Atom ID"), on) << r.output;
    const std::string report = r.output.substr(r.output.rfind("stage 256: done"));
    for (const auto& [before, after] : clock_wns(report)) EXPECT_GE(after, before) << report;
    std::smatch hold;
    ASSERT_TRUE(std::regex_search(report, hold, std::regex(R"(hold: worst (-?\d+) ps -> (-?\d+) ps)"))) << report;
    EXPECT_GE(std::stoi(hold[2]), std::min(std::stoi(hold[1]), 0)) << hold[0];
    if (!on || !equivalence_tools_on_path()) continue;
    std::string said;
    ASSERT_TRUE(dumps_to_blif(&said)) << said;
    EXPECT_TRUE(abc_equivalent("cec", "_golden.blif", "_revised.blif", &said)) << said;
    const std::string revised = stage_dump("_revised_");
    ASSERT_TRUE(complement_first_register_lut(revised));
    ASSERT_EQ(yosys_write_blif({revised}, "VESK_VERILOG", "_broken.blif").status, 0);
    EXPECT_FALSE(abc_equivalent("cec", "_golden.blif", "_broken.blif", &said)) << said;
  }
}

// s298 fails its clock: the export hands over clock-edge skews, and timed
// with them the clock's WNS is no worse than the stage before left it (the
// module's restore of every corner is tested with the export itself).
TEST(VeskFitRacad, TheExportsSkewsArePrintedAndTakenOutAgain) {
  const std::string design = mcnc("s298");
  if (!fs::exists(design)) GTEST_SKIP() << "design not found at " << design;
  SCOPED_TEMP_WORKING_DIRECTORY cwd;
  const PROGRAM_RESULT r = run_program(
      {VESK_FIT_PATH, design, "--family", "28", "--device-trait", "58", "--stage", "8", "--racad"});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_FALSE(has(r.output, "Internal Error")) << r.output;
  std::smatch skews;
  ASSERT_TRUE(std::regex_search(r.output, skews, std::regex(R"(RACAD: done, (\d+) clock edges skewed)"))) << r.output;
  EXPECT_GT(std::stoi(skews[1]), 0);
  const std::vector<std::pair<int, int>> stage = clock_wns(r.output);
  ASSERT_EQ(stage.size(), 1u) << r.output;
  std::smatch with;
  ASSERT_TRUE(std::regex_search(r.output, with, std::regex(R"(With the RACAD skews:\n  \S+: WNS (-?\d+) ps)")))
      << r.output;
  EXPECT_GE(std::stoi(with[1]), stage.front().second) << r.output;
}

TEST(VeskFitDeviceTrait, OnlyKnownTraitsOfBlifDesignsAreTaken) {
  const std::string small = std::string(VESK_SOURCE_DIR) + "/examples/small.json";
  const struct {
    std::vector<std::string> arguments;
    std::string expected;
  } cases[] = {
      {{example("pipeline"), "--device-trait", "57"}, "--device-trait 57: no such device trait; the traits are 58"},
      {{example("pipeline"), "--device-trait", "x"}, "--device-trait expects a positive number, got 'x'"},
      {{small, "--device-trait", "58"}, "--device-trait are for BLIF designs"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv = {VESK_FIT_PATH};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    const PROGRAM_RESULT r = run_program(argv);
    EXPECT_EQ(r.status, 2) << r.output;
    EXPECT_TRUE(has(r.output, c.expected)) << r.output;
  }
}

}  // namespace
