// The incr_route trick in vesk_fit after routing: every solution kind on, the
// stage runs through, the WNS per clock does not fall, and the golden and
// revised dumps compare under the outside tools (cec while registers keep
// their names, the sequential check once an ALM register moved). The
// post-route recipe of a place-fixup recompile runs end to end, and a kept
// change reloads with the same timing. The recipe runs through the whole
// flow, and with the reschedule recipe a shared design on both families;
// their written designs read back and write again the same.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "vesk_fit_dumps.h"
#include "vesk_fit_runs.h"
#include "vesk_run_program.h"
#include "vesk_seq_check.h"
#include "vesk_test_support.h"

namespace {

namespace fs = std::filesystem;

struct RUN {
  const char* design;
  int stage;
};

void PrintTo(const RUN& r, std::ostream* out) { *out << r.design << "_" << r.stage; }

class VeskFitIncrRoute : public ::testing::TestWithParam<RUN> {};

TEST_P(VeskFitIncrRoute, EveryKindOnKeepsTheFunctionAndTheWns) {
  const RUN& run = GetParam();
  SCOPED_TEMP_WORKING_DIRECTORY cwd;
  // The in-routing retimer, which runs first at stage 32, is left out: the
  // checks below are of the rewrites alone.
  const PROGRAM_RESULT r = run_program(with_keys(
      {VESK_FIT_PATH, example(run.design), "--route", "--stage", std::to_string(run.stage)},
      {"vesk_post_route_vimo_tricks=incr_route -vimo", "vesk_incr_route_resyn_and_reroute=on",
       "vesk_incr_route_change_driver=on", "vesk_enable_alm_ff_only_retime=on",
       "vesk_dump_verilog_for_verification=on", "vesk_irtm=off", "msg_debug_level.VESK=2"}));
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(has(r.output, "stage " + std::to_string(run.stage) + ": done")) << r.output;
  EXPECT_FALSE(has(r.output, "Internal Error")) << r.output;
  EXPECT_TRUE(has(r.output, "TRY Incremental Route")) << r.output;
  for (const auto& [before, after] : clock_wns(r.output)) EXPECT_GE(after, before);
  if (!equivalence_tools_on_path()) GTEST_SKIP() << "yosys or berkeley-abc is not installed; equivalence not checked";
  std::string said;
  ASSERT_TRUE(dumps_to_blif(&said)) << said;
  // Registers moved (a copy toward the loads, or along a routed net) need
  // the sequential check; otherwise they keep their names.
  if (has(r.output, "ACCEPT ALM FF Reschedule Forward") || has(r.output, "ACCEPT Reschedule ") ||
      has(r.output, "ACCEPT Reroute and Reschedule"))
    EXPECT_EQ(vesk_seq_equivalent("_golden.blif", "_revised.blif", 30), "equivalent");
  else
    EXPECT_TRUE(abc_equivalent("cec", "_golden.blif", "_revised.blif", &said)) << said;
}

INSTANTIATE_TEST_SUITE_P(Examples, VeskFitIncrRoute,
                         ::testing::Values(RUN{"pipeline", 32}, RUN{"fanout", 32}, RUN{"carry", 32},
                                           RUN{"pipeline", 128}),
                         [](const auto& info) {
                           return std::string(info.param.design) + "_" + std::to_string(info.param.stage);
                         });

TEST(VeskFitIncrRoute, ABrokenRevisedDumpIsCaught) {
  if (!equivalence_tools_on_path()) GTEST_SKIP() << "yosys or berkeley-abc is not installed";
  SCOPED_TEMP_WORKING_DIRECTORY cwd;
  const PROGRAM_RESULT r = run_program(with_keys({VESK_FIT_PATH, example("pipeline"), "--route", "--stage", "32"},
                                                 {"vesk_post_route_vimo_tricks=incr_route -vimo",
                                                  "vesk_dump_verilog_for_verification=on"}));
  ASSERT_EQ(r.status, 0) << r.output;
  std::string revised;
  for (const fs::directory_entry& entry : fs::directory_iterator("."))
    if (entry.path().filename().string().rfind("_revised_", 0) == 0) revised = entry.path().filename();
  ASSERT_TRUE(complement_first_register_lut(revised));
  std::string said;
  ASSERT_TRUE(dumps_to_blif(&said)) << said;
  EXPECT_FALSE(abc_equivalent("cec", "_golden.blif", "_revised.blif", &said)) << said;
  EXPECT_NE(vesk_seq_equivalent("_golden.blif", "_revised.blif", 10), "equivalent");
}

TEST(VeskFitIncrRoute, ThePlaceFixupRecipeRunsEndToEnd) {
  SCOPED_TEMP_WORKING_DIRECTORY cwd;
  const PROGRAM_RESULT r = run_program(with_keys(
      {VESK_FIT_PATH, example("pipeline"), "--route", "--stage", "32"},
      {"recompile_place_fixup=on", "vesk_run_post_route_flow=0", "vesk_post_route_tricks=incr_route",
       "vesk_incr_route_change_driver=on", "vesk_soln_dump_verilog=on", "vesk_apply_min_wns_window_gain=100",
       "msg_debug_level.VESK=2"}));
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(has(r.output, "Merged 0 router duplicated registers")) << r.output;  // the LAB steps ran
  EXPECT_FALSE(has(r.output, "skipped")) << r.output;
  EXPECT_TRUE(has(r.output, "TRY Incremental Route")) << r.output;
  EXPECT_FALSE(has(r.output, "was not used by any code")) << r.output;
}

TEST(VeskFitIncrRoute, AKeptChangeReloadsWithItsTiming) {
  const std::string design = std::string(VESK_BENCHMARKS_DIR) + "/mcnc6/s298.blif";
  if (!fs::exists(design)) GTEST_SKIP() << "design not found at " << design;
  SCOPED_TEMP_WORKING_DIRECTORY cwd;
  // On s298 the late-input rewrites keep a change (the LUT passes, which
  // run before them, would take those late inputs first).
  const PROGRAM_RESULT r = run_program(with_keys(
      {VESK_FIT_PATH, design, "--route", "--stage", "32", "-o", "routed.json"},
      {"vesk_post_route_vimo_tricks=incr_route -vimo", "vesk_incr_route_resyn_and_reroute=on",
       "vesk_irtm=off", "vesk_lut_rot=off", "vesk_pr_resyn=off", "vesk_pr_rminv=off", "msg_debug_level.VESK=2",
       "vesk_dump_verilog_for_verification=on"}));
  ASSERT_EQ(r.status, 0) << r.output;
  ASSERT_TRUE(has(r.output, "ACCEPT Resyn and Reroute")) << r.output;
  const std::vector<std::pair<int, int>> first = clock_wns(r.output);
  ASSERT_FALSE(first.empty());
  const PROGRAM_RESULT again = run_program(
      with_keys({VESK_FIT_PATH, "routed.json", "--stage", "32"}, {"vesk_post_route_vimo=off", "vesk_irtm=off"}));
  ASSERT_EQ(again.status, 0) << again.output;
  const std::vector<std::pair<int, int>> second = clock_wns(again.output);
  ASSERT_EQ(second.size(), first.size());
  for (size_t k = 0; k < first.size(); ++k) EXPECT_EQ(second[k].first, first[k].second);
  EXPECT_EQ(reloaded_verilog_differs("routed.json", stage_dump("_revised_")), "");
}

}  // namespace

