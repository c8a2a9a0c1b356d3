// The in-routing retimer through the host program: stage 32 on routed
// designs of family 48 with only the retimer, its timing, the saved design,
// the outside sequential check of the stage's dumps, and its settings.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "cdb/cdb_atom_netlist.h"
#include "design/design_file.h"
#include "design/host_design.h"
#include "host_test/host_test.h"
#include "sta/sta.h"
#include "sta/sta_analysis.h"
#include "tdc/tdc_accessories.h"
#include "vesk_fit_dumps.h"
#include "vesk_run_program.h"
#include "vesk_seq_check.h"
#include "vesk_test_support.h"

namespace {

namespace fs = std::filesystem;

std::string shared_design(const std::string& name) { return std::string(VESK_BENCHMARKS_DIR) + "/mcnc6/" + name + ".blif"; }
std::string example(const std::string& name) { return std::string(VESK_SOURCE_DIR) + "/examples/" + name + ".blif"; }

// The retimer alone: the recipe disables every other post-route step.
const std::vector<std::string> ONLY_THE_RETIMER = {"--ini",
                                                   std::string(VESK_SOURCE_DIR) + "/examples/recipes/irtm.ini"};

PROGRAM_RESULT fit(std::vector<std::string> arguments, const std::string& dir = "") {
  arguments.insert(arguments.begin(), VESK_FIT_PATH);
  return run_program(arguments, dir);
}

int count(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

struct CLOCK_WNS {
  std::string clock;
  int before, after;
};
std::vector<CLOCK_WNS> clock_wns(const std::string& output) {
  std::vector<CLOCK_WNS> clocks;
  const std::regex timing(R"((\S+): WNS (-?\d+) ps -> (-?\d+) ps)");
  for (auto it = std::sregex_iterator(output.begin(), output.end(), timing); it != std::sregex_iterator(); ++it)
    clocks.push_back({(*it)[1], std::stoi((*it)[2]), std::stoi((*it)[3])});
  return clocks;
}

const char* const DESIGNS[] = {"bigkey", "diffeq", "dsip", "s298", "tseng"};

class VeskFitIrtm : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (!fs::exists(shared_design(GetParam()))) GTEST_SKIP() << shared_design(GetParam()) << " is not there";
  }
};

// Per clock the routed WNS is never worse, hold is not made worse than 0,
// the saved design reloads routed, checks clean, times as reported and
// writes the stage's revised dump again.
TEST_P(VeskFitIrtm, StageKeepsTimingAndTheSavedDesignReloads) {
  SCOPED_TEMP_WORKING_DIRECTORY cwd;
  std::vector<std::string> argv = {shared_design(GetParam()), "--route", "--stage", "32", "-o", "out.json",
                                   "--set", "msg_debug_level.VESK=2", "--set", "vesk_dump_verilog_for_verification=on"};
  argv.insert(argv.end(), ONLY_THE_RETIMER.begin(), ONLY_THE_RETIMER.end());
  const PROGRAM_RESULT r = fit(argv);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(count(r.output, "Internal Error"), 0);
  EXPECT_EQ(count(r.output, "Starting vesk_irtm"), 1) << r.output;
  const std::vector<CLOCK_WNS> clocks = clock_wns(r.output);
  ASSERT_FALSE(clocks.empty()) << r.output;
  for (const CLOCK_WNS& c : clocks) EXPECT_GE(c.after, c.before) << c.clock;
  std::smatch hold;
  ASSERT_TRUE(std::regex_search(r.output, hold, std::regex(R"(hold: worst (-?\d+) ps -> (-?\d+) ps)")));
  EXPECT_GE(std::stoi(hold[2]), std::min(std::stoi(hold[1]), 0));

  host_test::reset_process();
  std::string error;
  std::unique_ptr<HOST_DESIGN> loaded = design_read_json("out.json", error);
  ASSERT_TRUE(loaded) << error;
  EXPECT_TRUE(loaded->is_routed());
  std::string why;
  EXPECT_TRUE(loaded->netlist()->verify(&why)) << why;
  HOST_DESIGN::set_current(std::move(loaded));
  tdc_create_timing_netlist(*HOST_DESIGN::current());
  STA_ANALYSIS::of(sta_get_current_netlist()).set_all_corners(true);
  const STA_WNS_MAP wns = sta_get_wns_map();
  for (const CLOCK_WNS& c : clocks) {
    bool found = false;
    for (const TDB_CLOCK& clock : sta_get_current_netlist()->clocks())
      for (const auto& [domain, values] : wns)
        if (clock.name == c.clock && domain[0] == clock.id) {
          EXPECT_EQ(values[1], c.after) << c.clock;
          found = true;
        }
    EXPECT_TRUE(found) << c.clock;
  }
  tdc_destroy_timing_netlist();
  // The file keeps what the stage's revised dump shows, power-ups included.
  EXPECT_EQ(reloaded_verilog_differs("out.json", stage_dump("_revised_")), "");
}

