/*
 * Runs the vesk_fit program through a shell pipe and checks its exit status and text: 2 when usage
 * is refused, 1 when a stage fails and 0 otherwise. The tests cover refused options, the help's
 * stage list, warnings sent to standard error, the design summary, reloading a written design, a
 * metrics file that must agree with the printed report, and every strategy run in the fitter's
 * order. run merges standard error into the output unless asked not to, so a second run with
 * errors dropped shows which messages went to standard error. Files written under the gtest
 * temporary directory are removed at the end of each test.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>

namespace {

// status is the exit code taken from the pclose result; output is everything read from the pipe.
struct RUN_RESULT {
  int status;
  std::string output;
};

// Standard output and error together, or standard output alone.
RUN_RESULT run(const std::string& arguments, bool with_errors = true) {
  // The arguments reach the shell unquoted, so shell quoting inside them, such as 'a|r:x=on', is
  // undone by the shell and a bare "|" would start a pipe.
  const std::string command = std::string(VESK_FIT_PATH) + " " + arguments + (with_errors ? " 2>&1" : " 2>/dev/null");
  FILE* pipe = popen(command.c_str(), "r");
  std::string output;
  char buffer[4096];
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  const int status = pclose(pipe);
  // WEXITSTATUS takes the program's exit code out of the wait status that pclose returns.
  return {WEXITSTATUS(status), output};
}

TEST(VeskFit, WithoutADesignThereIsNothingToOptimise) {
  // With no arguments at all the program exits with 0 and only says there is nothing to optimise.
  const RUN_RESULT r = run("");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.output.find("nothing to optimise"), std::string::npos) << r.output;
}

TEST(VeskFit, BadUsageIsRefusedBeforeAnythingLoads) {
  const std::string small = std::string(VESK_SOURCE_DIR) + "/examples/small.json";
  const std::string dir = testing::TempDir();
  // The one message for every option that needs a design, given when one of them appears with no
  // design.
  const std::string no_design =
      "no design given for --flow, --stage, --racad, -o, --metrics, --unit, vesk_run_unit_script, --unit-cmd or "
      "--assign";
  const struct {
    std::string arguments;
    std::string expected;
  } cases[] = {
      {"--bogus", "unknown option '--bogus'"},
      {"--set novalue", "--set expects key=value, got 'novalue'"},
      {"--ini /nonexistent/file.ini", "/nonexistent/file.ini: cannot open the file: No such file or directory"},
      {"--ini " + dir, ": is a directory, not a file"},
      {"--stage x " + small, "--stage expects a positive number, got 'x'"},
      {"--stage 0 " + small, "--stage expects a positive number, got '0'"},
      {"--stage 3 " + small, "there is no stage 3; the stages are:\n      16  before BLE placement\n"},
      {"--stage 99999 " + small, "there is no stage 99999"},
      {"--stage 8", no_design},
      {"--flow", no_design},
      {"-o " + dir + "x.json", no_design},
      {small + " --flow --stage 8", "--flow runs every stage and the routing: give it without --stage and --route"},
      {small + " --family 49", "--family 49: no such device family; the families are 15, 28, 48 and 50"},
      {small + " --family x", "--family expects a positive number, got 'x'"},
      {small + " --clock-period 0", "--clock-period expects a positive number, got '0'"},
      {small + " --clock-period 300000000", "--clock-period 300000000: out of range; a period lies between 1 and 268435456 ps"},
      {small + " --family 28", "a JSON design carries its device family, traits and clocks; --family, --clock-period and --device-trait are for BLIF designs"},
      {small + " --clock-period 1000", "a JSON design carries its device family, traits and clocks"},
      {"--metrics", "--metrics needs a metrics file"},
      {small + " --assign 485", "--assign expects [PATH:]VARIABLE=VALUE, got '485'"},
      {small + " --assign 485=", "--assign expects [PATH:]VARIABLE=VALUE, got '485='"},
      {small + " --assign 'a|r:x=on'", "--assign 'a|r:x=on': the variable is a whole number from 0, got 'x'"},
      {small + " --assign -1=on", "the variable is a whole number from 0, got '-1'"},
      {"--assign 485=on", no_design},
      {"--set vesk_run_unit_script=" + dir + "s.txt", no_design},
      {small + " " + small, "a second design '" + small + "' (the first is '" + small + "')"},
      {small + " -o a.json -o b.json", "-o is given twice ('a.json' and 'b.json')"},
      {small + " -o /nonexistent/x.json", "/nonexistent/x.json: cannot write the file: No such file or directory"},
      {small + " --stage 8 --metrics /nonexistent/m.json", "/nonexistent/m.json: cannot write the file"},
      {small + " --metrics " + dir, ": is a directory"},
      {dir, ": is a directory, not a design file"},
      {"/nonexistent/d.v", "/nonexistent/d.v: unknown design format (expected a .json design file or a .blif netlist)"},
      {"/nonexistent/d.json", "/nonexistent/d.json: cannot open the file"},
  };
  // Every case must exit with 2 and print its message. No "atoms:" may appear, because that
  // summary is printed only after a design loads.
  for (const auto& c : cases) {
    const RUN_RESULT r = run(c.arguments);
    EXPECT_EQ(r.status, 2) << c.arguments << "\n" << r.output;
    EXPECT_NE(r.output.find(c.expected), std::string::npos) << c.arguments << "\n" << r.output;
    EXPECT_EQ(r.output.find("atoms:"), std::string::npos) << c.arguments << "\n" << r.output;
  }
}

TEST(VeskFit, HelpListsTheStages) {
  const RUN_RESULT r = run("--help");
  // The bracketed list is in run order, with routing between 1024 and 128, not in numeric order.
  EXPECT_EQ(r.status, 0);
  // In the fitter's order, 16 first and 1024 the last stage before routing.
  EXPECT_NE(r.output.find("(16, 1, 2, 4, 8, 1024, routing, 128, 32, 64, 256, 512)"), std::string::npos) << r.output;
  // The stage numbers are right-aligned in an eight-character column, so the leading spaces are
  // part of the match.
  EXPECT_NE(r.output.find("      16  before BLE placement\n       1  after BLE placement"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("    1024  skew-based RACAD, the last stage before routing (its skews reach only a caller: "
                          "--racad)\n     128  early after routing\n"),
            std::string::npos)
      << r.output;
}

TEST(VeskFit, ExtensionsInAnyCaseAndUnusedSettingsAreWarnedOnStandardError) {
  const std::string path = testing::TempDir() + "vesk_fit_upper.JSON";
  std::ifstream in(std::string(VESK_SOURCE_DIR) + "/examples/small.json");
  // The example is copied to an upper-case ".JSON" name, which must still be read as a JSON
  // design.
  std::ofstream(path) << in.rdbuf();
  const std::string arguments = path + " --stage 8 --set foo=bar --set msg_debug_level.NOBODY=2";
  const RUN_RESULT r = run(arguments);
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("Warning (CFG): Setting foo=bar was not used by any code during the run"), std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("Setting msg_debug_level.NOBODY=2 was not used"), std::string::npos) << r.output;
  // With standard error dropped no "Warning" remains, so both unused-setting warnings go to
  // standard error.
  EXPECT_EQ(run(arguments, false).output.find("Warning"), std::string::npos);
  std::remove(path.c_str());
}

// A setting out of its range is read by every stage (and by every domain
// of a flow): it is warned about once in the run.
TEST(VeskFit, ASettingOutOfItsRangeIsWarnedAboutOnce) {
  // Three stages in one run each read vesk_domain_max_iter, which gives the warning three chances
  // to repeat.
  const RUN_RESULT r = run(std::string(VESK_SOURCE_DIR) +
                           "/examples/small.json --stage 16 --stage 1 --stage 2 --set vesk_domain_max_iter=5000");
  EXPECT_EQ(r.status, 0) << r.output;
  const std::string warning = "vesk_domain_max_iter=5000 is outside 0..1000 and ignored; the default 20 is used";
  const size_t first = r.output.find(warning);
  EXPECT_NE(first, std::string::npos) << r.output;
  // Searching again from just after the first match must find nothing, so the warning appears
  // exactly once.
  EXPECT_EQ(r.output.find(warning, first + 1), std::string::npos) << r.output;
}

TEST(VeskFit, LoadsADesignAndPrintsItsSummary) {
  const RUN_RESULT r = run(std::string(VESK_SOURCE_DIR) + "/examples/small.json");
  EXPECT_EQ(r.status, 0) << r.output;
  // The kind counts add up to the total: 3 + 4 + 3 = 10.
  EXPECT_NE(r.output.find("atoms: 10\n  ff: 3\n  io_pad: 4\n  lut: 3\n"), std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("clk: 2000 ps"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("LABs used: 2"), std::string::npos) << r.output;
  // Three registers and the output pad; the inputs and output are timed against the only clock.
  EXPECT_NE(r.output.find("timing endpoints: 4 (0 unconstrained)"), std::string::npos) << r.output;
}

TEST(VeskFit, TheWrittenDesignLoadsAgain) {
  const std::string out = testing::TempDir() + "vesk_fit_written.json";
  const RUN_RESULT first = run(std::string(VESK_SOURCE_DIR) + "/examples/small.json -o " + out);
  ASSERT_EQ(first.status, 0) << first.output;
  const RUN_RESULT second = run(out);
  EXPECT_EQ(second.status, 0) << second.output;
  // Both outputs are compared from the first "atoms:" onward, so only the summaries must match,
  // not the lines printed before them.
  EXPECT_EQ(second.output.substr(second.output.find("atoms:")),
            first.output.substr(first.output.find("atoms:")));
  std::remove(out.c_str());
}

TEST(VeskFit, TheMetricsFileHoldsTheSummaryAndTheStageReport) {
  const std::string path = testing::TempDir() + "vesk_fit_metrics.json";
  const RUN_RESULT r =
      run(std::string(VESK_SOURCE_DIR) + "/examples/small.json --stage 8 --metrics " + path);
  ASSERT_EQ(r.status, 0) << r.output;
  std::ifstream in(path);
  // Parsing with exceptions off returns a discarded value on bad input, which the assertion below
  // tests. The file is removed first, so it is gone even if that assertion ends the test.
  const nlohmann::json metrics = nlohmann::json::parse(in, nullptr, false);
  std::remove(path.c_str());
  ASSERT_FALSE(metrics.is_discarded()) << r.output;

  const nlohmann::json& design = metrics["design"];
  EXPECT_EQ(design["name"], "small");
  EXPECT_EQ(design["family"], 28);
  EXPECT_EQ(design["kinds"], (nlohmann::json{{"ff", 3}, {"io_pad", 4}, {"lut", 3}}));
  EXPECT_EQ(design["clocks"], nlohmann::json::parse(R"([{"name": "clk", "period_ps": 2000}])"));
  EXPECT_EQ(design["labs_used"], 2);
  EXPECT_EQ(design["timing_endpoints"], 4);
  EXPECT_EQ(design["unconstrained_endpoints"], 0);

  ASSERT_EQ(metrics["stages"].size(), 1u);
  const nlohmann::json& stage = metrics["stages"][0];
  EXPECT_EQ(stage["strategy"], 8);
  EXPECT_EQ(stage["result"], "done");
  EXPECT_GE(stage["seconds"].get<double>(), 0.0);
  EXPECT_EQ(stage["atoms_before"], 10);
  EXPECT_EQ(stage["atoms_after"], 10);
  // Stage 8 on this example changes no atom, so every change count is 0.
  for (const char* count : {"created", "deleted", "moved", "luts_repinned"}) EXPECT_EQ(stage[count], 0) << count;
  // The file carries the very numbers the text report printed.
  ASSERT_FALSE(stage["timing"].empty());
  for (const nlohmann::json& clock : stage["timing"]) {
    // Rebuilds the exact report line from the file's numbers, such as "\n  clk: WNS 1488 ps -> ...
    // ps, TNS ...", so the file and the text must carry the same values.
    const std::string line = "\n  " + clock["clock"].get<std::string>() + ": WNS " +
                             std::to_string(clock["wns_before_ps"].get<int>()) + " ps -> " +
                             std::to_string(clock["wns_after_ps"].get<int>()) + " ps, TNS " +
                             std::to_string(clock["tns_before_ps"].get<int>()) + " ps -> " +
                             std::to_string(clock["tns_after_ps"].get<int>()) + " ps\n";
    EXPECT_NE(r.output.find(line), std::string::npos) << line << r.output;
  }
  EXPECT_EQ(stage["timing"][0]["clock"], "clk");
  // The file marks no dedicated path, but q0, q1 and q2 sit beside the LUTs
  // that feed them: timed as the commit will route them, dedicated.
  EXPECT_EQ(stage["timing"][0]["wns_before_ps"], 1488);
  const std::string hold = "\n  hold: worst " +
                           std::to_string(stage["worst_hold_before_ps"].get<int>()) + " ps -> " +
                           std::to_string(stage["worst_hold_after_ps"].get<int>()) + " ps\n";
  // The worst hold values in the file must appear in the printed "hold:" line as well.
  EXPECT_NE(r.output.find(hold), std::string::npos) << hold << r.output;
}

TEST(VeskFit, RunsEveryStrategyThroughTheModuleAndReportsEachStage) {
  std::string arguments = std::string(VESK_SOURCE_DIR) + "/examples/small.json --route";
  // Given in any order, run in the fitter's: the pre-route stages, the
  // routing, the post-route stages.
  for (int strategy : {1, 2, 4, 8, 16, 1024, 32, 64, 128, 256, 512}) arguments += " --stage " + std::to_string(strategy);
  // The expected run order: 16 first, the pre-route stages through 1024, then routing (--route),
  // then 128 and the other post-route stages.
  const int strategies[] = {16, 1, 2, 4, 8, 1024, 128, 32, 64, 256, 512};
  const RUN_RESULT r = run(arguments);
  EXPECT_EQ(r.status, 0) << r.output;
  // Each search starts where the previous stage was found, so the stages must appear in this order
  // and not merely somewhere in the output.
  size_t at = 0;
  for (int strategy : strategies) {
    at = r.output.find("stage " + std::to_string(strategy) + ": done in ", at);
    ASSERT_NE(at, std::string::npos) << strategy << "\n" << r.output;
    // The quench before stage 8 may shorten the critical path; no stage changes it.
    const size_t report = r.output.find("\n  clk: WNS ", at);
    EXPECT_NE(report, std::string::npos) << r.output;
    EXPECT_NE(r.output.find("\n  atoms: 10 -> 10 (0 created, 0 deleted, 0 moved)", report),
              std::string::npos);
  }
  EXPECT_NE(r.output.find("Info (VESK): Physical synthesis started"), std::string::npos);
}

TEST(VeskFit, AFailedStageSetsTheExitStatus) {
  // The example with its clock pad's location and BLE position taken away:
  // strategy 1's placement check refuses it, the other stages still run.
  std::ifstream in(std::string(VESK_SOURCE_DIR) + "/examples/small.json");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string position = ",\n   \"eplace\": [0, 0], \"location\": {\"gid\": 0, \"element\": 7}";
  // The assertion stops the test if the example's text no longer holds this exact fragment, since
  // erasing would otherwise do nothing.
  ASSERT_NE(text.find(position), std::string::npos);
  text.erase(text.find(position), position.size());
  const std::string path = testing::TempDir() + "unplaced_pad.json";
  std::ofstream(path) << text;
  const RUN_RESULT r = run(path + " --stage 1 --stage 8");
  // Exit status 1 for a failed stage, unlike 2 for refused usage; stage 8 still runs after stage 1
  // fails.
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("'clk' has no position (neither a location nor coordinates)"), std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("stage 1: failed"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("stage 8: done"), std::string::npos) << r.output;
  // The module's warning goes with every other warning, to standard error.
  EXPECT_EQ(run(path + " --stage 1 --stage 8", false).output.find("no position"), std::string::npos);
}

}  // namespace
