// Retiming through the host program, on the examples and the shared designs:
// each retiming stage moves registers, never makes a clock's WNS worse,
// never trips the cost check, and its golden and revised Verilog dumps are
// sequentially equivalent by the outside tools.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "vesk_dump_check.h"
#include "vesk_run_program.h"
#include "vesk_seq_check.h"
#include "vesk_test_support.h"
#include "vesk_fit_runs.h"

namespace {

namespace fs = std::filesystem;

int count(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

std::string shared_design(const char* name) { return std::string(VESK_BENCHMARKS_DIR) + "/mcnc6/" + name + ".blif"; }

// One retiming stage: 16, 1 and 8 run their steps with their switches; the
// dumps are named after the stage. `moves` is set where the design's
// Leiserson-Saxe bound is below its critical path and it fails its clock, so
// a stage that keeps no move has failed.
struct STAGE_RUN {
  std::string design;
  int stage;
  bool moves = false;
};
void PrintTo(const STAGE_RUN& run, std::ostream* out) { *out << fs::path(run.design).stem().string() << "_" << run.stage; }

std::vector<std::string> stage_arguments(int stage) {
  switch (stage) {
    case 16: return {"--stage", "16", "--set", "vesk_run_pre_apl_retime=on"};
    case 1: return {"--stage", "1", "--post-apl-ble-opts", "--set", "vesk_run_early_retime=on"};
    case 8: return {"--stage", "8", "--set", "vesk_run_late_retime=on"};
    default: return {"--stage", std::to_string(stage)};
  }
}

std::string dump_title(int stage) {
  switch (stage) {
    case 16: return "16_VESK_Pre_APL-BLE";
    case 1: return "1_VESK_Post_APL-BLE";
    case 8: return "8_VESK_Post_Quench";
    default: return std::to_string(stage);
  }
}

// A directory of its own per test, removed at the end.
class TEMP_DIR {
 public:
  TEMP_DIR() {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    for (char& c : name)
      if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    m_path = fs::temp_directory_path() / ("vesk_rtm_" + std::to_string(getpid()) + "_" + name);
    fs::create_directories(m_path);
  }
  ~TEMP_DIR() { fs::remove_all(m_path); }
  std::string file(const std::string& name) const { return (m_path / name).string(); }
  std::string str() const { return m_path.string(); }

 private:
  fs::path m_path;
};

PROGRAM_RESULT run_stage(const STAGE_RUN& run, const TEMP_DIR& dir) {
  std::vector<std::string> argv{VESK_FIT_PATH, run.design};
  for (const std::string& a : stage_arguments(run.stage)) argv.push_back(a);
  for (const char* setting : {"vesk_dump_verilog_for_verification=on", "vesk_rtm_cost_check=on",
                              "msg_debug_level.VESK::Retime=1"}) {
    argv.push_back("--set");
    argv.push_back(setting);
  }
  return run_program(argv, dir.str());
}

// The golden and revised dumps of the stage, as BLIF; "" when both convert.
std::string dumps_to_blif(const TEMP_DIR& dir, int stage) {
  for (const char* side : {"golden", "revised"}) {
    const std::string error =
        vesk_verilog_to_blif(dir.file(std::string("_") + side + "_" + dump_title(stage) + ".v"), dir.file(std::string(side) + ".blif"));
    if (!error.empty()) return error;
  }
  return "";
}

class VeskFitRetime : public ::testing::TestWithParam<STAGE_RUN> {};

TEST_P(VeskFitRetime, MovesKeepTheFunctionAndNeverLoseWns) {
  const STAGE_RUN& run = GetParam();
  if (!fs::exists(run.design)) GTEST_SKIP() << run.design << " is not there";
  TEMP_DIR dir;
  const PROGRAM_RESULT r = run_stage(run, dir);
  ASSERT_EQ(r.status, 0) << r.output;
  const std::string& out = r.output;
  EXPECT_GE(count(out, "VESK Retiming Statistics:"), 1) << out;
  EXPECT_EQ(count(out, "WNS Cost Mismatch"), 0) << out;
  int kept = 0;
  const std::regex succeeded(R"(Num Moves Succeeded: (\d+))");
  for (auto it = std::sregex_iterator(out.begin(), out.end(), succeeded); it != std::sregex_iterator(); ++it)
    kept += std::stoi((*it)[1]);
  if (run.moves) {
    EXPECT_GT(kept, 0) << out;
  }
  // Per clock, the stage's report: WNS a ps -> b ps with b >= a.
  const std::regex timing(R"((\S+): WNS (-?\d+) ps -> (-?\d+) ps)");
  int clocks = 0;
  for (auto it = std::sregex_iterator(out.begin(), out.end(), timing); it != std::sregex_iterator(); ++it, ++clocks)
    EXPECT_GE(std::stoi((*it)[3]), std::stoi((*it)[2])) << (*it)[1];
  EXPECT_GE(clocks, 1) << out;
  // Registers moved at stage 8 are named "~LRTM", elsewhere "~RTM".
  std::ifstream dump(dir.file("_revised_" + dump_title(run.stage) + ".v"));
  const std::string revised((std::istreambuf_iterator<char>(dump)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(revised.empty());
  EXPECT_EQ(revised.find(run.stage == 8 ? "~RTM" : "~LRTM"), std::string::npos);
  if (!equivalence_tools_on_path()) GTEST_SKIP() << "yosys or berkeley-abc is not installed; equivalence not checked";
  ASSERT_EQ(dumps_to_blif(dir, run.stage), "");
  EXPECT_EQ(vesk_seq_equivalent(dir.file("golden.blif"), dir.file("revised.blif"), 60), "equivalent");
}

std::vector<STAGE_RUN> stage_runs() {
  std::vector<STAGE_RUN> runs;
  // fanout meets its clock: nothing needs moving.
  for (const char* name : {"pipeline", "fanout", "carry"})
    for (int stage : {16, 1, 8}) runs.push_back({example(name), stage, std::string(name) != "fanout"});
  // The shared designs at stage 8 only, to keep the suite's time (the
  // retiming report runs stage 1 on them too). On bigkey and dsip every
  // critical register sits behind an inverter LUT, which no move crosses
  // while power-up values are kept; s298 is at its bound already.
  for (const char* name : {"bigkey", "diffeq", "dsip", "s298", "tseng"}) {
    const std::string design(name);
    runs.push_back({shared_design(name), 8, design == "diffeq" || design == "tseng"});
  }
  return runs;
}

INSTANTIATE_TEST_SUITE_P(Designs, VeskFitRetime, ::testing::ValuesIn(stage_runs()),
                         [](const ::testing::TestParamInfo<STAGE_RUN>& info) {
                           std::ostringstream name;
                           PrintTo(info.param, &name);
                           return name.str();
                         });

// The unbalanced pipeline gets faster at stage 1.
TEST(VeskFitRetimeExample, ThePipelineImproves) {
  TEMP_DIR dir;
  const PROGRAM_RESULT r = run_stage({example("pipeline"), 1}, dir);
  ASSERT_EQ(r.status, 0) << r.output;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.output, m, std::regex(R"(clk: WNS (-?\d+) ps -> (-?\d+) ps)"))) << r.output;
  EXPECT_GT(std::stoi(m[2]), std::stoi(m[1]));
}

// The check of the dumps can fail: the revised dump with one bit flipped in
// the LUT in front of the register chain to the first output is caught by
// the sequential miter's bounded model check and by its simulation.
TEST(VeskFitRetimeRecipe, ARevisedDumpWithOneLutBitFlippedIsCaught) {
  if (!equivalence_tools_on_path()) GTEST_SKIP() << "yosys or berkeley-abc is not installed";
  TEMP_DIR dir;
  const PROGRAM_RESULT r = run_stage({example("pipeline"), 1}, dir);
  ASSERT_EQ(r.status, 0) << r.output;
  const std::string revised = dir.file("_revised_" + dump_title(1) + ".v");
  std::ifstream in(revised);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Back from the output through the registers that feed it to a LUT.
  std::string signal = "\\y[0]";
  std::smatch m;
  while (std::regex_search(text, m, std::regex("always @\\(posedge \\\\clk \\) " +
                                               std::regex_replace(signal, std::regex(R"([\\\[\]])"), R"(\$&)") +
                                               R"(  <= (\\\S+) ;)")))
    signal = m[1];
  const size_t at = text.find("Z(" + signal + " )");
  ASSERT_NE(at, std::string::npos) << signal;
  const size_t line = text.rfind("64'h", at);
  ASSERT_NE(line, std::string::npos);
  char& digit = text[line + 4 + 15];  // the mask's bit 0: every input high
  digit = "0123456789abcdef"[std::stoi(std::string(1, digit), nullptr, 16) ^ 1];
  std::ofstream(dir.file("broken.v")) << text;
  ASSERT_EQ(vesk_verilog_to_blif(dir.file("_golden_" + dump_title(1) + ".v"), dir.file("golden.blif")), "");
  ASSERT_EQ(vesk_verilog_to_blif(dir.file("broken.v"), dir.file("broken.blif")), "");
  const std::string verdict = vesk_seq_miter_check(dir.file("golden.blif"), dir.file("broken.blif"));
  EXPECT_EQ(verdict.rfind("bmc3: ", 0), 0u) << verdict;
  EXPECT_NE(verdict.find("was asserted in frame"), std::string::npos) << verdict;
  const PROGRAM_RESULT sim = run_program(
      {"berkeley-abc", "-c", "miter " + dir.file("golden.blif") + " " + dir.file("broken.blif") + "; zero; sim -F 1000 -W 16"});
  EXPECT_NE(sim.output.find("asserted output"), std::string::npos) << sim.output;
}

// With vesk_rtm_dump_verilog each kept move leaves its region before
// ("rtm_orig") and after ("rtm_retimed"). On carry at stage 1 many are
// backward moves whose deleted register fed a pad: the region's port of that
// register is then driven from the cell that now carries it, and the pairs
// compare port by port. Such a port driven from another input is caught.
// Each check takes seconds, so an even spread of about eight pairs and the
// first two with a carried port are checked, not all of them.
TEST(VeskFitRetimeDumps, KeptMovesOfCarryAtStageOneLeaveEquivalentPairs) {
  if (!equivalence_tools_on_path()) GTEST_SKIP() << "yosys or berkeley-abc is not installed";
  TEMP_DIR dir;
  const PROGRAM_RESULT r = run_program({VESK_FIT_PATH, example("carry"), "--stage", "1", "--post-apl-ble-opts", "--set",
                                        "vesk_run_early_retime=on", "--set", "vesk_rtm_dump_verilog=on"},
                                       dir.str());
  ASSERT_EQ(r.status, 0) << r.output;
  std::vector<std::string> improved;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir.file("vdump")))
    if (entry.path().string().ends_with("_improved.v")) improved.push_back(entry.path().string());
  std::sort(improved.begin(), improved.end());
  ASSERT_FALSE(improved.empty());
  std::string carried;  // the first pair with a carried port
  int carried_checked = 0;
  const size_t step = (improved.size() + 7) / 8;
  for (size_t i = 0; i < improved.size(); ++i) {
    const std::string& after = improved[i];
    const bool carries = file_contents(after).find("// Outputs carried by other drivers") != std::string::npos;
    if (i % step != 0 && !(carries && carried_checked < 2)) continue;
    carried_checked += carries;
    const std::string before = after.substr(0, after.size() - 11) + "_golden.v";
    ASSERT_EQ(vesk_dump_to_blif(before, "rtm_orig", dir.file("golden.blif")), "");
    ASSERT_EQ(vesk_dump_to_blif(after, "rtm_retimed", dir.file("improved.blif")), "");
    EXPECT_EQ(vesk_seq_equivalent(dir.file("golden.blif"), dir.file("improved.blif"), 20), "equivalent") << after;
    if (carried.empty() && carries) carried = after;
  }
  ASSERT_FALSE(carried.empty()) << "no backward move past a pad";

