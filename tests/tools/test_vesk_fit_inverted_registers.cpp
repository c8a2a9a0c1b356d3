// Passes that move, copy or convert registers, on designs whose registers
// read their data input inverted (the register packer writes such inputs): a
// copy reads its data with its original's inversion, a register moved into
// routing starts from the value its inverted input reads, and a chain with
// an inverted link in the part a memory replaces stays registers. Each stage's
// golden and revised dumps stay sequentially equivalent from defined
// power-ups (registers are renamed), and the written design reloads.
#include <gtest/gtest.h>

#include <algorithm>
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

void expect_reloads(const std::string& written) {
  const PROGRAM_RESULT again = run_program({VESK_FIT_PATH, written, "-o", "again.json"});
  EXPECT_EQ(again.status, 0) << again.output;
}

// Every second register of a placed example reads its data input inverted;
// the stage's pass must have done what `done` finds in the revised dump.
struct INVERTED_RUN {
  // An example's placed design file, or its BLIF (or a shared benchmark's)
  // placed first with its power-ups low.
  const char* design;
  int family;
  int clock_period;  // of a placed BLIF: tight enough for the pass to find work
  const char* recipe;
  int stage;
  bool route;
  std::vector<std::string> keys;
  const char* done;
};
void PrintTo(const INVERTED_RUN& run, std::ostream* out) {
  *out << run.design << "_" << run.family << "_" << run.recipe << "_" << run.stage;
}

class VeskFitInvertedRegisters : public ::testing::TestWithParam<INVERTED_RUN> {};

TEST_P(VeskFitInvertedRegisters, EachStageKeepsTheFunction) {
  if (!equivalence_tools_on_path()) GTEST_SKIP() << "yosys or berkeley-abc is not installed";
  const INVERTED_RUN& run = GetParam();
  SCOPED_TEMP_WORKING_DIRECTORY cwd;
  std::string placed = std::string(VESK_SOURCE_DIR) + "/examples/" + run.design + ".json";
  if (!std::filesystem::exists(placed)) {
    std::string blif = example(run.design);
    if (!std::filesystem::exists(blif)) blif = std::string(VESK_BENCHMARKS_DIR) + "/mcnc6/" + run.design + ".blif";
    if (!std::filesystem::exists(blif)) GTEST_SKIP() << "design not found at " << blif;
    const PROGRAM_RESULT place = run_program({VESK_FIT_PATH, with_power_ups(blif, "design.blif", false),
                                              "--family", std::to_string(run.family), "--clock-period",
                                              std::to_string(run.clock_period), "-o", "placed.json"});
    ASSERT_EQ(place.status, 0) << place.output;
    placed = "placed.json";
  }
  const std::string inverted = with_inverted_register_inputs(placed, "inverted.json", 2);
  std::vector<std::string> keys = run.keys;
  keys.push_back("vesk_dump_verilog_for_verification=on");
  std::vector<std::string> argv = {VESK_FIT_PATH, inverted, "--stage", std::to_string(run.stage), "--ini",
                                   recipe(run.recipe), "-o", "out.json"};
  if (run.route) argv.push_back("--route");
  const PROGRAM_RESULT r = run_program(with_keys(argv, keys));
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_FALSE(has(r.output, "Internal Error")) << r.output;
  const std::string revised = stage_dump("_revised_" + std::to_string(run.stage) + "_");
  EXPECT_TRUE(std::regex_search(file_contents(revised), std::regex(run.done))) << "nothing done: " << run.done;
  expect_equivalent_dumps(run.stage);
  expect_reloads("out.json");
}

// A copy of a register that reads its data inverted.
constexpr const char* INVERTED_COPY = R"(~DUP\S* +<= ~)";
// A register the in-routing retimer put into a routing slot.
constexpr const char* SLOT_REGISTER = R"(~IRTM +<=)";