namespace {
// Family 48 has no skew steps: the global-skew RACAD applies nothing.
TEST(VeskFitIncrRoute, TheAlmRegisterTryAsksForGlobalSkewRacadWhichAppliesNothingOffFamily28) {
  SCOPED_TEMP_WORKING_DIRECTORY cwd;
  const PROGRAM_RESULT r = run_program(with_keys(
      {VESK_FIT_PATH, example("pipeline"), "--route", "--stage", "32"},
      {"vesk_post_route_vimo_tricks=incr_route -vimo", "vesk_enable_alm_ff_only_retime=on",
       "vesk_alm_ff_fwd_retime_use_incr_racad=on", "msg_debug_level.VESK=3"}));
  ASSERT_EQ(r.status, 0) << r.output;
  ASSERT_TRUE(has(r.output, "TRY ALM FF Reschedule Forward")) << r.output;
  EXPECT_TRUE(has(r.output, "RACAD mode 2: the device family has no skew steps; no skews applied")) << r.output;
  EXPECT_TRUE(has(r.output, "stage 32: done")) << r.output;
}
}  // namespace

namespace {
// On family 28 through the whole flow: after a skew-based RACAD stage whose
// skews nobody collected and after the in-routing retimer made slot
// registers, the try's own global-skew RACAD (whose global steps skip: the
// key is off) drops those skews, and the run ends.
TEST(VeskFitIncrRoute, TheAlmRegisterTrysRacadDropsUncollectedSkewsOnFamily28) {
  const std::string design = std::string(VESK_BENCHMARKS_DIR) + "/mcnc6/tseng.blif";
  if (!std::filesystem::exists(design)) GTEST_SKIP() << "design not found at " << design;
  SCOPED_TEMP_WORKING_DIRECTORY cwd;
  const PROGRAM_RESULT r = run_program(with_keys(
      {VESK_FIT_PATH, design, "--family", "28", "--flow", "--ini",
       std::string(VESK_SOURCE_DIR) + "/examples/recipes/incr_route.ini"},
      {"vesk_enable_alm_ff_only_retime=on", "vesk_alm_ff_fwd_retime_use_incr_racad=on", "msg_debug_level.VESK=3"}));
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_FALSE(has(r.output, "Internal Error")) << r.output;
  EXPECT_TRUE(has(r.output, "TRY ALM FF Reschedule Forward")) << r.output;
  EXPECT_TRUE(has(r.output, "clock-edge skews of an earlier RACAD run were not collected; dropped")) << r.output;
}
}  // namespace

