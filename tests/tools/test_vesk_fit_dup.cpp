// vesk_fit stages running the move and duplicate tricks and high-fanout
// splitting: each completes without an internal error or a lost clock fmax,
// and the design before and after is equivalent once every register copy is
// folded into its original (and by `dsec` where that finishes).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>

#include "vesk_copy_equivalence.h"
#include "vesk_run_program.h"
#include "vesk_test_support.h"
#include "vesk_fit_runs.h"

namespace {

namespace fs = std::filesystem;

struct DUP_CASE {
  std::string name;
  std::string design;
  int strategy;
  std::vector<std::string> keys;
  bool post_apl_ble_opts = false;  // the convex-hull pass runs only with them
  bool copies = true;              // the stage makes register copies
};

void PrintTo(const DUP_CASE& c, std::ostream* out) { *out << c.name; }

std::string shared(const char* name) { return std::string(VESK_BENCHMARKS_DIR) + "/mcnc6/" + name + ".blif"; }

const std::vector<std::string> TRICKS = {"vesk_post_quench_tricks=mdup -mi 30 ; dup ; move ; rdup ; bdup"};
// The early stage at Post APL BLE; without the late switch the margin gap is not asked for.
const std::vector<std::string> SPLIT = {"vesk_run_rdup=1", "vesk_rdup_max_fanout=32", "vesk_late_rdup_use_hfs=off",
                                        "vesk_apl_ble_tricks=roll"};

// The fanout example meets its clock, so no trick tries anything there: the
// tricks and the splitting run on shared designs where they make copies.
std::vector<DUP_CASE> dup_cases() {
  std::vector<DUP_CASE> cases;
  cases.push_back({"s298_split", shared("s298"), 1, SPLIT});
  cases.push_back({"diffeq_tricks", shared("diffeq"), 8, TRICKS});
  // The hull pass changes no logic: with no copies the check is a plain cec.
  cases.push_back({"fanout_hull", example("fanout"), 1, {"vesk_convex_hull_placement=on"}, true, false});
  return cases;
}

class VeskFitDup : public ::testing::TestWithParam<DUP_CASE> {};

TEST_P(VeskFitDup, StageKeepsTheFunctionWithCopiesFolded) {
  const DUP_CASE& c = GetParam();
  if (!fs::exists(c.design)) GTEST_SKIP() << "design not found at " << c.design;
  SCOPED_TEMP_WORKING_DIRECTORY cwd;
  std::vector<std::string> argv = {VESK_FIT_PATH, c.design, "--stage", std::to_string(c.strategy)};
  if (c.post_apl_ble_opts) argv.push_back("--post-apl-ble-opts");
  std::vector<std::string> keys = c.keys;
  for (const char* key : {"vesk_dump_verilog_for_verification=on", "msg_debug_level.VESK=2", "vesk_apply_cfi_check=2",
                          "vesk_rtm_min_success_rate=-1"})
    keys.push_back(key);
  for (const std::string& key : keys) {
    argv.push_back("--set");
    argv.push_back(key);
  }
  const PROGRAM_RESULT r = run_program(argv);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("stage " + std::to_string(c.strategy) + ": done"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("Internal Error"), std::string::npos) << r.output;
  if (c.strategy == 1 && !c.post_apl_ble_opts) {
    EXPECT_NE(r.output.find("Created "), std::string::npos) << r.output;
  }

  if (!equivalence_tools_on_path()) GTEST_SKIP() << "yosys or berkeley-abc is not installed";
  std::string golden, revised;
  for (const fs::directory_entry& entry : fs::directory_iterator(".")) {
    const std::string name = entry.path().filename();
    if (name.rfind("_golden_", 0) == 0) golden = name;
    if (name.rfind("_revised_", 0) == 0) revised = name;
  }
  ASSERT_FALSE(golden.empty() || revised.empty());
  fs::copy_file(golden, "golden.v");
  fs::copy_file(revised, "revised.v");
  ASSERT_EQ(yosys_write_blif({"revised.v"}, "VESK_VERILOG", "names.blif").status, 0);
  const REGISTER_COPY_MAP copies = register_copy_map_from_names(blif_latch_names(file_contents("names.blif")));
  ASSERT_EQ(!copies.empty(), c.copies) << copies.size() << " register copies";
  const COPY_EQUIVALENCE result =
      check_copy_equivalence({"golden.v"}, {"revised.v"}, "VESK_VERILOG", copies, "dup", 10);
  EXPECT_TRUE(result.equivalent) << result.message;
  EXPECT_NE(result.dsec, "not equivalent");
  std::cout << c.name << ": " << copies.size() << " register copies; dsec " << result.dsec << "\n";
  if (c.name != "s298_split") return;
  // The check can fail: a copy whose data input is complemented is caught.
  std::string text = file_contents("revised.v");
  const std::regex copy_line(R"((always @\(posedge \S+ \) \\\S+~DUP\S* +<= )(\S+ ;))");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(text, m, copy_line)) << text;
  text.replace(m.position(2), m.length(2), "~" + m[2].str());
  std::ofstream("broken.v") << text;
  EXPECT_FALSE(check_copy_equivalence({"golden.v"}, {"broken.v"}, "VESK_VERILOG", copies, "broken").equivalent);
}