INSTANTIATE_TEST_SUITE_P(
    Examples, VeskFitInvertedRegisters,
    ::testing::Values(
        // High-fanout duplication after BLE placement.
        INVERTED_RUN{"pipeline", 48, 300, "qdup", 1, false,
                     {"fit_post_apl_ble_opts=on", "vesk_run_early_interleave=on", "vesk_flop_dup_max_fanout=2"},
                     INVERTED_COPY},
        // The dispatcher's mdup and bdup after the quench.
        INVERTED_RUN{"pipeline", 48, 300, "dispatch", 8, false, {}, INVERTED_COPY},
        // A DSP output register unpacked next to inverted fabric registers.
        INVERTED_RUN{"dsp_mac_28", 28, 0, "regpack", 1, false, {}, "REG_UNPACK"},
        // Copies into in-routing register slots after routing (the examples
        // offer the copies no reachable slot), without the in-routing retimer.
        INVERTED_RUN{"diffeq", 48, 2000, "pr_mdup", 32, true, {"vesk_irtm=off"}, INVERTED_COPY},
        // The in-routing retimer's moves into slots and across LUTs, whose
        // start states go through the inverted data inputs of the registers
        // they take, and its reschedules along routed nets after it.
        INVERTED_RUN{"s298", 28, 2000, "irtm", 32, true, {}, SLOT_REGISTER},
        INVERTED_RUN{"bigkey", 48, 2000, "reschedule", 32, true, {}, SLOT_REGISTER}),
    [](const ::testing::TestParamInfo<INVERTED_RUN>& info) {
      std::ostringstream name;
      PrintTo(info.param, &name);
      return name.str();
    });

// The writeback register of the emulation flow reads its data inverted on a
// device of 2 x 2 clock sectors: its copy in each other sector (stage 1)
// reads it the same way, and serves that sector's load (stage 8).
TEST(VeskFitInvertedSectorCopies, EachCopyReadsItsDataInverted) {
  if (!equivalence_tools_on_path()) GTEST_SKIP() << "yosys or berkeley-abc is not installed";
  SCOPED_TEMP_WORKING_DIRECTORY cwd;
  write_sector_design(R"("power_up": "low")", true);
  const PROGRAM_RESULT r = run_program({VESK_FIT_PATH, "sectors.json", "--stage", "1", "--stage", "8", "--set",
                                        "vesk_emulation_flow=on", "--set", "vesk_dump_verilog_for_verification=on",
                                        "-o", "out.json"});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_FALSE(has(r.output, "Internal Error")) << r.output;
  const std::string revised = file_contents(stage_dump("_revised_8_"));
  for (const char* sector : {"0_1", "1_0", "1_1"})
    EXPECT_TRUE(has(revised, std::string("\\wb~") + sector + "_EMULATION_WB_FLOP  <= ~\\d ;")) << revised;
  // The design before the copies against the one whose loads they serve.
  ASSERT_EQ(vesk_verilog_to_blif(stage_dump("_golden_1_"), "_golden.blif"), "");
  ASSERT_EQ(vesk_verilog_to_blif(stage_dump("_revised_8_"), "_revised.blif"), "");
  EXPECT_EQ(vesk_seq_equivalent("_golden.blif", "_revised.blif", 30), "equivalent");
  expect_reloads("out.json");
}

// Two delay lines of different depths (so two memories): p (14 registers)
// and q (18). The memory keeps the first registers of a line (the head
// feeds it) and the last ones, and replaces those in between (from q3 on q).
constexpr const char* TWO_LINES = R"(.model two_lines
.inputs clk a b
.outputs ya yb
.latch a p0 re clk 0
.latch p0 p1 re clk 0
.latch p1 p2 re clk 0
.latch p2 p3 re clk 0
.latch p3 p4 re clk 0
.latch p4 p5 re clk 0
.latch p5 p6 re clk 0
.latch p6 p7 re clk 0
.latch p7 p8 re clk 0
.latch p8 p9 re clk 0
.latch p9 p10 re clk 0
.latch p10 p11 re clk 0
.latch p11 p12 re clk 0
.latch p12 p13 re clk 0
.names p13 ya
1 1
.latch b q0 re clk 0
.latch q0 q1 re clk 0
.latch q1 q2 re clk 0
.latch q2 q3 re clk 0
.latch q3 q4 re clk 0
.latch q4 q5 re clk 0
.latch q5 q6 re clk 0
.latch q6 q7 re clk 0
.latch q7 q8 re clk 0
.latch q8 q9 re clk 0
.latch q9 q10 re clk 0
.latch q10 q11 re clk 0
.latch q11 q12 re clk 0
.latch q12 q13 re clk 0
.latch q13 q14 re clk 0
.latch q14 q15 re clk 0
.latch q15 q16 re clk 0
.latch q16 q17 re clk 0
.names q17 yb
1 1
.end
)";