namespace {
TEST(VeskFitIncrRoute, TheRecipeRunsBothPostRouteStages) {
  SCOPED_TEMP_WORKING_DIRECTORY cwd;
  const PROGRAM_RESULT r = run_program(with_keys(
      {VESK_FIT_PATH, example("pipeline"), "--route", "--stage", "128", "--stage", "32", "--ini",
       std::string(VESK_SOURCE_DIR) + "/examples/recipes/incr_route.ini"},
      {"msg_debug_level.VESK=2"}));
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(has(r.output, "stage 128: done")) << r.output;
  EXPECT_TRUE(has(r.output, "stage 32: done")) << r.output;
  EXPECT_TRUE(has(r.output, "TRY Resyn and Reroute")) << r.output;
  EXPECT_TRUE(has(r.output, "TRY ALM FF Reschedule Forward")) << r.output;
  EXPECT_FALSE(has(r.output, "Warning")) << r.output;
  for (const auto& [before, after] : clock_wns(r.output)) EXPECT_GE(after, before);
}
}  // namespace

namespace {
// The recipe through the whole flow: the post-route stages see what the
// pre-route stages, the host steps and the router left, and at stage 32 the
// in-routing retimer runs before the rewrites.
class VeskFitIncrRouteFlow : public ::testing::TestWithParam<const char*> {};

TEST_P(VeskFitIncrRouteFlow, TheRecipeRunsThroughTheWholeFlow) {
  SCOPED_TEMP_WORKING_DIRECTORY cwd;
  const std::string design = with_power_ups(example(GetParam()), "design.blif", false);
  const PROGRAM_RESULT r = run_program(
      with_keys({VESK_FIT_PATH, design, "--flow", "--ini",
                 std::string(VESK_SOURCE_DIR) + "/examples/recipes/incr_route.ini"},
                {"vesk_dump_verilog_for_verification=on", "msg_debug_level.VESK=2"}));
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(has(r.output, "stage 512: done")) << r.output;
  EXPECT_FALSE(has(r.output, "Internal Error")) << r.output;
  EXPECT_TRUE(has(r.output, "TRY Incremental Route")) << r.output;
  const size_t routed = r.output.find("routing: routed in");
  ASSERT_NE(routed, std::string::npos) << r.output;
  const std::vector<std::pair<int, int>> post_route = clock_wns(r.output.substr(routed));
  EXPECT_FALSE(post_route.empty()) << r.output;
  for (const auto& [before, after] : post_route) EXPECT_GE(after, before);
  if (!equivalence_tools_on_path()) GTEST_SKIP() << "yosys or berkeley-abc is not installed; equivalence not checked";
  for (const int stage : {128, 32}) {
    SCOPED_TRACE("stage " + std::to_string(stage));
    std::string said;
    ASSERT_TRUE(dumps_to_blif(&said, stage)) << said;
    const std::string of_stage = std::to_string(stage) + "_";
    // Here the in-routing retimer moves registers too, so the dumps decide.
    if (dump_registers(stage_dump("_golden_" + of_stage)) != dump_registers(stage_dump("_revised_" + of_stage)))
      EXPECT_EQ(vesk_seq_equivalent("_golden.blif", "_revised.blif", 30), "equivalent");
    else
      EXPECT_TRUE(abc_equivalent("cec", "_golden.blif", "_revised.blif", &said)) << said;
  }
}

INSTANTIATE_TEST_SUITE_P(Examples, VeskFitIncrRouteFlow, ::testing::Values("pipeline", "fanout", "carry"),
                         [](const auto& info) { return std::string(info.param); });
}  // namespace

