// vesk_fit stages that run real optimisation: every recipe key names the
// roll trick. Each stage completes, its undo checks never trip, the critical-
// path and TNS modes leave no clock's fmax lower, and the design's Verilog
// before and after the stage is equivalent under yosys and berkeley-abc; the
// dumps show the LUTs on the pins the rolls gave them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "vesk_fit_dumps.h"
#include "vesk_run_program.h"
#include "vesk_test_support.h"
#include "vesk_fit_runs.h"

namespace {

namespace fs = std::filesystem;

struct STAGE_CASE {
  std::string name;
  std::string design;
  int strategy;
  bool pre_roll;
};

void PrintTo(const STAGE_CASE& c, std::ostream* out) { *out << c.name; }

std::vector<STAGE_CASE> stage_cases() {
  std::vector<STAGE_CASE> cases;
  for (const char* d : {"pipeline", "fanout", "carry"})
    for (int s : {1, 8, 16}) cases.push_back({std::string(d) + "_" + std::to_string(s), example(d), s, false});
  cases.push_back({"pipeline_8_pre_roll", example("pipeline"), 8, true});
  // After routing there is no LAB manager and so no roll: the stages run through on the routed design.
  cases.push_back({"pipeline_32", example("pipeline"), 32, false});
  cases.push_back({"pipeline_128", example("pipeline"), 128, false});
  for (const char* d : {"bigkey", "diffeq", "dsip", "s298", "tseng"})
    cases.push_back({std::string(d) + "_8", std::string(VESK_BENCHMARKS_DIR) + "/mcnc6/" + d + ".blif", 8, true});
  return cases;
}

std::vector<std::string> roll_keys(const STAGE_CASE& c) {
  std::vector<std::string> argv;
  for (const char* key :
       {"vesk_apl_ble_tricks=roll", "vesk_interleave_tricks=roll", "vesk_post_quench_tricks=roll",
        "vesk_post_quench_crit_range=200", "vesk_post_quench_tns_tricks=roll", "vesk_post_route_vimo_tricks=roll",
        "vesk_post_route_early_vimo_tricks=roll", "vesk_use_vcm=off", "vesk_apply_cfi_check=2",
        "vesk_dump_verilog_for_verification=on", "report_fmax_per_phase=on", "msg_debug_level.VESK=2",
        "vesk_roll_verbose=1",
        // The retiming step has no moves yet: its success rate would stop the interleave flow.
        "vesk_rtm_min_success_rate=-1"}) {
    argv.push_back("--set");
    argv.push_back(key);
  }
  argv.push_back("--set");
  argv.push_back(c.pre_roll ? "vesk_dispatch_pre_roll=1" : "vesk_dispatch_pre_roll=0");
  return argv;
}

// Per report title, the fmax lines printed under it, in order.
std::map<std::string, std::vector<std::pair<std::string, double>>> fmax_reports(const std::string& output) {
  std::map<std::string, std::vector<std::pair<std::string, double>>> reports;
  const std::regex value(R"(^  (\S+ at \S+): ([0-9.]+) MHz$)");
  std::istringstream in(output);
  std::string title;
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (std::regex_match(line, m, value)) {
      if (!title.empty()) reports[title].push_back({m[1], std::stod(m[2])});
    } else {
      title = line.rfind("Before ", 0) == 0 || line.rfind("After ", 0) == 0 ? line : "";
      if (!title.empty()) reports[title].clear();  // the latest report of a title
    }
  }
  return reports;
}

