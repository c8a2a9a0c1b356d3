// The post-route LUT passes in vesk_fit after routing: by default on both
// families with in-routing register slots, each key switching its pass off,
// the statistics lines printed, the WNS not falling, and the golden and
// revised dumps equal under cec (registers keep their names with the
// in-routing retimer off), or sequentially from power-up after the retimer's
// moves. The recipe runs through the whole flow.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>

#include "vesk_fit_dumps.h"
#include "vesk_fit_runs.h"
#include "vesk_run_program.h"
#include "vesk_seq_check.h"
#include "vesk_test_support.h"

namespace {

struct RUN {
  const char* family;
  int stage;
};

class VeskFitLutopt : public ::testing::TestWithParam<RUN> {};

TEST_P(VeskFitLutopt, ThePassesRunKeepTheFunctionAndTheWns) {
  const RUN& run = GetParam();
  SCOPED_TEMP_WORKING_DIRECTORY cwd;
  // A clock tight enough that timing still fails after rotation, so that
  // every pass runs.
  const PROGRAM_RESULT r = run_program(with_keys(
      {VESK_FIT_PATH, example("pipeline"), "--clock-period", "1800", "--family", run.family, "--route", "--stage",
       std::to_string(run.stage)},
      {"vesk_dump_verilog_for_verification=on", "vesk_irtm=off", "msg_debug_level.VESK=2"}));
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_FALSE(has(r.output, "Internal Error")) << r.output;
  EXPECT_TRUE(has(r.output, "VM Debug: implement vesk_lut_rot(0) stats tries ")) << r.output;
  EXPECT_TRUE(has(r.output, "VM Debug: implement vesk_pr_resyn(0) stats tries ")) << r.output;
  EXPECT_EQ(has(r.output, "VM Debug: implement vesk_pr_rminv(0) stats tries "), run.stage == 32) << r.output;
  // Each says at the default level what it did.
  EXPECT_TRUE(std::regex_search(r.output, std::regex(R"(Info \(VESK\): Post-route vesk_lut_rot: \d+ rewrites tried, \d+ kept)")))
      << r.output;
  for (const auto& [before, after] : clock_wns(r.output)) EXPECT_GT(after, before);
  if (!equivalence_tools_on_path()) GTEST_SKIP() << "yosys or berkeley-abc is not installed; equivalence not checked";
  std::string said;
  ASSERT_TRUE(dumps_to_blif(&said)) << said;
  EXPECT_TRUE(abc_equivalent("cec", "_golden.blif", "_revised.blif", &said)) << said;
}

INSTANTIATE_TEST_SUITE_P(Pipeline, VeskFitLutopt, ::testing::Values(RUN{"48", 32}, RUN{"28", 32}, RUN{"48", 128}),
                         [](const auto& info) {
                           return std::string("family") + info.param.family + "_" + std::to_string(info.param.stage);
                         });

// The inputs of a design file that read no net yet carry "inverted".
int inverted_inputs_without_net(const std::string& design) {
  int count = 0;
  const nlohmann::json file = nlohmann::json::parse(std::ifstream(design));
  for (const nlohmann::json& atom : file["atoms"])
    for (const nlohmann::json& input : atom.value("inputs", nlohmann::json::array()))
      if (input.value("inverted", false) && !input.contains("net")) ++count;
  return count;
}

// Every LUT data input read inverted, registers powering up low: at stage 32
// the rotation runs after the in-routing retimer's moves, each flag goes with
// its signal, the result is written and loads again, and the dumps (whose
// registers the retimer renamed) are sequentially equivalent from power-up.
TEST(VeskFitLutopt, AfterTheInRoutingRetimerInvertedInputsRotateSoundly) {
  SCOPED_TEMP_WORKING_DIRECTORY cwd;
  const std::string design = with_power_ups(example("pipeline"), "design.blif", false);
  const PROGRAM_RESULT routed = run_program(
      {VESK_FIT_PATH, design, "--clock-period", "1800", "--family", "48", "--route", "-o", "routed.json"});
  ASSERT_EQ(routed.status, 0) << routed.output;
  nlohmann::json file = nlohmann::json::parse(std::ifstream("routed.json"));
  for (nlohmann::json& atom : file["atoms"])
    if (atom["type"] == "lut" && atom.contains("inputs"))
      for (nlohmann::json& input : atom["inputs"])
        if (input["port"] >= 12 && input["port"] <= 19 && input.contains("net")) input["inverted"] = true;
  std::ofstream("inverted.json") << file.dump(1);
  const PROGRAM_RESULT r = run_program(with_keys({VESK_FIT_PATH, "inverted.json", "--stage", "32", "-o", "out.json"},
                                                 {"vesk_dump_verilog_for_verification=on", "msg_debug_level.VESK=2"}));
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(has(r.output, "Created VIMO atom")) << r.output;
  std::smatch rotations;
  ASSERT_TRUE(std::regex_search(r.output, rotations,
                                std::regex(R"(VM Debug: implement vesk_lut_rot\(0\) stats tries \d+ better (\d+))")));
  EXPECT_GT(std::stoi(rotations[1]), 0);
  EXPECT_TRUE(has(r.output, "VM Debug:   swapping into unused port")) << r.output;
  EXPECT_EQ(inverted_inputs_without_net("out.json"), 0);
  if (!equivalence_tools_on_path()) GTEST_SKIP() << "yosys or berkeley-abc is not installed; equivalence not checked";
  ASSERT_EQ(vesk_verilog_to_blif(stage_dump("_golden_"), "golden.blif"), "");
  ASSERT_EQ(vesk_verilog_to_blif(stage_dump("_revised_"), "revised.blif"), "");
  EXPECT_EQ(vesk_seq_equivalent("golden.blif", "revised.blif", 60), "equivalent");
}

// A pass with nothing to do says why at the default level: a clock domain
// that meets its clock, or no change manager.
TEST(VeskFitLutopt, APassWithNothingToDoSaysWhy) {
  SCOPED_TEMP_WORKING_DIRECTORY cwd;
  const PROGRAM_RESULT loose = run_program(
      {VESK_FIT_PATH, example("pipeline"), "--family", "48", "--clock-period", "5000", "--route", "--stage", "32"});
  ASSERT_EQ(loose.status, 0) << loose.output;
  for (const char* name : {"vesk_lut_rot", "vesk_pr_resyn", "vesk_pr_rminv"})
    EXPECT_TRUE(has(loose.output, std::string("Info (VESK): Post-route ") + name +
                                      ": nothing done: its clock domain has no failing path"))
        << name << "\n" << loose.output;
  const PROGRAM_RESULT direct = run_program(
      {VESK_FIT_PATH, example("pipeline"), "--family", "48", "--route", "--stage", "32", "--set", "vesk_use_vcm=off"});
  ASSERT_EQ(direct.status, 0) << direct.output;
  EXPECT_TRUE(has(direct.output,
                  "Info (VESK): Post-route vesk_lut_rot: nothing done: it needs the change manager (vesk_use_vcm)"))
      << direct.output;
}

TEST(VeskFitLutopt, EachKeySwitchesItsPassOffAndTheDefaultFlowRunsThem) {
  SCOPED_TEMP_WORKING_DIRECTORY cwd;
  const PROGRAM_RESULT off = run_program(with_keys({VESK_FIT_PATH, example("pipeline"), "--route", "--stage", "32"},
                                                   {"vesk_lut_rot=off", "vesk_irtm=off", "msg_debug_level.VESK=2"}));
  ASSERT_EQ(off.status, 0) << off.output;
  EXPECT_FALSE(has(off.output, "vesk_lut_rot(")) << off.output;
  EXPECT_TRUE(has(off.output, "VM Debug: implement vesk_pr_resyn(")) << off.output;
  const PROGRAM_RESULT flow =
      run_program({VESK_FIT_PATH, example("pipeline"), "--flow", "--set", "msg_debug_level.VESK=2"});
  ASSERT_EQ(flow.status, 0) << flow.output;
  const size_t stats = flow.output.find("VM Debug: implement vesk_lut_rot(0)");
  ASSERT_NE(stats, std::string::npos) << flow.output;
  EXPECT_LT(flow.output.find("routing: routed in"), stats);
  EXPECT_TRUE(has(flow.output, "stage 32: done")) << flow.output;
}

}  // namespace
