// Retiming of registers that read their data input inverted (the register
// packer writes such inputs), through the host program: a move carries the
// inversion into the cell it crosses, so each retiming stage's golden and
// revised dumps stay sequentially equivalent from defined power-ups.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "vesk_fit_dumps.h"
#include "vesk_fit_runs.h"
#include "vesk_run_program.h"
#include "vesk_seq_check.h"
#include "vesk_test_support.h"

namespace {

std::string recipe(const std::string& name) { return std::string(VESK_SOURCE_DIR) + "/examples/recipes/" + name + ".ini"; }

int kept_moves(const std::string& output) {
  int kept = 0;
  const std::regex succeeded(R"(Num Moves Succeeded: (\d+))");
  for (auto it = std::sregex_iterator(output.begin(), output.end(), succeeded); it != std::sregex_iterator(); ++it)
    kept += std::stoi((*it)[1]);
  return kept;
}

// ra feeds n1 and n4; a forward move across n1 bypasses ra and rb, and n1
// then reads a, which ra read inverted.
constexpr const char* TINY = R"(.model tiny
.inputs clk a b c d
.outputs y
.latch a ra re clk 0
.latch b rb re clk 0
.latch c rc re clk 0
.latch d rd re clk 0
.names ra rb n1
11 1
.names n1 rc n2
10 1
01 1
.names n2 rd n3
11 1
.names n3 ra n4
10 1
01 1
.names n4 rb n5
11 1
.names n5 rc n6
10 1
01 1
.latch n6 y re clk 0
.end
)";

TEST(VeskFitRetimeInverted, AForwardMoveCarriesARegistersInvertedDataInput) {
  if (!equivalence_tools_on_path()) GTEST_SKIP() << "yosys or berkeley-abc is not installed";
  SCOPED_TEMP_WORKING_DIRECTORY cwd;
  std::ofstream("tiny.blif") << TINY;
  const PROGRAM_RESULT load = run_program({VESK_FIT_PATH, "tiny.blif", "--clock-period", "500", "-o", "t.json"});
  ASSERT_EQ(load.status, 0) << load.output;
  nlohmann::json file = nlohmann::json::parse(std::ifstream("t.json"));
  int marked = 0;
  for (nlohmann::json& atom : file["atoms"])
    if (atom["type"] == "ff" && atom["name"] == "ra")
      for (nlohmann::json& input : atom["inputs"])
        if (input["port"] == 20) {
          input["inverted"] = true;
          ++marked;
        }
  ASSERT_EQ(marked, 1);
  std::ofstream("t.json") << file.dump(1);
  const PROGRAM_RESULT r = run_program(with_keys({VESK_FIT_PATH, "t.json", "--stage", "16", "-o", "out.json"},
                                                 {"vesk_run_pre_apl_retime=on", "vesk_dump_verilog_for_verification=on",
                                                  "msg_debug_level.VESK::Retime=1"}));
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_GT(kept_moves(r.output), 0) << r.output;
  expect_equivalent_dumps(16);
}

// Every n-th register of a placed example reads its data input inverted;
// each retiming stage of the two recipes that retime, before the BLE
// placement (16) and after the quench (8, late retiming), keeps the
// function.
struct INVERTED_RUN {
  const char* design;  // an example's placed design file, or its BLIF placed first with its power-ups low
  const char* recipe;
  int stage;
};
void PrintTo(const INVERTED_RUN& run, std::ostream* out) { *out << run.design << "_" << run.recipe << "_" << run.stage; }

class VeskFitRetimeInvertedExamples : public ::testing::TestWithParam<INVERTED_RUN> {};

TEST_P(VeskFitRetimeInvertedExamples, EachStageKeepsTheFunction) {
  if (!equivalence_tools_on_path()) GTEST_SKIP() << "yosys or berkeley-abc is not installed";
  const INVERTED_RUN& run = GetParam();
  SCOPED_TEMP_WORKING_DIRECTORY cwd;
  std::string placed = std::string(VESK_SOURCE_DIR) + "/examples/" + run.design + ".json";
  if (!std::filesystem::exists(placed)) {
    const PROGRAM_RESULT place =
        run_program({VESK_FIT_PATH, with_power_ups(example(run.design), "design.blif", false), "-o", "placed.json"});
    ASSERT_EQ(place.status, 0) << place.output;
    placed = "placed.json";
  }
  const std::string inverted = with_inverted_register_inputs(placed, "inverted.json", 2);
  const PROGRAM_RESULT r = run_program(
      with_keys({VESK_FIT_PATH, inverted, "--stage", std::to_string(run.stage), "--ini", recipe(run.recipe)},
                {"vesk_dump_verilog_for_verification=on", "msg_debug_level.VESK::Retime=1"}));
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_FALSE(has(r.output, "Internal Error")) << r.output;
  EXPECT_TRUE(has(r.output, "VESK Retiming Statistics:")) << r.output;
  expect_equivalent_dumps(run.stage);
}

std::vector<INVERTED_RUN> inverted_runs() {
  std::vector<INVERTED_RUN> runs;
  for (const char* design : {"pipeline", "carry"})
    for (const char* name : {"retime", "all"})
      for (int stage : {16, 8}) runs.push_back({design, name, stage});
  // It meets its clock at stage 16, which then skips its domain.
  for (const char* name : {"retime", "all"}) runs.push_back({"dsp_mac_28", name, 8});
  return runs;
}

INSTANTIATE_TEST_SUITE_P(Examples, VeskFitRetimeInvertedExamples, ::testing::ValuesIn(inverted_runs()),
                         [](const ::testing::TestParamInfo<INVERTED_RUN>& info) {
                           std::ostringstream name;
                           PrintTo(info.param, &name);
                           return name.str();
                         });

}  // namespace