// A rolled LUT of the revised dump written wrongly is caught: its rotated
// pins with the mask it had before (a rotation without its mask
// permutation), or one signal on two of its pins.
void expect_wrong_rotations_caught() {
  const std::string revised = file_contents(stage_dump("_revised_"));
  const auto changed = changed_lut_lines(stage_dump("_golden_"), stage_dump("_revised_"));
  const auto masked = std::find_if(changed.begin(), changed.end(), [](const auto& lines) {
    return lines.first.substr(0, lines.first.find("))")) != lines.second.substr(0, lines.second.find("))"));
  });
  ASSERT_NE(masked, changed.end());
  const std::string& line = masked->second;
  const std::string old_mask = masked->first.substr(0, masked->first.find("))"));
  const std::string unpermuted = old_mask + line.substr(line.find("))"));
  // The first pin's signal on the second pin too.
  const std::regex pins(R"(\.A\(([^)]*)\), \.B\(([^)]*)\))");
  const std::string doubled = std::regex_replace(line, pins, ".A($1), .B($1)");
  ASSERT_NE(doubled, line);
  std::string said;
  for (const std::string& wrong : {unpermuted, doubled}) {
    std::ofstream("_wrong.v") << std::string(revised).replace(revised.find(line), line.size(), wrong);
    ASSERT_EQ(yosys_write_blif({"_wrong.v"}, "VESK_VERILOG", "_wrong.blif").status, 0);
    EXPECT_FALSE(abc_equivalent("cec", "_golden.blif", "_wrong.blif", &said)) << wrong;
  }
}

class VeskFitRoll : public ::testing::TestWithParam<STAGE_CASE> {};

TEST_P(VeskFitRoll, StageImprovesOrKeepsTimingAndStaysEquivalent) {
  const STAGE_CASE& c = GetParam();
  if (!fs::exists(c.design)) GTEST_SKIP() << "design not found at " << c.design;
  SCOPED_TEMP_WORKING_DIRECTORY cwd;
  std::vector<std::string> argv = {VESK_FIT_PATH, c.design, "--stage", std::to_string(c.strategy)};
  const bool rolls = c.strategy != 32 && c.strategy != 128;
  if (!rolls) argv.push_back("--route");
  for (const std::string& a : roll_keys(c)) argv.push_back(a);
  const PROGRAM_RESULT r = run_program(argv);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("stage " + std::to_string(c.strategy) + ": done"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("Internal Error"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("ROLL LUT: ") != std::string::npos, rolls);
  // After routing the roll trick, which edits through the LAB database, is refused.
  EXPECT_EQ(r.output.find("trick roll not available after routing") != std::string::npos, !rolls) << r.output;
  // The report counts the rolled LUTs, which neither moved nor changed otherwise.
  std::smatch repinned;
  ASSERT_TRUE(std::regex_search(r.output, repinned, std::regex("LUTs with inputs on other pins: ([0-9]+)")));
  EXPECT_EQ(std::stoi(repinned[1]) > 0, rolls) << r.output;

  // Neither the critical-path nor the TNS mode lowers a clock's fmax.
  const auto reports = fmax_reports(r.output);
  int pairs = 0;
  for (const char* mode : {"VESK_APPLY::apply_crit_paths", "VESK_APPLY::apply_tns"}) {
    const auto before = reports.find(std::string("Before ") + mode);
    const auto after = reports.find(std::string("After ") + mode);
    if (before == reports.end() || after == reports.end()) continue;
    ++pairs;
    ASSERT_EQ(before->second.size(), after->second.size());
    for (size_t i = 0; i < before->second.size(); ++i)
      EXPECT_GE(after->second[i].second, before->second[i].second - 0.01) << mode << " " << after->second[i].first;
  }
  EXPECT_EQ(pairs > 0, rolls);

  if (!equivalence_tools_on_path()) GTEST_SKIP() << "yosys or berkeley-abc is not installed";
  std::string said;
  ASSERT_TRUE(dumps_to_blif(&said)) << said;
  EXPECT_TRUE(abc_equivalent("cec", "_golden.blif", "_revised.blif", &said)) << said;
  // A stage whose rolls changed timing changed pins, and the dumps show them.
  const std::regex timing(R"(\S+: WNS (-?\d+) ps -> (-?\d+) ps)");
  for (auto it = std::sregex_iterator(r.output.begin(), r.output.end(), timing); it != std::sregex_iterator(); ++it) {
    if ((*it)[1] != (*it)[2]) {
      EXPECT_FALSE(changed_lut_lines(stage_dump("_golden_"), stage_dump("_revised_")).empty()) << (*it)[0];
    }
  }
  if (c.name == "pipeline_8_pre_roll") expect_wrong_rotations_caught();
  if (c.name != "pipeline_8") return;
  // The check can fail: the revised design with the LUT in front of its first
  // register complemented is caught.
  const std::string revised = "_revised_8_VESK_Post_Quench.v";
  ASSERT_TRUE(complement_first_register_lut(revised));
  ASSERT_EQ(yosys_write_blif({revised}, "VESK_VERILOG", "_broken.blif").status, 0);
  EXPECT_FALSE(abc_equivalent("cec", "_golden.blif", "_broken.blif", &said)) << said;
}

INSTANTIATE_TEST_SUITE_P(Stages, VeskFitRoll, ::testing::ValuesIn(stage_cases()),
                         [](const auto& info) { return info.param.name; });

// A list with a token that names no trick is reported; the stage completes.
TEST(VeskFitRollList, ABadTokenIsReportedAndTheStageCompletes) {
  const PROGRAM_RESULT r = run_program({VESK_FIT_PATH, example("pipeline"), "--stage", "8", "--set",
                                        "vesk_post_quench_tricks=roll ; spin -mi 30"});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("Warning (VESK): Unknown trick 'spin -mi 30' in the trick list \"roll ; spin -mi 30\""),
            std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("stage 8: done"), std::string::npos) << r.output;
}