// With defined power-ups (all low, and a random mix on the two smaller
// designs, to keep the suite's time) the stage's golden and revised dumps
// are sequentially equivalent; on family 28, where a slot register that
// would power up low is inverted around, also with all low, and there the
// routed WNS and hold keep to the rules above.
TEST_P(VeskFitIrtm, DumpsAreSequentiallyEquivalent) {
  if (!equivalence_tools_on_path()) GTEST_SKIP() << "yosys or berkeley-abc is not installed";
  const std::string name = GetParam();
  struct RUN {
    const char* name;
    bool mixed, family28;
  };
  for (const RUN& run : {RUN{"low power-ups", false, false}, RUN{"mixed power-ups", true, false},
                         RUN{"family 28, low power-ups", false, true}}) {
    if (run.mixed && name != "s298" && name != "bigkey") continue;
    SCOPED_TRACE(run.name);
    SCOPED_TEMP_WORKING_DIRECTORY cwd;
    const std::string design = with_power_ups(shared_design(GetParam()), "design.blif", run.mixed);
    std::vector<std::string> argv = {design, "--route", "--stage", "32", "--set",
                                     "vesk_dump_verilog_for_verification=on"};
    if (run.family28) argv.insert(argv.end(), {"--family", "28"});
    argv.insert(argv.end(), ONLY_THE_RETIMER.begin(), ONLY_THE_RETIMER.end());
    const PROGRAM_RESULT r = fit(argv);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(count(r.output, "Internal Error"), 0);
    for (const CLOCK_WNS& c : clock_wns(r.output)) EXPECT_GE(c.after, c.before) << c.clock;
    std::smatch hold;
    ASSERT_TRUE(std::regex_search(r.output, hold, std::regex(R"(hold: worst (-?\d+) ps -> (-?\d+) ps)")));
    EXPECT_GE(std::stoi(hold[2]), std::min(std::stoi(hold[1]), 0));
    for (const char* side : {"golden", "revised"})
      ASSERT_EQ(vesk_verilog_to_blif(std::string("_") + side + "_32_VESK_Post_Route_ViMo_Device.v",
                                     std::string(side) + ".blif"),
                "");
    EXPECT_EQ(vesk_seq_equivalent("golden.blif", "revised.blif", 60), "equivalent");
  }
}

INSTANTIATE_TEST_SUITE_P(Designs, VeskFitIrtm, ::testing::ValuesIn(DESIGNS));

// The check can fail: the revised pipeline with one slot register taken out
// (its output a wire from its data) is caught.
TEST(VeskFitIrtmRecipe, ARevisedDumpWithoutOneSlotRegisterIsCaught) {
  if (!equivalence_tools_on_path()) GTEST_SKIP() << "yosys or berkeley-abc is not installed";
  SCOPED_TEMP_WORKING_DIRECTORY cwd;
  const std::string design = with_power_ups(example("pipeline"), "design.blif", false);
  std::vector<std::string> argv = {design, "--route", "--stage", "32", "--set", "vesk_dump_verilog_for_verification=on"};
  argv.insert(argv.end(), ONLY_THE_RETIMER.begin(), ONLY_THE_RETIMER.end());
  const PROGRAM_RESULT r = fit(argv);
  ASSERT_EQ(r.status, 0) << r.output;
  std::string text = file_contents("_revised_32_VESK_Post_Route_ViMo_Device.v");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(text, m, std::regex(R"(  always @\(posedge (\S+ )\) (\\\S+~IRTM ) <= (.*);\n)")))
      << "no slot register in the revised dump";
  const std::string name = m[2];
  const std::string taken = "  assign " + name + " = " + m[3].str() + ";\n";
  text.replace(size_t(m.position(0)), size_t(m.length(0)), taken);
  text = std::regex_replace(text, std::regex("  initial " + std::regex_replace(name, std::regex(R"([\\\[\]~.])"), R"(\$&)") + " = [^;]*;\n"), "");
  text = std::regex_replace(text, std::regex("  reg " + std::regex_replace(name, std::regex(R"([\\\[\]~.])"), R"(\$&)") + ";"), "  wire " + name + ";");
  std::ofstream("broken.v") << text;
  ASSERT_EQ(vesk_verilog_to_blif("_golden_32_VESK_Post_Route_ViMo_Device.v", "golden.blif"), "");
  ASSERT_EQ(vesk_verilog_to_blif("_revised_32_VESK_Post_Route_ViMo_Device.v", "revised.blif"), "");
  ASSERT_EQ(vesk_seq_equivalent("golden.blif", "revised.blif", 60), "equivalent");
  ASSERT_EQ(vesk_verilog_to_blif("broken.v", "broken.blif"), "");
  EXPECT_NE(vesk_seq_equivalent("golden.blif", "broken.blif", 60), "equivalent");
}

