// The pr_mdup trick in vesk_fit after routing, on family 48 and 28: the
// stage runs through, the WNS cost does not fall, and the golden and revised
// dumps are equivalent once every register copy is folded into its original
// (a move into an in-routing slot leaves the copy alone under its
// original's name). The recipe runs through the whole flow.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "vesk_copy_equivalence.h"
#include "vesk_fit_dumps.h"
#include "vesk_fit_runs.h"
#include "vesk_run_program.h"
#include "vesk_test_support.h"

namespace {

namespace fs = std::filesystem;

// Runs vesk_fit through routing at a chosen family and stage with the pr_mdup keys, then checks
// that the stage finishes without an internal error, that it tries post-route moves, and that the
// summed negative WNS does not fall. The golden and revised Verilog dumps are then compared by a
// copy-aware check, which uses a register copy map built from the latch names of the revised dump.
// For pipeline_48 that check must also reject a revised dump with one register's LUT complemented,
// showing it can catch a change. A second suite runs the whole flow with the recipe file and
// counts WNS only from the routing message on.
struct RUN {
  const char* name;
  std::string design;
  int family;
  int stage;
  std::vector<std::string> keys;
};

// Lets gtest show a parameter by its name in test output instead of as raw bytes.
void PrintTo(const RUN& r, std::ostream* out) { *out << r.name; }

std::string shared(const char* name) { return std::string(VESK_BENCHMARKS_DIR) + "/mcnc6/" + name + ".blif"; }

// The WNS cost of a stage's report: the sum of its clocks' negative WNS.
std::pair<int, int> wns_cost(const std::string& output) {
  // Starts at zero, so output without per-clock WNS lines gives {0, 0} and the later comparison
  // passes.
  std::pair<int, int> cost{0, 0};
  for (const auto& [before, after] : clock_wns(output)) {
    // Only slack below zero counts: clocks at -120 then -80 and at 30 then 40 give {-120, -80}, so
    // one clock's gain past zero cannot hide another clock's loss.
    cost.first += std::min(before, 0);
    cost.second += std::min(after, 0);
  }
  return cost;
}

// The stage's dumps folded and compared; `broken` also checks that a
// complemented LUT in the revised dump is caught.
void expect_equivalent_dumps(int stage, bool broken) {
  // Skipping here only leaves this helper; the calling test has already made its other checks.
  if (!equivalence_tools_on_path()) GTEST_SKIP() << "yosys or berkeley-abc is not installed; equivalence not checked";
  // A negative stage picks the dumps without a stage suffix, for example "_golden_"; stage 32
  // picks "_golden_32_".
  const std::string of_stage = stage < 0 ? "" : std::to_string(stage) + "_";
  const std::string golden = stage_dump("_golden_" + of_stage), revised = stage_dump("_revised_" + of_stage);
  ASSERT_FALSE(golden.empty() || revised.empty());
  // The revised dump's latch names, turned into BLIF by yosys, are the only source for the map
  // that folds each copy into its original.
  ASSERT_EQ(yosys_write_blif({revised}, "VESK_VERILOG", "names.blif").status, 0);
  const REGISTER_COPY_MAP copies = register_copy_map_from_names(blif_latch_names(file_contents("names.blif")));
  const COPY_EQUIVALENCE result = check_copy_equivalence({golden}, {revised}, "VESK_VERILOG", copies, "pr", 10);
  EXPECT_TRUE(result.equivalent) << result.message;
  EXPECT_NE(result.dsec, "not equivalent");
  if (!broken) return;
  // Works on a copy so the real revised dump stays untouched; overwrite_existing lets the step run
  // again in the same directory.
  fs::copy_file(revised, "broken.v", fs::copy_options::overwrite_existing);
  ASSERT_TRUE(complement_first_register_lut("broken.v"));
  EXPECT_FALSE(check_copy_equivalence({golden}, {"broken.v"}, "VESK_VERILOG", copies, "broken").equivalent);
}

class VeskFitPrMdup : public ::testing::TestWithParam<RUN> {};

TEST_P(VeskFitPrMdup, TheStageKeepsTheFunctionAndTheWnsCost) {
  const RUN& run = GetParam();
  const std::string& design = run.design;
  if (!fs::exists(design)) GTEST_SKIP() << "design not found at " << design;
  SCOPED_TEMP_WORKING_DIRECTORY cwd;
  // The parameter is const, so the common debug and dump keys are added to a copy of its keys.
  std::vector<std::string> keys = run.keys;
  for (const char* key : {"vesk_dump_verilog_for_verification=on", "vesk_irtm=off", "msg_debug_level.VESK=2",
                          "vesk_pr_mdup_debug_msg=on", "vesk_pr_alm_rot_debug_msg=on"})
    keys.push_back(key);
  const PROGRAM_RESULT r = run_program(with_keys({VESK_FIT_PATH, design, "--route", "--family",
                                                  std::to_string(run.family), "--stage", std::to_string(run.stage)},
                                                 keys));
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(has(r.output, "stage " + std::to_string(run.stage) + ": done")) << r.output;
  EXPECT_FALSE(has(r.output, "Internal Error")) << r.output;
  EXPECT_TRUE(has(r.output, "TRY Post-Route")) << r.output;
  const auto [before, after] = wns_cost(r.output);
  EXPECT_GE(after, before) << r.output;
  // -1 selects the unsuffixed dumps; only the pipeline_48 case also runs the complemented-LUT
  // check.
  expect_equivalent_dumps(-1, std::string(run.name) == "pipeline_48");
}

// Turns on ALM rotation and register duplication into ALM registers alongside pr_mdup, with a
// fanout threshold of 2.
const std::vector<std::string> ALL_ON = {"vesk_post_route_vimo_tricks=pr_mdup", "vesk_pr_alm_rot=on",
                                         "vesk_pr_reg_dup_to_alm_reg=on",
                                         "vesk_pr_reg_dup_to_alm_reg_fanout_threshold=2"};

// The pipeline_28_128 case passes no extra keys, so whatever stage 128 runs by default is what
// gets checked.
INSTANTIATE_TEST_SUITE_P(
    Designs, VeskFitPrMdup,
    ::testing::Values(RUN{"pipeline_48", example("pipeline"), 48, 32, {"vesk_post_route_vimo_tricks=pr_mdup"}},
                      RUN{"fanout_28", example("fanout"), 28, 32, {"vesk_post_route_vimo_tricks=pr_mdup"}},
                      RUN{"carry_48_all", example("carry"), 48, 32, ALL_ON},
                      RUN{"pipeline_28_128", example("pipeline"), 28, 128, {}},
                      RUN{"diffeq_48", shared("diffeq"), 48, 32, {"vesk_post_route_vimo_tricks=pr_mdup"}},
                      RUN{"fanout_28_all", example("fanout"), 28, 32, ALL_ON}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {
// The recipe through the whole flow, on both families.
class VeskFitPrMdupFlow : public ::testing::TestWithParam<std::pair<const char*, int>> {};

TEST_P(VeskFitPrMdupFlow, TheRecipeRunsThroughTheWholeFlow) {
  SCOPED_TEMP_WORKING_DIRECTORY cwd;
  // Each parameter pairs an example name with a family number.
  const auto [name, family] = GetParam();
  const PROGRAM_RESULT r = run_program(
      with_keys({VESK_FIT_PATH, example(name), "--flow", "--family", std::to_string(family), "--ini",
                 std::string(VESK_SOURCE_DIR) + "/examples/recipes/pr_mdup.ini"},
                {"msg_debug_level.VESK=2"}));
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(has(r.output, "stage 512: done")) << r.output;
  EXPECT_FALSE(has(r.output, "Internal Error")) << r.output;
  EXPECT_TRUE(has(r.output, "TRY Post-Route")) << r.output;
  const size_t routed = r.output.find("routing: routed in");
  ASSERT_NE(routed, std::string::npos) << r.output;
  // Cuts the output at the routing message so that timing reports printed before routing are left
  // out of the cost.
  const auto [before, after] = wns_cost(r.output.substr(routed));
  EXPECT_GE(after, before);
}

INSTANTIATE_TEST_SUITE_P(Examples, VeskFitPrMdupFlow,
                         ::testing::Values(std::make_pair("pipeline", 48), std::make_pair("fanout", 28)),
                         [](const auto& info) {
                           return std::string(info.param.first) + "_" + std::to_string(info.param.second);
                         });
}  // namespace
