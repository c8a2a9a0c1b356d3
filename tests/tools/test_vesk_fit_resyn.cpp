// vesk_fit at stage 8 with the trick list "resyn -bob -mi 100": the stage
// completes, no clock's WNS gets worse, and the design's Verilog before and
// after the stage is equivalent under yosys and berkeley-abc (registers keep
// their names: cec).
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>

#include "vesk_fit_dumps.h"
#include "vesk_fit_runs.h"
#include "vesk_run_program.h"
#include "vesk_test_support.h"

namespace {

namespace fs = std::filesystem;

struct RESYN_CASE {
  std::string name;
  std::string design;
};

void PrintTo(const RESYN_CASE& c, std::ostream* out) { *out << c.name; }

std::vector<RESYN_CASE> resyn_cases() {
  std::vector<RESYN_CASE> cases;
  for (const char* d : {"pipeline", "fanout", "carry"})
    cases.push_back({d, std::string(VESK_SOURCE_DIR) + "/examples/" + d + ".blif"});
  for (const char* d : {"bigkey", "diffeq", "dsip", "s298", "tseng"})
    cases.push_back({d, std::string(VESK_BENCHMARKS_DIR) + "/mcnc6/" + d + ".blif"});
  return cases;
}

class VeskFitResyn : public ::testing::TestWithParam<RESYN_CASE> {};

TEST_P(VeskFitResyn, TimingNoWorseAndTheDesignStaysEquivalent) {
  const RESYN_CASE& c = GetParam();
  if (!fs::exists(c.design)) GTEST_SKIP() << "design not found at " << c.design;
  SCOPED_TEMP_WORKING_DIRECTORY cwd;
  const PROGRAM_RESULT r =
      run_program({VESK_FIT_PATH, c.design, "--stage", "8", "--set", "vesk_post_quench_tricks=resyn -bob -mi 100",
                   "--set", "vesk_dump_verilog_for_verification=on", "--set", "vesk_resyn_verbose=1", "--set",
                   "msg_debug_level.VESK=2"});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("stage 8: done"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("Internal Error"), std::string::npos) << r.output;

  const std::regex wns(R"(^  (\S+): WNS (-?\d+) ps -> (-?\d+) ps)");
  std::istringstream lines(r.output);
  int clocks = 0;
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (!std::regex_search(line, m, wns)) continue;
    ++clocks;
    EXPECT_GE(std::stoi(m[3]), std::stoi(m[2])) << m[1];
  }
  EXPECT_GT(clocks, 0) << r.output;

  if (!equivalence_tools_on_path()) GTEST_SKIP() << "yosys or berkeley-abc is not installed";
  std::string said;
  ASSERT_TRUE(dumps_to_blif(&said)) << said;
  EXPECT_TRUE(abc_equivalent("cec", "_golden.blif", "_revised.blif", &said)) << said;
  if (c.name != "carry") return;
  // The check can fail: the rewritten design with the LUT in front of its
  // first register complemented is caught.
  ASSERT_NE(r.output.find("Delete old lut"), std::string::npos);
  const std::string revised = "_revised_8_VESK_Post_Quench.v";
  ASSERT_TRUE(complement_first_register_lut(revised));
  ASSERT_EQ(yosys_write_blif({revised}, "VESK_VERILOG", "_broken.blif").status, 0);
  EXPECT_FALSE(abc_equivalent("cec", "_golden.blif", "_broken.blif", &said)) << said;
}

INSTANTIATE_TEST_SUITE_P(Designs, VeskFitResyn, ::testing::ValuesIn(resyn_cases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace

namespace {
// Deletion by flag: an atom the resynthesis deleted and only flagged is out of
// the bump legaliser's sight (and every other walk), so the stage does what it
// does without the flag.
TEST(VeskFitResynDeletionByFlag, TheStageWritesWhatItWritesWithoutTheFlag) {
  SCOPED_TEMP_WORKING_DIRECTORY cwd;
  std::string written[2];
  for (const bool flag : {false, true}) {
    const std::string out = flag ? "flag.json" : "plain.json";
    const PROGRAM_RESULT r = run_program(
        {VESK_FIT_PATH, std::string(VESK_SOURCE_DIR) + "/examples/carry.blif", "--stage", "8", "--set",
         "vesk_post_quench_tricks=resyn", "--set", std::string("vesk_atom_delete_use_flag=") + (flag ? "on" : "off"),
         "-o", out});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.find("Internal Error"), std::string::npos) << r.output;
    written[flag] = design_digest(out);
  }
  EXPECT_EQ(written[true], written[false]);
}
}  // namespace