// On it says at the default level what it tried and kept, or why it did
// nothing; off it does nothing and prints nothing of its own; in the disable
// list it is skipped with the skip line.
TEST(VeskFitIrtmSettings, OffAndDisabledRunNothing) {
  const std::string design = example("pipeline");
  const PROGRAM_RESULT on = fit({design, "--route", "--stage", "32", "--set", "msg_debug_level.VESK=2"});
  ASSERT_EQ(on.status, 0) << on.output;
  EXPECT_EQ(count(on.output, "Rtm Number of DOMAINS"), 1) << on.output;
  EXPECT_TRUE(std::regex_search(on.output, std::regex(R"(Info \(VESK\): In-routing retiming: \d+ registers collected, [1-9]\d* moves tried, \d+ kept)")))
      << on.output;
  const PROGRAM_RESULT loose = fit({design, "--clock-period", "5000", "--route", "--stage", "32"});
  ASSERT_EQ(loose.status, 0) << loose.output;
  EXPECT_TRUE(has(loose.output, "Info (VESK): In-routing retiming: nothing done: no register on a failing path to move"))
      << loose.output;
  const PROGRAM_RESULT direct = fit({design, "--route", "--stage", "32", "--set", "vesk_use_vcm=off"});
  ASSERT_EQ(direct.status, 0) << direct.output;
  EXPECT_TRUE(has(direct.output, "In-routing retiming: nothing done: it needs the change manager (vesk_use_vcm)"))
      << direct.output;

  const PROGRAM_RESULT off =
      fit({design, "--route", "--stage", "32", "--set", "msg_debug_level.VESK=2", "--set", "vesk_irtm=off"});
  ASSERT_EQ(off.status, 0) << off.output;
  EXPECT_EQ(count(off.output, "Rtm"), 0) << off.output;
  EXPECT_EQ(count(off.output, "QUEUE"), 0) << off.output;
  EXPECT_TRUE(has(off.output, "(0 created, 0 deleted, 0 moved)")) << off.output;
  EXPECT_EQ(count(off.output, "In-routing retiming"), 0) << off.output;

  const PROGRAM_RESULT skipped = fit({design, "--route", "--stage", "32", "--set", "msg_debug_level.VESK=2", "--set",
                                      "vesk_disable_algs_list=vesk_irtm"});
  ASSERT_EQ(skipped.status, 0) << skipped.output;
  EXPECT_TRUE(has(skipped.output, "Skipping VESK algorithm vesk_irtm @")) << skipped.output;
  EXPECT_EQ(count(skipped.output, "Rtm Number of DOMAINS"), 0) << skipped.output;
}

// A malformed number takes the default with the store's warning; the domain
// loop runs passes while they commit, up to its limit.
TEST(VeskFitIrtmSettings, PassLimitsAndMalformedValues) {
  const std::string design = example("pipeline");
  const PROGRAM_RESULT bad = fit({design, "--route", "--stage", "32", "--set", "vesk_vimo_crit_iterations=many"});
  ASSERT_EQ(bad.status, 0) << bad.output;
  EXPECT_TRUE(has(bad.output, "is not an integer; using the default")) << bad.output;

  const PROGRAM_RESULT three = fit({design, "--route", "--stage", "32", "--set", "msg_debug_level.VESK=2", "--set",
                                    "vesk_vimo_inner_loop=3", "--set", "vesk_vimo_max_try=3"});
  ASSERT_EQ(three.status, 0) << three.output;
  // The passes of the domain, by the moves each kept: a pass that keeps
  // nothing ends it, else the inner-loop limit does after three.
  std::vector<int> kept;
  const std::regex accepted(R"( Accepted Moves +: (\d+) )");
  for (auto it = std::sregex_iterator(three.output.begin(), three.output.end(), accepted);
       it != std::sregex_iterator(); ++it)
    kept.push_back(std::stoi((*it)[1]));
  ASSERT_FALSE(kept.empty()) << three.output;
  EXPECT_LE(kept.size(), 3u) << three.output;
  for (size_t k = 0; k + 1 < kept.size(); ++k) EXPECT_GT(kept[k], 0) << three.output;
  if (kept.size() < 3) {
    EXPECT_EQ(kept.back(), 0) << three.output;
  }
  EXPECT_EQ(count(three.output, " FF Queue Size : "), static_cast<int>(kept.size())) << three.output;

  const PROGRAM_RESULT none =
      fit({design, "--route", "--stage", "32", "--set", "msg_debug_level.VESK=2", "--set", "vesk_vimo_crit_iterations=0"});
  ASSERT_EQ(none.status, 0) << none.output;
  EXPECT_EQ(count(none.output, "] Rtm["), 0) << none.output;
  EXPECT_TRUE(has(none.output, "(0 created, 0 deleted, 0 moved)")) << none.output;
}

}  // namespace
