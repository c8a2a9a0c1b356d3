// The reload check of the skew stages: a run writes its design with -o, the
// design is loaded again and timed, and per clock the WNS, TNS and worst
// hold slack equal what the run's last stage reported, while every clock pin
// the skew value dump lists holds its setting or row clock in the written
// design (tests/programs/vesk_skew_reload_check), and every pin on a
// setting is listed. The block design and the example pipeline on family
// 28, with and without trait 58 and the change manager, diffeq's stage 32
// with the skew-opt trick under the global-skew RACAD, and global skew on
// blocks that take no part; the big matrix is scripts/skew_flow_qor.sh.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "vesk_fit_dumps.h"
#include "vesk_fit_runs.h"
#include "vesk_run_program.h"
#include "vesk_test_support.h"

namespace {

const std::string k_blocks = std::string(VESK_SOURCE_DIR) + "/examples/blocks.json";
const std::string k_skew_opt = std::string(VESK_SOURCE_DIR) + "/examples/recipes/skew_opt.ini";

std::string mcnc(const char* name) { return std::string(VESK_BENCHMARKS_DIR) + "/mcnc6/" + name + ".blif"; }

struct RELOAD_CASE {
  std::string name;
  std::vector<std::string> arguments;  // the design and its loading and stage options
  std::vector<std::string> keys;
  std::string said = {};  // a line the run must print (the skew channel at level 3)
};

void PrintTo(const RELOAD_CASE& c, std::ostream* out) { *out << c.name; }

// Runs the stages, writes "out.json", reloads and times it, and checks;
// the run's output in `said`.
PROGRAM_RESULT run_and_check_reload(const std::vector<std::string>& arguments, const std::vector<std::string>& keys,
                                    std::string* said) {
  std::vector<std::string> argv = {VESK_FIT_PATH};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  for (const char* option : {"-o", "out.json", "--metrics", "run.json"}) argv.emplace_back(option);
  std::vector<std::string> all_keys = keys;
  all_keys.emplace_back("vesk_skew_flop_value_debug=on");
  all_keys.emplace_back("msg_debug_level.VESK::SkewOpt=3");
  const PROGRAM_RESULT run = run_program(with_keys(argv, all_keys));
  *said = run.output;
  if (run.status != 0) return run;
  // Stage 512 with the global step off only times the loaded design.
  const PROGRAM_RESULT reload =
      run_program({VESK_FIT_PATH, "out.json", "--stage", "512", "--set", "flow_call_global_skew_opt=off", "--metrics",
                   "reload.json"});
  if (reload.status != 0) return reload;
  return run_program(
      {VESK_SKEW_RELOAD_CHECK_PATH, "run.json", "reload.json", "out.json", "vesk_dump_skew_values.txt"});
}

std::vector<RELOAD_CASE> reload_cases() {
  const std::vector<std::string> pipeline = {example("pipeline"), "--family", "28", "--route"};
  auto with = [](std::vector<std::string> base, const std::vector<std::string>& more) {
    base.insert(base.end(), more.begin(), more.end());
    return base;
  };
  return {
      {"blocks_256", {k_blocks, "--route", "--stage", "256"}, {}},
      // Without the change manager the RAM is tried on its measured delays
      // and gains as with it.
      {"blocks_256_direct", {k_blocks, "--route", "--stage", "256"}, {"vesk_use_vcm=off"}, "RAM/DSP SkewOptSuccess["},
      {"blocks_512_global", {k_blocks, "--route", "--stage", "512"}, {"flow_call_global_skew_opt=on"}},
      {"blocks_512_global_direct",
       {k_blocks, "--route", "--stage", "512"},
       {"flow_call_global_skew_opt=on", "vesk_use_vcm=off"}},
      // The export's skew-based RACAD call after the stages has no route
      // information of its own and writes the dump last.
      {"blocks_512_global_direct_racad",
       {k_blocks, "--route", "--stage", "512", "--racad"},
       {"flow_call_global_skew_opt=on", "vesk_use_vcm=off"}},
      {"pipeline_256_trait58", with(pipeline, {"--device-trait", "58", "--stage", "256"}), {}},
      {"pipeline_256_512_direct",
       with(pipeline, {"--stage", "256", "--stage", "512"}),
       {"vesk_use_vcm=off", "flow_call_global_skew_opt=on", "vesk_idea_skew_positive_only=off"}},
      {"pipeline_512_global_trait58_direct",
       with(pipeline, {"--device-trait", "58", "--stage", "512"}),
       {"vesk_use_vcm=off", "flow_call_global_skew_opt=on"}},
      // Stage 256 leaves registers on settings the global list lacks (they
      // take no part in stage 512), and the global run pre-shifts every
      // clock edge to allow earlier clocks: its commit takes every shift out.
      {"s298_256_512_global_direct",
       {mcnc("s298"), "--family", "28", "--route", "--stage", "256", "--stage", "512"},
       {"vesk_use_vcm=off", "flow_call_global_skew_opt=on", "vesk_idea_skew_positive_only=off"}},
      {"pipeline_32_skew_opt", with(pipeline, {"--device-trait", "58", "--stage", "32"}),
       {"vesk_post_route_vimo_tricks=skew_opt", "vesk_irtm=off"}},
      // Only the trick changes settings: the stage's end writes the dump.
      {"pipeline_32_skew_opt_alone", with(pipeline, {"--device-trait", "58", "--stage", "32"}),
       {"vesk_post_route_vimo_tricks=skew_opt", "vesk_irtm=off", "vesk_run_post_route_skewopt=off"}},
      // The trick under the global-skew RACAD (mode 2): the settings it keeps
      // survive the RACAD's removal.
      {"diffeq_32_skew_opt_global",
       {mcnc("diffeq"), "--family", "28", "--device-trait", "58", "--route", "--stage", "32", "--ini", k_skew_opt},
       {"flow_call_global_skew_opt=on"}},
  };
}

class VeskFitSkewReload : public testing::TestWithParam<RELOAD_CASE> {};

TEST_P(VeskFitSkewReload, TheWrittenDesignHoldsWhatTheStageReported) {
  const RELOAD_CASE& c = GetParam();
  if (!std::filesystem::exists(c.arguments.front())) GTEST_SKIP() << "design not found at " << c.arguments.front();
  SCOPED_TEMP_WORKING_DIRECTORY cwd;
  std::string said;
  const PROGRAM_RESULT check = run_and_check_reload(c.arguments, c.keys, &said);
  EXPECT_FALSE(has(said, "Internal Error")) << said;
  EXPECT_EQ(check.status, 0) << check.output << "\n" << said;
  EXPECT_TRUE(has(check.output, "reload check: same")) << check.output;
  // Without it the check compares the timing only.
  EXPECT_TRUE(std::filesystem::exists("vesk_dump_skew_values.txt"));
  if (!c.said.empty()) {
    EXPECT_TRUE(has(said, c.said)) << said;
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, VeskFitSkewReload, ::testing::ValuesIn(reload_cases()),
                         [](const testing::TestParamInfo<RELOAD_CASE>& info) { return info.param.name; });

// A block already on a delayed row clock (a change-manager run wrote it)
// in a direct-mode run: its clock pin is measured and tried like any other,
// and the commit writes only what changed.
TEST(VeskFitSkewReloadBlocks, ADirectRunOnABlockAlreadyOnADelayedRowClock) {
  SCOPED_TEMP_WORKING_DIRECTORY cwd;
  const PROGRAM_RESULT first =
      run_program({VESK_FIT_PATH, k_blocks, "--route", "--stage", "256", "-o", "skewed.json"});
  ASSERT_EQ(first.status, 0) << first.output;
  std::string said;
  const PROGRAM_RESULT check =
      run_and_check_reload({"skewed.json", "--stage", "256"}, {"vesk_use_vcm=off"}, &said);
  EXPECT_FALSE(has(said, "Internal Error")) << said;
  EXPECT_EQ(check.status, 0) << check.output << "\n" << said;
  EXPECT_TRUE(has(check.output, "reload check: same")) << check.output;
}

// A routed design loaded from a file, then skew stages without the change
// manager. The greedy measurement moves in-routing registers between row
// clocks, and their clocks hang on the tile's clock tap above the LAB's
// clock line: the line's registers must stay on it. A global run writes its
// kept values as settings: no LAB may end on a third one. The written
// design reloads, holds what the last stage reported, writes back byte for
// byte, and the last stage's golden and revised dumps are equivalent.
struct LOADED_CASE {
  std::string name;
  std::vector<std::string> made;    // how the routed design is made
  std::vector<std::string> stages;  // the stage options on the loaded design
  std::vector<std::string> keys;
  std::string last_stage;
};

void PrintTo(const LOADED_CASE& c, std::ostream* out) { *out << c.name; }

std::vector<LOADED_CASE> loaded_cases() {
  const std::vector<std::string> pipeline = {example("pipeline"), "--family", "28", "--flow"};
  const std::vector<std::string> carry = {example("carry"), "--family", "28", "--device-trait", "58", "--flow"};
  const std::vector<std::string> direct = {"vesk_use_vcm=off"};
  const std::vector<std::string> global = {"flow_call_global_skew_opt=on", "vesk_use_vcm=off"};
  return {
      {"pipeline_256", pipeline, {"--stage", "256"}, direct, "256"},
      {"pipeline_32", pipeline, {"--stage", "32"}, direct, "32"},
      {"carry_512_global", carry, {"--stage", "512"}, global, "512"},
      {"carry_64_128_512_skew_opt", carry, {"--stage", "64", "--stage", "128", "--stage", "512", "--ini", k_skew_opt},
       global, "512"},
  };
}

class VeskFitSkewLoadedDirect : public testing::TestWithParam<LOADED_CASE> {};

TEST_P(VeskFitSkewLoadedDirect, TheWrittenDesignReloadsAndWritesBackTheSame) {
  const LOADED_CASE& c = GetParam();
  SCOPED_TEMP_WORKING_DIRECTORY cwd;
  std::vector<std::string> make = {VESK_FIT_PATH};
  make.insert(make.end(), c.made.begin(), c.made.end());
  for (const char* option : {"-o", "routed.json"}) make.emplace_back(option);
  const PROGRAM_RESULT made = run_program(make);
  ASSERT_EQ(made.status, 0) << made.output;
  std::vector<std::string> arguments = {"routed.json"};
  arguments.insert(arguments.end(), c.stages.begin(), c.stages.end());
  std::vector<std::string> keys = c.keys;
  keys.emplace_back("vesk_dump_verilog_for_verification=on");
  std::string said;
  const PROGRAM_RESULT check = run_and_check_reload(arguments, keys, &said);
  EXPECT_FALSE(has(said, "Internal Error")) << said;
  EXPECT_TRUE(has(said, "stage " + c.last_stage + ": done")) << said;
  ASSERT_EQ(check.status, 0) << check.output << "\n" << said;
  EXPECT_TRUE(has(check.output, "reload check: same")) << check.output;
  const PROGRAM_RESULT back = run_program({VESK_FIT_PATH, "out.json", "-o", "back.json"});
  ASSERT_EQ(back.status, 0) << back.output;
  EXPECT_TRUE(file_contents("out.json") == file_contents("back.json")) << "out.json and back.json differ";

  if (!equivalence_tools_on_path()) GTEST_SKIP() << "yosys or berkeley-abc is not installed";
  ASSERT_TRUE(dumps_to_blif(&said, std::stoi(c.last_stage))) << said;
  EXPECT_TRUE(abc_equivalent("cec", "_golden.blif", "_revised.blif", &said)) << said;
}

INSTANTIATE_TEST_SUITE_P(Runs, VeskFitSkewLoadedDirect, ::testing::ValuesIn(loaded_cases()),
                         [](const testing::TestParamInfo<LOADED_CASE>& info) { return info.param.name; });

// A block whose clock takes no part in a global run (it may not change, or
// its row clock's setting is no candidate value) is never tried: the run
// ends, the written design holds what it reported, and the RAM keeps its
// clock.
struct TAKES_NO_PART_CASE {
  std::string name;
  std::function<std::string()> design;  // writes the design to run, in the working folder
  std::vector<std::string> options;     // the stage options after the design
  std::vector<std::string> keys;
};

void PrintTo(const TAKES_NO_PART_CASE& c, std::ostream* out) { *out << c.name; }

// `from` with one edit of its JSON, as "design.json".
std::string edited(const std::string& from, const std::function<void(nlohmann::json&)>& edit) {
  nlohmann::json design = nlohmann::json::parse(std::ifstream(from));
  edit(design);
  std::ofstream("design.json") << design.dump();
  return "design.json";
}

std::string ram_and_pad_fixed() {
  return edited(k_blocks, [](nlohmann::json& d) {
    for (nlohmann::json& atom : d["atoms"])
      if (atom["name"] == "ram" || atom["name"] == "b") atom["modifiable"] = false;
  });
}

// The RAM on a row clock of setting 4 of the four-value device (no value of
// the global list): a greedy run put it on a delayed row clock.
std::string ram_on_setting_4() {
  const PROGRAM_RESULT first =
      run_program({VESK_FIT_PATH, k_blocks, "--route", "--stage", "256", "-o", "skewed.json"});
  if (first.status != 0 || nlohmann::json::parse(std::ifstream("skewed.json"))["row_clock_delays"].empty()) return "";
  return edited("skewed.json", [](nlohmann::json& d) {
    for (nlohmann::json& row_clock : d["row_clock_delays"]) row_clock[1] = 4;
  });
}

std::vector<TAKES_NO_PART_CASE> takes_no_part_cases() {
  return {
      {"ram_and_pad_fixed_512", ram_and_pad_fixed, {"--route", "--stage", "512"}, {"flow_call_global_skew_opt=on"}},
      {"ram_and_pad_fixed_flow", ram_and_pad_fixed, {"--flow"}, {"flow_call_global_skew_opt=on"}},
      // Earlier clocks allowed: the late RAM is output-critical and would be
      // tried first.
      {"ram_on_setting_4",
       ram_on_setting_4,
       {"--stage", "512"},
       {"flow_call_global_skew_opt=on", "vesk_idea_skew_positive_only=off"}},
  };
}

class VeskFitSkewBlocksTakingNoPart : public testing::TestWithParam<TAKES_NO_PART_CASE> {};

TEST_P(VeskFitSkewBlocksTakingNoPart, GlobalSkewLeavesThemAlone) {
  const TAKES_NO_PART_CASE& c = GetParam();
  SCOPED_TEMP_WORKING_DIRECTORY cwd;
  const std::string design = c.design();
  ASSERT_FALSE(design.empty());
  int ram = -1;  // atom ids follow the file's order
  const nlohmann::json atoms = nlohmann::json::parse(std::ifstream(design))["atoms"];
  for (size_t i = 0; i < atoms.size(); ++i)
    if (atoms[i]["name"] == "ram") ram = static_cast<int>(i);
  ASSERT_NE(ram, -1);
  std::vector<std::string> arguments = {design};
  arguments.insert(arguments.end(), c.options.begin(), c.options.end());
  std::string said;
  const PROGRAM_RESULT check = run_and_check_reload(arguments, c.keys, &said);
  EXPECT_FALSE(has(said, "Internal Error")) << said;
  EXPECT_TRUE(has(said, "stage 512: done")) << said;
  EXPECT_FALSE(has(said, "DSP/RAM core skew Atom ID = " + std::to_string(ram) + "\n")) << said;
  EXPECT_EQ(check.status, 0) << check.output << "\n" << said;
  EXPECT_TRUE(has(check.output, "reload check: same")) << check.output;
}

INSTANTIATE_TEST_SUITE_P(Runs, VeskFitSkewBlocksTakingNoPart, ::testing::ValuesIn(takes_no_part_cases()),
                         [](const testing::TestParamInfo<TAKES_NO_PART_CASE>& info) { return info.param.name; });

}  // namespace