struct SHIFTREG_RUN {
  int family;
  std::vector<std::string> inverted;  // registers whose data input is read inverted
  int converted;
};
void PrintTo(const SHIFTREG_RUN& run, std::ostream* out) {
  *out << run.family;
  for (const std::string& reg : run.inverted) *out << "_" << reg;
}

class VeskFitInvertedShiftreg : public ::testing::TestWithParam<SHIFTREG_RUN> {};

// A memory only delays its head's value: a line with an inverted link where
// the memory replaces the registers stays registers and says why; an
// inverted head stays a register in front of the memory.
TEST_P(VeskFitInvertedShiftreg, ALineWithAnInvertedLinkStaysRegisters) {
  if (!equivalence_tools_on_path()) GTEST_SKIP() << "yosys or berkeley-abc is not installed";
  const SHIFTREG_RUN& run = GetParam();
  SCOPED_TEMP_WORKING_DIRECTORY cwd;
  std::ofstream("lines.blif") << TWO_LINES;
  const PROGRAM_RESULT place =
      run_program({VESK_FIT_PATH, "lines.blif", "--family", std::to_string(run.family), "-o", "placed.json"});
  ASSERT_EQ(place.status, 0) << place.output;
  nlohmann::json file = nlohmann::json::parse(std::ifstream("placed.json"));
  size_t marked = 0;
  for (nlohmann::json& atom : file["atoms"])
    if (atom["type"] == "ff" &&
        std::find(run.inverted.begin(), run.inverted.end(), atom["name"]) != run.inverted.end())
      for (nlohmann::json& input : atom["inputs"])
        if (input["port"] == 20) {
          input["inverted"] = true;
          ++marked;
        }
  ASSERT_EQ(marked, run.inverted.size());
  std::ofstream("inverted.json") << file.dump(1);
  const PROGRAM_RESULT r = run_program(
      with_keys({VESK_FIT_PATH, "inverted.json", "--stage", "1", "--assign", "485=on", "--ini", recipe("shiftreg"),
                 "-o", "out.json"},
                {"vesk_shift_reg_min_register_num=8", "vesk_dump_verilog_for_verification=on",
                 "msg_debug_level.VESK=2"}));
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_FALSE(has(r.output, "Internal Error")) << r.output;
  const int left = 2 - run.converted;
  EXPECT_TRUE(has(r.output, ", " + std::to_string(run.converted) + " converted,")) << r.output;
  EXPECT_TRUE(has(r.output, ", " + std::to_string(left) + " left for an inverted data input")) << r.output;
  if (run.converted == 0) {
    EXPECT_TRUE(has(r.output, "Info (VESK): No shift register converted to memory: 2 candidate shift registers: 2 "
                              "with a register that reads its data input inverted"))
        << r.output;
  }
  expect_equivalent_dumps(1);
  expect_reloads("out.json");
}

INSTANTIATE_TEST_SUITE_P(Lines, VeskFitInvertedShiftreg,
                         ::testing::Values(SHIFTREG_RUN{48, {"q9"}, 1}, SHIFTREG_RUN{28, {"q9"}, 1},
                                           SHIFTREG_RUN{48, {"q2"}, 2}, SHIFTREG_RUN{48, {"p9", "q3"}, 0}),
                         [](const ::testing::TestParamInfo<SHIFTREG_RUN>& info) {
                           std::ostringstream name;
                           PrintTo(info.param, &name);
                           return name.str();
                         });

}  // namespace
