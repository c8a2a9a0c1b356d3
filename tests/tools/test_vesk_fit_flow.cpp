// The fitter's flow through vesk_fit: what each pre-route stage changes is
// what the host steps, the router and the design file see.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>

#include "vesk_run_program.h"
#include "vesk_test_support.h"

namespace {

namespace fs = std::filesystem;

const std::string EXAMPLES = std::string(VESK_SOURCE_DIR) + "/examples/";

std::string temp(const std::string& name) {
  return (fs::temp_directory_path() / (std::to_string(getpid()) + "_flow_" + name)).string();
}

PROGRAM_RESULT fit(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), VESK_FIT_PATH);
  return run_program(arguments);
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The first number after `prefix` in `text` at or after `from`; -1 when none.
int number_after(const std::string& text, const std::string& prefix, size_t from = 0) {
  const size_t at = text.find(prefix, from);
  return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + prefix.size());
}

// "critical path R ps routed, E ps estimated" of the routing report.
std::pair<int, int> routed_and_estimated(const std::string& output) {
  std::smatch m;
  if (!std::regex_search(output, m, std::regex("critical path (\\d+) ps routed, (\\d+) ps estimated"))) return {-1, -1};
  return {std::stoi(m[1]), std::stoi(m[2])};
}

// The WNS after the last report of stage N ("stage N: ..." then "  clk: WNS a ps -> b ps").
int wns_after(const std::string& output, int stage) {
  const size_t at = output.rfind("\nstage " + std::to_string(stage) + ": ");
  return at == std::string::npos ? INT32_MIN : number_after(output, " ps -> ", output.find("WNS", at));
}

