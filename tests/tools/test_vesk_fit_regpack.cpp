// vesk_fit with DSP register unpacking on a DSP block whose output side is
// near-critical, on families 48 and 28: stage 1 with the engine and the
// in-house flow, the "dsp_unpack" trick after routing, and bad settings.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "vesk_fit_dumps.h"
#include "vesk_fit_runs.h"
#include "vesk_run_program.h"
#include "vesk_seq_check.h"
#include "vesk_test_support.h"

namespace {

std::string design(int family) {
  return std::string(VESK_SOURCE_DIR) + "/tests/data/regpack/dsp_out_critical" + std::to_string(family) + ".json";
}

struct VeskFitRegpack : ::testing::TestWithParam<int> {
  PROGRAM_RESULT fit(std::vector<std::string> args, const std::vector<std::string>& keys) {
    args.insert(args.begin(), {VESK_FIT_PATH, design(GetParam())});
    args.insert(args.end(), {"--set", "msg_debug_level.VESK=2"});
    return run_program(with_keys(args, keys), dir.path().string());
  }
  SCOPED_TEMP_WORKING_DIRECTORY dir;
};

TEST_P(VeskFitRegpack, EngineFlowUnpacksTheOutputSideAndShortensThePath) {
  const PROGRAM_RESULT r = fit({"--stage", "1", "-o", "out.json"}, {"vesk_regpack=on"});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(has(r.output, "Mac=dsp InputMargin=")) << r.output;
  EXPECT_TRUE(has(r.output, "Forward register unpacking is accepted! Mac=dsp")) << r.output;
  EXPECT_TRUE(has(r.output, "Unpacked 1 DSPs out of 1 candidates")) << r.output;
  EXPECT_TRUE(has(r.output, "Unpacked fixed point DSP blocks ; 1 / 1")) << r.output;
  const auto wns = clock_wns(r.output);
  ASSERT_FALSE(wns.empty());
  EXPECT_GT(wns.front().second, wns.front().first) << r.output;
  // The written design goes on after routing with the trick.
  const PROGRAM_RESULT routed =
      run_program({VESK_FIT_PATH, "out.json", "--route", "--stage", "32", "--set",
                   "vesk_post_route_vimo_tricks=dsp_unpack", "--set", "vesk_enable_dsp_unpack_post_route=on"},
                  dir.path().string());
  ASSERT_EQ(routed.status, 0) << routed.output;
  const auto after = clock_wns(routed.output);
  ASSERT_FALSE(after.empty());
  EXPECT_GE(after.front().second, after.front().first) << routed.output;
}

TEST_P(VeskFitRegpack, InhouseFlowUnpacksTheSecondPipelineStage) {
  const PROGRAM_RESULT r = fit({"--stage", "1"}, {"vesk_regpack=on", "vesk_regpack_use_new_flow=off"});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(has(r.output, "Forward register unpacking from 2 is accepted! Mac=dsp")) << r.output;
  EXPECT_TRUE(has(r.output, "Unpacked 1 DSPs out of 1 candidates")) << r.output;
  const auto wns = clock_wns(r.output);
  ASSERT_FALSE(wns.empty());
  EXPECT_GT(wns.front().second, wns.front().first) << r.output;
}

// The block's output side is critical after routing: the trick moves its
// output registers out (four registers made), keeps the change and the WNS
// gets better; the written design holds it, against the routed design the
// stage started from (routing alone places pads and changes the netlist's
// digest).
TEST_P(VeskFitRegpack, PostRouteTrickKeepsAnUnpackingThatHelps) {
  const PROGRAM_RESULT routed =
      run_program({VESK_FIT_PATH, design(GetParam()), "--route", "-o", "routed.json"}, dir.path().string());
  ASSERT_EQ(routed.status, 0) << routed.output;
  const std::string before = (dir.path() / "routed.json").string();
  const PROGRAM_RESULT r = run_program(
      with_keys({VESK_FIT_PATH, before, "--stage", "32", "-o", "out.json"},
                {"vesk_post_route_vimo_tricks=dsp_unpack", "vesk_enable_dsp_unpack_post_route=on", "vesk_irtm=off",
                 "vesk_lut_rot=off", "vesk_pr_resyn=off", "msg_debug_level.VESK=2"}),
      dir.path().string());
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(std::regex_search(r.output, std::regex(R"(ACCEPT Post-route DSP unpack .*Global wns: -?\d+ \(\+[1-9]\d*\)  area: \+4)")))
      << r.output;
  const auto wns = clock_wns(r.output);
  ASSERT_FALSE(wns.empty());
  EXPECT_GT(wns.front().second, wns.front().first) << r.output;
  EXPECT_NE(design_digest((dir.path() / "out.json").string()), design_digest(before));
}

// A chain-out adder in use: the engine refuses (status 3), the try goes back
// to its checkpoint and leaves the netlist and timing as they were.
TEST_P(VeskFitRegpack, EngineRefusalAfterRoutingChangesNothing) {
  std::string text = file_contents(design(GetParam()));
  const std::string mode = R"({"kind": "enum", "id": 160, "value": 35})";
  ASSERT_TRUE(has(text, mode));
  text.replace(text.find(mode), mode.size(), mode + R"(, {"kind": "bool", "id": 163, "value": true})");
  std::ofstream((dir.path() / "chainout.json").string()) << text;
  const PROGRAM_RESULT r = run_program(
      with_keys({VESK_FIT_PATH, "chainout.json", "--route", "--stage", "32"},
                {"vesk_post_route_vimo_tricks=dsp_unpack", "vesk_enable_dsp_unpack_post_route=on", "vesk_irtm=off",
                 "vesk_lut_rot=off", "vesk_pr_resyn=off", "msg_debug_level.VESK=2"}),
      dir.path().string());
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(has(r.output, "DspUnpackFailed[       1]: Unpacker Failed - 3")) << r.output;
  EXPECT_TRUE(has(r.output, "(0 created, 0 deleted, 0 moved)")) << r.output;
  // Other passes of the stage may change timing; the try itself leaves none.
  EXPECT_TRUE(std::regex_search(r.output, std::regex(R"(REJECT Post-route DSP unpack .*Global wns: -?\d+ \(\+0\))")))
      << r.output;
}

TEST_P(VeskFitRegpack, BadSettingsAreReportedAndTheStageGoesOn) {
  const PROGRAM_RESULT r = fit({"--route", "--stage", "32"}, {"vesk_post_route_vimo_tricks=dsp_unpak"});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(has(r.output, "Unknown trick 'dsp_unpak'")) << r.output;
  EXPECT_TRUE(has(r.output, "stage 32: done")) << r.output;
  const PROGRAM_RESULT s = fit({"--stage", "1"}, {"vesk_regpack=on", "vesk_regpack_output_threshold=9x"});
  ASSERT_EQ(s.status, 0) << s.output;
  EXPECT_TRUE(has(s.output, "vesk_regpack_output_threshold=9x is not an integer; using the default")) << s.output;
  EXPECT_TRUE(has(s.output, "Forward register unpacking is accepted! Mac=dsp")) << s.output;
}

// The golden and revised dumps of each unpacking (DSPs written as modules of
// their configuration) pass the sequential check from power-up; a broken
// revised dump does not.
TEST_P(VeskFitRegpack, EveryUnpackingKeepsTheFunction) {
  if (!equivalence_tools_on_path()) GTEST_SKIP() << "yosys or berkeley-abc is not installed";
  struct RUN {
    std::vector<std::string> args, keys;
    const char* accepted;
  };
  const RUN runs[] = {
      {{"--stage", "1"}, {"vesk_regpack=on"}, "Forward register unpacking is accepted!"},
      {{"--stage", "1"}, {"vesk_regpack=on", "vesk_regpack_use_new_flow=off"}, "Forward register unpacking from 2"},
      {{"--route", "--stage", "32"},
       {"vesk_post_route_vimo_tricks=dsp_unpack", "vesk_enable_dsp_unpack_post_route=on", "vesk_irtm=off",
        "vesk_lut_rot=off", "vesk_pr_resyn=off"},
       "ACCEPT Post-route DSP unpack"},
  };
  for (const RUN& run : runs) {
    SCOPED_TEMP_WORKING_DIRECTORY cwd;
    std::vector<std::string> keys = run.keys;
    keys.push_back("vesk_dump_verilog_for_verification=on");
    std::vector<std::string> args = run.args;
    args.insert(args.begin(), {VESK_FIT_PATH, design(GetParam())});
    args.insert(args.end(), {"--set", "msg_debug_level.VESK=2"});
    const PROGRAM_RESULT r = run_program(with_keys(args, keys));
    ASSERT_EQ(r.status, 0) << r.output;
    ASSERT_TRUE(has(r.output, run.accepted)) << r.output;
    std::string said;
    ASSERT_TRUE(dumps_to_blif(&said)) << said;
    EXPECT_EQ(vesk_seq_equivalent("_golden.blif", "_revised.blif", 10), "equivalent") << run.accepted;
    ASSERT_TRUE(complement_first_register_lut(stage_dump("_revised_")));
    ASSERT_TRUE(dumps_to_blif(&said)) << said;
    EXPECT_NE(vesk_seq_equivalent("_golden.blif", "_revised.blif", 10), "equivalent") << run.accepted;
  }
}

// The whole flow on a design file whose pads have coordinates but no
// location: clearing leftover BLE placement before the pre-route stages
// leaves the pads placed, the DSP is unpacked at stage 1 and the design
// routes.
TEST_P(VeskFitRegpack, TheWholeFlowKeepsPadsPlacedAndUnpacks) {
  const std::string ini = std::string(VESK_SOURCE_DIR) + "/examples/recipes/regpack.ini";
  const PROGRAM_RESULT r = fit({"--flow", "--ini", ini}, {});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_FALSE(has(r.output, "no position (neither")) << r.output;
  EXPECT_TRUE(has(r.output, "stage 1: done")) << r.output;
  EXPECT_TRUE(has(r.output, "Forward register unpacking is accepted! Mac=dsp")) << r.output;
  EXPECT_TRUE(has(r.output, "stage 32: done")) << r.output;
  EXPECT_TRUE(std::regex_search(r.output, std::regex(R"(critical path \d+ ps routed)"))) << r.output;
}

INSTANTIATE_TEST_SUITE_P(Families, VeskFitRegpack, ::testing::Values(48, 28));

// The example at 1600 ps with the in-house flow on both families: the block
// whose inputs come out of a LUT chain gives up its first pipeline stage
// (family 28's blocks load with one clock and an enable per register), and
// on family 28 the stage's golden and revised dumps are sequentially
// equivalent.
TEST(VeskFitRegpackExample, InhouseFlowOnBothFamilies) {
  for (const char* family : {"48", "28"}) {
    SCOPED_TRACE(std::string("family ") + family);
    SCOPED_TEMP_WORKING_DIRECTORY cwd;
    const PROGRAM_RESULT r = run_program(
        {VESK_FIT_PATH, example("dsp_mac"), "--family", family, "--clock-period", "1600", "--stage", "1", "--set",
         "vesk_regpack=on", "--set", "vesk_regpack_use_new_flow=off", "--set", "msg_debug_level.VESK=2", "--set",
         "vesk_dump_verilog_for_verification=on"});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(has(r.output, "Backward register unpacking from 1 is accepted! Mac=p_in[0]")) << r.output;
    if (std::string(family) != "28" || !equivalence_tools_on_path()) continue;
    std::string said;
    ASSERT_TRUE(dumps_to_blif(&said)) << said;
    EXPECT_EQ(vesk_seq_equivalent("_golden.blif", "_revised.blif", 30), "equivalent");
  }
}

// The engine refuses the block with the chain-out adder when it chooses its
// candidates: the report says why.
TEST(VeskFitRegpackExample, TheReportGivesTheEnginesRefusal) {
  SCOPED_TEMP_WORKING_DIRECTORY cwd;
  const PROGRAM_RESULT r = run_program({VESK_FIT_PATH, example("dsp_mac"), "--clock-period", "1600", "--stage", "1",
                                        "--set", "vesk_regpack=on"});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(std::regex_search(r.output, std::regex(R"(p_chainout\[0\][^\n]*None +; Chain out adder used)"))) << r.output;
}

// A family-28 design file whose DSP block names clock parameter type 0 is
// refused, naming the file and the block, before any stage runs.
TEST(VeskFitRegpackExample, AFamily28FileWithClockTypeZeroIsRefused) {
  SCOPED_TEMP_WORKING_DIRECTORY cwd;
  const std::string text = file_contents(std::string(VESK_SOURCE_DIR) + "/examples/dsp_mac_28.json");
  const std::regex type(R"(("id": 300000,\s*"kind": "enum",\s*"value": )1)");
  std::smatch found;
  ASSERT_TRUE(std::regex_search(text, found, type));
  std::string typed = text;
  typed[static_cast<size_t>(found.position(0) + found.length(0)) - 1] = '0';
  std::ofstream("typed.json") << typed;
  const PROGRAM_RESULT r = run_program({VESK_FIT_PATH, "typed.json", "--stage", "1", "--set", "vesk_regpack=on"});
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(has(r.output, "typed.json: atoms[")) << r.output;
  EXPECT_TRUE(has(r.output, "DSP 'p_chain[0]': clock parameter type 0 does not fit family 28")) << r.output;
  EXPECT_FALSE(has(r.output, "stage 1:")) << r.output;
}

// The BLIF example through stage 1 with the pass, written, then routed with
// the post-route trick: no stage worsens the WNS, and the routed design read
// back writes the same file and times the same.
TEST(VeskFitRegpackExample, StageOneThenRoutedTrickThenReloaded) {
  SCOPED_TEMP_WORKING_DIRECTORY dir;
  const std::string cwd = dir.path().string();
  const PROGRAM_RESULT first = run_program(
      {VESK_FIT_PATH, std::string(VESK_SOURCE_DIR) + "/examples/dsp_mac.blif", "--stage", "1", "--set",
       "vesk_regpack=on", "-o", "out.json"},
      cwd);
  ASSERT_EQ(first.status, 0) << first.output;
  const PROGRAM_RESULT routed = run_program(
      {VESK_FIT_PATH, "out.json", "--route", "--stage", "32", "--set", "vesk_post_route_vimo_tricks=dsp_unpack",
       "--set", "vesk_enable_dsp_unpack_post_route=on", "-o", "routed.json"},
      cwd);
  ASSERT_EQ(routed.status, 0) << routed.output;
  for (const PROGRAM_RESULT* r : {&first, &routed}) {
    const auto wns = clock_wns(r->output);
    ASSERT_FALSE(wns.empty()) << r->output;
    for (const auto& [before, after] : wns) EXPECT_GE(after, before) << r->output;
  }
  const PROGRAM_RESULT reread = run_program({VESK_FIT_PATH, "routed.json", "-o", "again.json"}, cwd);
  ASSERT_EQ(reread.status, 0) << reread.output;
  EXPECT_EQ(file_contents((dir.path() / "again.json").string()), file_contents((dir.path() / "routed.json").string()));
  // A stage that changes nothing reports the timing the design was written with.
  const PROGRAM_RESULT timed = run_program({VESK_FIT_PATH, "routed.json", "--stage", "64"}, cwd);
  ASSERT_EQ(timed.status, 0) << timed.output;
  const auto wns = clock_wns(timed.output);
  ASSERT_FALSE(wns.empty()) << timed.output;
  EXPECT_EQ(wns.front().first, clock_wns(routed.output).back().second) << timed.output;
}

}  // namespace
