// Retiming through the host program: on the examples and the shared designs
// the steps of stages 16 and 1 collect their registers, list candidates, end
// by a stop rule and print their statistics; the moves are not built yet, so
// the netlist and the timing stay as they were.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "vesk_run_program.h"

namespace {

int count(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

std::vector<std::string> designs() {
  std::vector<std::string> out;
  for (const char* name : {"pipeline", "fanout", "carry"})
    out.push_back(std::string(VESK_SOURCE_DIR) + "/examples/" + name + ".blif");
  for (const char* name : {"bigkey", "diffeq", "dsip", "s298", "tseng"})
    out.push_back(std::string(VESK_BENCHMARKS_DIR) + "/mcnc6/" + name + ".blif");
  return out;
}

class VeskFitRetime : public ::testing::TestWithParam<std::string> {};

TEST_P(VeskFitRetime, StagesSixteenAndOneRetimeWithoutChangingTheDesign) {
  if (!std::filesystem::exists(GetParam())) GTEST_SKIP() << GetParam() << " is not there";
  const PROGRAM_RESULT r = run_program(
      {VESK_FIT_PATH, GetParam(), "--stage", "16", "--stage", "1", "--post-apl-ble-opts", "--set",
       "vesk_run_pre_apl_retime=on", "--set", "vesk_run_early_retime=on", "--set", "msg_debug_level.VESK::Retime=3"});
  ASSERT_EQ(r.status, 0) << r.output;
  const std::string& out = r.output;
  EXPECT_GE(count(out, "VESK Retiming Statistics:"), 2) << out;
  EXPECT_EQ(count(out, "Collected "), count(out, "VESK Retiming Statistics:")) << out;
  EXPECT_EQ(count(out, "Queue size set to "), count(out, "Collected ")) << out;
  EXPECT_GE(count(out, "Retime Flop List {"), 2) << out;
  EXPECT_EQ(count(out, "Stopping since no further improvement can be done.") +
                count(out, "Stopping on reaching threshold for continuous non-critical acceptances.") +
                count(out, "Skipping retiming on domain"),
            count(out, "VESK Retiming Statistics:"))
      << out;
  EXPECT_EQ(count(out, "Num Moves Tried: 0"), count(out, "VESK Retiming Statistics:"));
  // Each stage's report: the same atoms and the same timing before and after.
  const std::regex atoms(R"(atoms: (\d+) -> (\d+) \(0 created, 0 deleted, 0 moved\))");
  const std::regex timing(R"(WNS (-?\d+) ps -> (-?\d+) ps, TNS (-?\d+) ps -> (-?\d+) ps)");
  int reports = 0;
  for (auto it = std::sregex_iterator(out.begin(), out.end(), atoms); it != std::sregex_iterator(); ++it, ++reports)
    EXPECT_EQ((*it)[1], (*it)[2]);
  EXPECT_EQ(reports, 2) << out;
  for (auto it = std::sregex_iterator(out.begin(), out.end(), timing); it != std::sregex_iterator(); ++it) {
    EXPECT_EQ((*it)[1], (*it)[2]);
    EXPECT_EQ((*it)[3], (*it)[4]);
  }
}

INSTANTIATE_TEST_SUITE_P(Designs, VeskFitRetime, ::testing::ValuesIn(designs()));

TEST(VeskFitRetimeOption, StageOneRetimesOnlyWithThePostAplBleOption) {
  const std::string design = std::string(VESK_SOURCE_DIR) + "/examples/pipeline.blif";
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