std::string read_text(const std::string& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Each pre-route stage that moves, creates or deletes atoms, then every
// later step and the routing: the router sees every change (routed equals
// estimated, no internal error), and the written routed design reads back,
// which needs each atom's route to leave from its gid and the gid to be its
// LAB slot's.
struct STAGE_CASE {
  const char* name;
  const char* design;
  std::vector<std::string> arguments;
  const char* expected;  // a line the run must print
};

void PrintTo(const STAGE_CASE& c, std::ostream* out) { *out << c.name; }

class VeskFitFlowStages : public testing::TestWithParam<STAGE_CASE> {};

TEST_P(VeskFitFlowStages, WhatThePreRouteStageChangesIsRoutedAndWritten) {
  const STAGE_CASE& c = GetParam();
  const std::string out = temp(std::string(c.design) + "_routed.json");
  std::vector<std::string> arguments = {EXAMPLES + c.design};
  arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
  arguments.insert(arguments.end(), {"--route", "-o", out});
  const PROGRAM_RESULT r = fit(arguments);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_FALSE(has(r.output, "Internal Error"));
  EXPECT_FALSE(has(r.output, "no position (neither")) << r.output;
  EXPECT_TRUE(has(r.output, c.expected)) << r.output;
  const auto [routed, estimated] = routed_and_estimated(r.output);
  EXPECT_GT(routed, 0) << r.output;
  EXPECT_EQ(routed, estimated) << r.output;
  const PROGRAM_RESULT reread = fit({out, "--route"});
  EXPECT_EQ(reread.status, 0) << reread.output;
  EXPECT_TRUE(has(reread.output, "the design is routed already")) << reread.output;
  fs::remove(out);
}

INSTANTIATE_TEST_SUITE_P(
    Stages, VeskFitFlowStages,
    testing::Values(
        STAGE_CASE{"full_recipe_at_8", "pipeline.blif",
                   {"--stage", "8", "--set", "vesk_run_flow=2", "--set", "vesk_run_post_quench_flow=-1", "--set",
                    "vesk_run_late_retime=on"},
                   "host step commit: "},
        STAGE_CASE{"resyn_at_8", "pipeline.blif", {"--stage", "8", "--set", "vesk_post_quench_tricks=resyn -bob -ma 4"},
                   "stage 8: done"},
        STAGE_CASE{"retiming_at_16_then_1_and_8", "pipeline.blif",
                   {"--stage", "16", "--stage", "1", "--stage", "8", "--set", "vesk_run_pre_apl_retime=on", "--set",
                    "vesk_run_early_retime=on", "--post-apl-ble-opts", "--set", "vesk_run_late_retime=on"},
                   "stage 1: done"},
        STAGE_CASE{"retiming_at_16", "pipeline.blif", {"--stage", "16", "--set", "vesk_run_pre_apl_retime=on"},
                   "stage 16: done"},
        // Copies with coordinates and no LAB, the driver moved by coordinates.
        STAGE_CASE{"qdup_at_1", "fanout.blif",
                   {"--stage", "1", "--set", "vesk_early_hff_dup=on", "--set", "vesk_flop_dup_max_fanout=48"},
                   "host step clustering: 3 placed, 1 moved"},
        // Registers moved by coordinates only.
        STAGE_CASE{"convex_hull_at_1", "pipeline.blif",
                   {"--stage", "1", "--post-apl-ble-opts", "--set", "vesk_convex_hull_placement=on"},
                   "host step clustering: 0 placed, "}),
    [](const testing::TestParamInfo<STAGE_CASE>& info) { return std::string(info.param.name); });

// A move kept at stage 8 is what the router routes: the summary counts it,
// and the routed critical path is the one stage 8 ended with.
TEST(VeskFitFlow, MovesKeptBeforeRoutingAreRouted) {
  // Under the engine's RACAD the duplication finds nothing to move here.
  const PROGRAM_RESULT r = fit({EXAMPLES + "pipeline.blif", "--stage", "8", "--set",
                                "vesk_post_quench_tricks=roll ; mdup -mi 30", "--set", "vesk_apply_use_racad=off",
                                "--route"});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_GT(number_after(r.output, " deleted, ", r.output.find("stage 8: ")), 0) << "moves counted\n" << r.output;
  const int wns = wns_after(r.output, 8);
  const auto [routed, estimated] = routed_and_estimated(r.output);
  EXPECT_EQ(routed, 2000 - wns) << r.output;
  EXPECT_EQ(estimated, routed);
  EXPECT_TRUE(std::regex_search(r.output, std::regex("  device: \\d+ of \\d+ LABs \\(\\d+ %\\)\n"))) << r.output;
  EXPECT_TRUE(std::regex_search(r.output, std::regex("device use: \\d+ of \\d+ LABs \\(\\d+ %\\), wires [1-9]\\d* of \\d+ "
                                                     "\\(\\d+ %\\), LAB input lines [1-9]\\d* of \\d+ \\(\\d+ %\\)\n")))
      << r.output;
}

// Routing that fails after the stages names where it gave up and which
// stages added atoms there; the device's use ends the flow either way. The
// example's device with two tracks per direction cannot be routed.
TEST(VeskFitFlow, AFailedRoutingNamesTheCongestedRegionAndTheStagesThatAddedThere) {
  const std::string loaded = temp("narrow.json");
  ASSERT_EQ(fit({EXAMPLES + "pipeline.blif", "-o", loaded}).status, 0);
  std::string text = read_text(loaded);
  const std::string tracks = "\"tracks\": " + std::to_string(120);
  ASSERT_NE(text.find(tracks), std::string::npos);
  text.replace(text.find(tracks), tracks.size(), "\"tracks\": 4");
  std::ofstream(loaded) << text;
  const PROGRAM_RESULT r = fit({loaded, "--stage", "16", "--set", "vesk_run_pre_apl_retime=on", "--stage", "1",
                                "--post-apl-ble-opts", "--set", "vesk_convex_hull_placement=on", "--route"});
  EXPECT_EQ(r.status, 1) << r.output;
  // The steps that worsened the WNS are named before the flow gives up.
  EXPECT_TRUE(std::regex_search(r.output, std::regex("flow: host step clustering after stage 1 worsened the WNS by "
                                                     "\\d+ ps: [1-9]\\d* registers moved by coordinates at stage 1\n")))
      << r.output;
  EXPECT_TRUE(std::regex_search(r.output, std::regex("  congested region: tiles x \\d+\\.\\.\\d+, y \\d+\\.\\.\\d+; "
                                                     "overused: \\w+_X\\d+_Y\\d+ \\(2 nets\\)")))
      << r.output;
  EXPECT_TRUE(std::regex_search(
      r.output, std::regex("flow: the congested region \\(tiles [^)]*\\) holds \\d+ atoms: \\d+ loaded, [1-9]\\d* added by "
                           "stage 16\n")))
      << r.output;
  EXPECT_TRUE(std::regex_search(r.output, std::regex("device use: \\d+ of \\d+ LABs \\(\\d+ %\\)\n"))) << r.output;
  fs::remove(loaded);
}

// A loss of the clustering after stage 1 is named by its cause when the
// stage moved registers by coordinates (convex-hull placement here): the
// count is the pass's own, and the clustering realises those moves. The
// summary ends a flow with routing and one without.
TEST(VeskFitFlow, TheClusteringsLossNamesTheRegistersMovedByCoordinates) {
  for (const bool route : {true, false}) {
    std::vector<std::string> arguments = {EXAMPLES + "pipeline.blif", "--stage", "1", "--post-apl-ble-opts", "--set",
                                          "vesk_convex_hull_placement=on"};
    if (route) arguments.push_back("--route");
    const PROGRAM_RESULT r = fit(arguments);
    ASSERT_EQ(r.status, 0) << r.output;
    std::smatch pass;
    ASSERT_TRUE(std::regex_search(
        r.output, pass, std::regex("Info \\(VESK\\): Convex-hull placement: ([1-9]\\d*) registers moved by coordinates")))
        << r.output;
    EXPECT_TRUE(std::regex_search(r.output, std::regex("flow: host step clustering after stage 1 worsened the WNS by "
                                                       "\\d+ ps: " + pass.str(1) +
                                                       " registers moved by coordinates at stage 1\n")))
        << (route ? "routed\n" : "not routed\n") << r.output;
  }
}

// The timing a stage ends with is the timing of the design the host then
// holds: new LUTs of resynthesis and new registers of retiming are timed
// through the stage where the commit puts them (at stage 1 a new register's
// data input takes the dedicated path only from the LUT of its own
// half-ALE), so the commit, which builds the timing netlist afresh, changes
// no WNS.
TEST(VeskFitFlow, TheStageEndsWithTheTimingOfTheCommittedDesign) {
  struct CASE {
    int stage;
    std::vector<std::string> keys;
  };
  for (const CASE& c : {CASE{8, {"vesk_post_quench_tricks=resyn"}},
                        CASE{8, {"vesk_run_late_retime=on", "vesk_run_flow=3"}},
                        CASE{1, {"vesk_run_early_retime=on", "fit_post_apl_ble_opts=on"}}}) {
    std::vector<std::string> arguments = {EXAMPLES + "pipeline.blif", "--stage", std::to_string(c.stage)};
    for (const std::string& key : c.keys) arguments.insert(arguments.end(), {"--set", key});
    const PROGRAM_RESULT r = fit(arguments);
    ASSERT_EQ(r.status, 0) << r.output;
    // Every atom stays in the LAB slot the stage gave it.
    EXPECT_TRUE(has(r.output, "host step clustering: 0 placed, 0 moved, 0 evicted")) << r.output;
    const size_t commit = r.output.find("host step commit: ");
    ASSERT_NE(commit, std::string::npos) << r.output;
    EXPECT_EQ(number_after(r.output, "evicted, WNS ", commit), number_after(r.output, " ps -> ", commit))
        << c.keys.front() << "\n" << r.output;
    EXPECT_EQ(number_after(r.output, " ps -> ", commit), wns_after(r.output, c.stage)) << r.output;
  }
}

// A design written after the roll trick reads back with the same timing,
// routed or not: the pin rotations travel in the file.
TEST(VeskFitFlow, PinRotationsSurviveTheDesignFile) {
  for (const bool route : {false, true}) {
    const std::string out = temp(route ? "rolled_routed.json" : "rolled.json");
    std::vector<std::string> arguments = {EXAMPLES + "pipeline.blif", "--stage", "8", "--set",
                                          "vesk_post_quench_tricks=roll", "-o", out};
    if (route) arguments.insert(arguments.end(), {"--route", "--stage", "32"});
    const PROGRAM_RESULT written = fit(arguments);
    ASSERT_EQ(written.status, 0) << written.output;
    ASSERT_TRUE(has(read_text(out), "\"pin\"")) << "the roll rotated some pin";
    const int wns = wns_after(written.output, route ? 32 : 8);
    const PROGRAM_RESULT reread = route ? fit({out, "--route", "--stage", "32"}) : fit({out, "--stage", "8"});
    ASSERT_EQ(reread.status, 0) << reread.output;
    EXPECT_EQ(number_after(reread.output, "WNS ", reread.output.find(route ? "stage 32: " : "stage 8: ")), wns)
        << (route ? "routed\n" : "unrouted\n") << reread.output;
    fs::remove(out);
  }
}

// A file whose "location" and "lab" name two places, or whose rotations put
// two inputs on one pin, is refused with the place named.
TEST(VeskFitFlow, DesignFilesThatNameTwoPlacesAreRefused) {
  const std::string small = read_text(EXAMPLES + "small.json");
  struct CASE {
    std::string from, to, expected;
  };
  const std::vector<CASE> cases = {
      {"\"location\": {\"gid\": 98, \"element\": 643}", "\"location\": {\"gid\": 101, \"element\": 643}",
       ".lab: LAB (1, 1) ALE 0 fragment 1 is gid 98, and \"location\" says gid 101"},
      {"\"ale\": 0, \"frag\": 1}", "\"ale\": 0, \"frag\": 2}",
       ".lab: LAB (1, 1) ALE 0 fragment 2 is gid 99, and \"location\" says gid 98"},
  };
  const std::string path = temp("two_places.json");
  for (const CASE& c : cases) {
    std::string text = small;
    ASSERT_NE(text.find(c.from), std::string::npos) << c.from;
    text.replace(text.find(c.from), c.from.size(), c.to);
    std::ofstream(path) << text;
    const PROGRAM_RESULT r = fit({path});
    EXPECT_EQ(r.status, 2) << r.output;
    EXPECT_TRUE(has(r.output, c.expected)) << c.expected << "\n" << r.output;
  }
  fs::remove(path);
}

// Each trick word at the post-route stages either runs or is refused with
// the message, and a refused trick leaves the design as it was.
TEST(VeskFitFlow, TricksBeforeRoutingOnlyAreRefusedAfterRouting) {
  for (const char* key : {"vesk_post_route_vimo_tricks", "vesk_post_route_early_vimo_tricks"})
    for (const char* vcm : {"on", "off"})
      for (const char* trick : {"roll", "mdup", "rdup", "bdup", "resyn", "move", "dup"}) {
        const int stage = std::string(key) == "vesk_post_route_vimo_tricks" ? 32 : 128;
        const PROGRAM_RESULT r =
            fit({EXAMPLES + "small.json", "--route", "--stage", std::to_string(stage), "--set",
                 std::string(key) + "=" + trick, "--set", std::string("vesk_use_vcm=") + vcm, "--set",
                 "msg_debug_level.VESK=2"});
        const std::string what = std::string(trick) + " at " + std::to_string(stage) + ", vcm " + vcm;
        ASSERT_EQ(r.status, 0) << what << "\n" << r.output;
        EXPECT_TRUE(has(r.output, std::string("trick ") + trick + " not available after routing")) << what;
        EXPECT_TRUE(has(r.output, "atoms: 10 -> 10 (0 created, 0 deleted, 0 moved)")) << what << "\n" << r.output;
        EXPECT_EQ(number_after(r.output, "WNS ", r.output.find("stage " + std::to_string(stage) + ": ")),
                  wns_after(r.output, stage))
            << what;
      }
}

// A design without placement runs the whole flow: its pads and blocks are
// placed before the first stage (the steps between the stages place LUTs and
// registers), so stage 1's placement check passes.
TEST(VeskFitFlow, AnUnplacedDesignRunsTheWholeFlow) {
  const PROGRAM_RESULT r = fit({EXAMPLES + "blocks.json", "--flow"});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(has(r.output, "atoms without a location before the first stage")) << r.output;
  EXPECT_FALSE(has(r.output, "no position (neither")) << r.output;
  EXPECT_LT(r.output.find("stage 1: done"), r.output.find("routing: routed in")) << r.output;
  EXPECT_TRUE(has(r.output, "stage 512: done")) << r.output;
}

// --family and --clock-period load a BLIF design as told.
TEST(VeskFitFlow, FamilyAndClockPeriodOfABlifDesign) {
  const PROGRAM_RESULT r = fit({EXAMPLES + "pipeline.blif", "--family", "28", "--clock-period", "3000"});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(has(r.output, "design 'pipeline': family 28")) << r.output;
  EXPECT_TRUE(has(r.output, "clk: 3000 ps")) << r.output;
}

// The whole flow with all.ini gains over the flow with no pass on, the
// routed critical path is the last estimate before routing, and the critical
// path after the last stage is what that stage ended with, printed and in the
// metrics.
TEST(VeskFitFlow, TheWholeFlowWithEveryPassBeatsTheFlowWithNone) {
  const PROGRAM_RESULT none = fit({EXAMPLES + "pipeline.blif", "--flow"});
  const std::string metrics = temp("all_metrics.json");
  const PROGRAM_RESULT all =
      fit({EXAMPLES + "pipeline.blif", "--flow", "--ini", EXAMPLES + "recipes/all.ini", "--metrics", metrics});
  ASSERT_EQ(none.status, 0) << none.output;
  ASSERT_EQ(all.status, 0) << all.output;
  size_t at = 0;
  for (int stage : {16, 1, 2, 4, 8, 1024}) {
    at = all.output.find("stage " + std::to_string(stage) + ": done", at);
    ASSERT_NE(at, std::string::npos) << stage << "\n" << all.output;
  }
  EXPECT_LT(at, all.output.find("routing: routed in"));
  EXPECT_LT(all.output.find("routing: routed in"), all.output.find("stage 128: done"));
  EXPECT_LT(all.output.find("stage 128: done"), all.output.find("stage 32: done"));
  const auto [routed, estimated] = routed_and_estimated(all.output);
  EXPECT_EQ(routed, 2000 - wns_after(all.output, 1024));
  EXPECT_EQ(routed, estimated);
  EXPECT_LT(routed, routed_and_estimated(none.output).first) << all.output;
  for (const PROGRAM_RESULT* r : {&none, &all}) {
    const int final_path = 2000 - wns_after(r->output, 512);
    EXPECT_LT(r->output.find("stage 512: done"), r->output.find("critical path after stage 512: "));
    EXPECT_TRUE(has(r->output, "critical path after stage 512: " + std::to_string(final_path) + " ps (clk: " +
                                   std::to_string(final_path) + " ps)"))
        << r->output;
  }
  const std::string text = read_text(metrics);
  EXPECT_TRUE(std::regex_search(text, std::regex("\"final_critical_path\": \\{\\s*\"after_stage\": 512,")))
      << text;
  EXPECT_TRUE(has(text, "\"worst_ps\": " + std::to_string(2000 - wns_after(all.output, 512)))) << text;
  fs::remove(metrics);
}

}  // namespace