// A trick named where it cannot run is left out with a warning at the
// default level, once for the stage, and the stage completes: the tricks of
// the LAB database after routing, the post-route tricks before it (which
// would edit through a change manager that is not there), and the post-route
// tricks after routing without the change manager.
TEST(VeskFitRollList, ATrickThatCannotRunIsAWarning) {
  const std::string small = std::string(VESK_SOURCE_DIR) + "/examples/small.json";
  const struct {
    std::vector<std::string> arguments;
    const char* warning;
  } cases[] = {
      {{small, "--stage", "8", "--set", "vesk_post_quench_tricks=skew_opt ; roll"},
       "trick skew_opt not available before routing"},
      {{small, "--stage", "8", "--set", "vesk_post_quench_tricks=pr_mdup"}, "trick pr_mdup not available before routing"},
      {{example("pipeline"), "--stage", "1", "--set", "vesk_apl_ble_tricks=pr_mdup"},
       "trick pr_mdup not available before routing"},
      {{example("pipeline"), "--route", "--stage", "32", "--set", "vesk_post_route_vimo_tricks=roll"},
       "trick roll not available after routing"},
      {{small, "--route", "--stage", "32", "--set", "vesk_post_route_vimo_tricks=mdup"},
       "trick mdup not available after routing"},
      {{small, "--route", "--stage", "128", "--set", "vesk_use_vcm=off", "--set",
        "vesk_post_route_early_vimo_tricks=incr_route"},
       "trick incr_route needs the change manager (vesk_use_vcm); left out"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv = {VESK_FIT_PATH};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    const PROGRAM_RESULT r = run_program(argv);
    const std::string warning = std::string("Warning (VESK): ") + c.warning;
    EXPECT_EQ(r.status, 0) << c.warning << "\n" << r.output;
    const size_t first = r.output.find(warning);
    EXPECT_NE(first, std::string::npos) << warning << "\n" << r.output;
    EXPECT_EQ(r.output.find(warning, first + 1), std::string::npos) << warning << "\n" << r.output;
    EXPECT_TRUE(std::regex_search(r.output, std::regex("stage [0-9]+: done"))) << r.output;
  }
}

}  // namespace