INSTANTIATE_TEST_SUITE_P(Stages, VeskFitDup, ::testing::ValuesIn(dup_cases()),
                         [](const auto& info) { return info.param.name; });

// Bad numbers in these words go to the parser's rules; the stage completes.
TEST(VeskFitDupList, BadOptionsAndSettingsAreRunThrough) {
  const PROGRAM_RESULT r =
      run_program({VESK_FIT_PATH, example("pipeline"), "--stage", "8", "--set",
                   "vesk_post_quench_tricks=mdup -mi x ; rdup -zz 3 ; move -ma", "--set", "vesk_run_rdup=2", "--set",
                   "vesk_rdup_max_fanout=-5", "--set", "vesk_rdup_bbox_limit=-1", "--set",
                   "vesk_dup_dist_threshold=-3"});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("stage 8: done"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("Internal Error"), std::string::npos) << r.output;
}

// "dsp_unpack" in the lists before routing is a post-route trick: refused
// with one warning for the stage although the recipe runs its lists three
// times, and the lists run without it.
TEST(VeskFitDupList, APostRouteTrickBeforeRoutingIsRefusedOnce) {
  const PROGRAM_RESULT r = run_program({VESK_FIT_PATH, example("pipeline"), "--stage", "8", "--set",
                                        "vesk_post_quench_tricks=dsp_unpack ; roll", "--set",
                                        "vesk_post_quench_tns_tricks=roll ; dsp_unpack", "--set",
                                        "vesk_post_quench_crit_range=100"});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("stage 8: done"), std::string::npos) << r.output;
  const std::string warning = "Warning (VESK): trick dsp_unpack not available before routing";
  const size_t first = r.output.find(warning);
  EXPECT_NE(first, std::string::npos) << r.output;
  EXPECT_EQ(r.output.find(warning, first + 1), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("Post-route DSP unpack"), std::string::npos) << r.output;
}

// A register moved back and forth between two LABs, each move kept without
// gain, made the pass sweep for ever: it is no progress now, and the stage
// ends in seconds.
TEST(VeskFitDupList, AnRdupPassThatGainsNothingEnds) {
  const auto start = std::chrono::steady_clock::now();
  const PROGRAM_RESULT r = run_program(
      {"timeout", "60", VESK_FIT_PATH, example("fanout"), "--stage", "1", "--set", "vesk_apl_ble_tricks=rdup"});
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_EQ(r.status, 0) << "after " << seconds << " s\n" << r.output;
  EXPECT_NE(r.output.find("stage 1: done"), std::string::npos) << r.output;
}

}  // namespace