namespace {
// A shared design through the whole flow with the post-route recipes on
// both families, every latch low: the written design, loaded again, has no
// combinational loop (a try the loop guard refused prints the loop it would
// have closed, and keeps nothing), and the stage-32 dumps, where registers
// moved, are sequentially equivalent from power-up.
struct SHARED_FLOW {
  const char* recipe;
  const char* family;
};

void PrintTo(const SHARED_FLOW& f, std::ostream* out) { *out << f.recipe << "_" << f.family; }

class VeskFitPostRouteRecipes : public ::testing::TestWithParam<SHARED_FLOW> {};

TEST_P(VeskFitPostRouteRecipes, DiffeqKeepsWhatItComputes) {
  const std::string source = std::string(VESK_BENCHMARKS_DIR) + "/mcnc6/diffeq.blif";
  if (!fs::exists(source)) GTEST_SKIP() << "design not found at " << source;
  SCOPED_TEMP_WORKING_DIRECTORY cwd;
  const std::string design = with_power_ups(source, "design.blif", false);
  const PROGRAM_RESULT r = run_program(with_keys(
      {VESK_FIT_PATH, design, "--family", GetParam().family, "--flow", "--ini",
       std::string(VESK_SOURCE_DIR) + "/examples/recipes/" + GetParam().recipe + ".ini", "-o", "out.json"},
      {"vesk_dump_verilog_for_verification=on", "msg_debug_level.VESK=2"}));
  ASSERT_EQ(r.status, 0) << r.output;
  ASSERT_TRUE(has(r.output, "routing: routed in")) << r.output;
  const PROGRAM_RESULT written = run_program({VESK_FIT_PATH, "out.json"});
  ASSERT_EQ(written.status, 0) << written.output;
  EXPECT_FALSE(has(written.output, "Combinational loop")) << written.output;
  if (!equivalence_tools_on_path()) GTEST_SKIP() << "yosys or berkeley-abc is not installed; equivalence not checked";
  std::string said;
  ASSERT_TRUE(dumps_to_blif(&said, 32)) << said;
  EXPECT_EQ(vesk_seq_equivalent("_golden.blif", "_revised.blif", 60), "equivalent");
}

INSTANTIATE_TEST_SUITE_P(Shared, VeskFitPostRouteRecipes,
                         ::testing::Values(SHARED_FLOW{"reschedule", "48"}, SHARED_FLOW{"reschedule", "28"},
                                           SHARED_FLOW{"incr_route", "48"}, SHARED_FLOW{"incr_route", "28"}),
                         [](const auto& info) { return std::string(info.param.recipe) + "_" + info.param.family; });
}  // namespace

namespace {
// dsip on family 28 with the in-routing register moves of both recipes, at
// stage 32, stages 128 and 32, and through the flow: a skew step after the
// moves once put a slot register's clock on another row clock while the LAB
// clock line below its tap stayed, and the clock route held the tap twice.
// Every run writes its design, which reads back and writes again byte for byte.
struct WRITE_BACK {
  const char* recipe;
  const char* period;
  const char* stages;  // "32", "128_32" or "flow"
};

void PrintTo(const WRITE_BACK& w, std::ostream* out) { *out << "dsip_" << w.recipe << "_" << w.period << "_" << w.stages; }

class VeskFitPostRouteWriteBack : public ::testing::TestWithParam<WRITE_BACK> {};

TEST_P(VeskFitPostRouteWriteBack, WritesBackTheSame) {
  const std::string source = std::string(VESK_BENCHMARKS_DIR) + "/mcnc6/dsip.blif";
  if (!fs::exists(source)) GTEST_SKIP() << "design not found at " << source;
  SCOPED_TEMP_WORKING_DIRECTORY cwd;
  const WRITE_BACK& w = GetParam();
  const std::map<std::string, std::vector<std::string>> runs = {
      {"32", {"--route", "--stage", "32"}},
      {"128_32", {"--route", "--stage", "128", "--stage", "32"}},
      {"flow", {"--flow"}}};
  std::vector<std::string> argv = {VESK_FIT_PATH, source, "--family", "28", "--clock-period", w.period, "--ini",
                                   std::string(VESK_SOURCE_DIR) + "/examples/recipes/" + w.recipe + ".ini",
                                   "-o", "a.json"};
  argv.insert(argv.end(), runs.at(w.stages).begin(), runs.at(w.stages).end());
  const PROGRAM_RESULT r = run_program(argv);
  ASSERT_EQ(r.status, 0) << r.output;
  const PROGRAM_RESULT back = run_program({VESK_FIT_PATH, "a.json", "-o", "b.json"});
  ASSERT_EQ(back.status, 0) << back.output;
  EXPECT_TRUE(file_contents("a.json") == file_contents("b.json")) << "a.json and b.json differ";
}

std::vector<WRITE_BACK> write_back_runs() {
  std::vector<WRITE_BACK> runs;
  for (const char* recipe : {"reschedule", "incr_route"})
    for (const char* period : {"2000", "1500"})
      for (const char* stages : {"32", "128_32", "flow"}) runs.push_back({recipe, period, stages});
  return runs;
}

INSTANTIATE_TEST_SUITE_P(Shared, VeskFitPostRouteWriteBack, ::testing::ValuesIn(write_back_runs()),
                         [](const auto& info) {
                           return std::string("dsip_") + info.param.recipe + "_" + info.param.period + "_" +
                                  info.param.stages;
                         });
}  // namespace