  std::string text = file_contents(carried);
  std::smatch input, assign;
  ASSERT_TRUE(std::regex_search(text, input, std::regex(R"(// Input wire assignments\nassign \{\n +(\w+))")));
  const size_t section = text.find("// Outputs carried by other drivers\n");
  const std::string rest = text.substr(section);
  ASSERT_TRUE(std::regex_search(rest, assign, std::regex(R"(assign (\w+) = (\S+);)")));
  ASSERT_NE(assign[2].str(), input[1].str());
  text.replace(section + assign.position(2), assign.length(2), input[1].str());
  std::ofstream(dir.file("broken.v")) << text;
  const std::string before = carried.substr(0, carried.size() - 11) + "_golden.v";
  ASSERT_EQ(vesk_dump_to_blif(before, "rtm_orig", dir.file("golden.blif")), "");
  ASSERT_EQ(vesk_dump_to_blif(dir.file("broken.v"), "rtm_retimed", dir.file("broken.blif")), "");
  EXPECT_NE(vesk_seq_equivalent(dir.file("golden.blif"), dir.file("broken.blif"), 20), "equivalent");
}

TEST(VeskFitRetimeOption, StageOneRetimesOnlyWithThePostAplBleOption) {
  const std::string design = example("pipeline");
  for (bool option : {false, true}) {
    std::vector<std::string> argv{VESK_FIT_PATH, design, "--stage", "1", "--set", "vesk_run_early_retime=on",
                                  "--set", "msg_debug_level.VESK::Retime=1"};
    if (option) argv.push_back("--post-apl-ble-opts");
    const PROGRAM_RESULT r = run_program(argv);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(count(r.output, "VESK Retime disabled.") > 0, !option) << r.output;
    EXPECT_EQ(count(r.output, "VESK Retiming Statistics:") > 0, option) << r.output;
  }
}

}  // namespace
