/*
 * Drives the fitter as a separate program through fit() and checks its exit status, its printed
 * text and the files it writes, around the routing step. The tests cover the order of pre-route
 * stages, routing and post-route stages, the routing report in the metrics file, the refusal of an
 * unroutable design, end-to-end routing of benchmark designs with an equivalence check through
 * yosys and berkeley-abc, stage 32 with and without the change manager, and a location-only atom
 * that must write back unchanged. The parameterised suite also reads the written design back in
 * this process, so it resets host process state around each case.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "design/design_file.h"
#include "design/host_design.h"
#include "host_test/host_test.h"
#include "vesk_run_program.h"
#include "vesk_test_support.h"
#include "vlgo/vlgo_netlist_writer.h"

namespace {

namespace fs = std::filesystem;

const std::string SMALL = std::string(VESK_SOURCE_DIR) + "/examples/small.json";

// Prefixes the process id so test processes running at once do not share files: pid 4242 and
// "routed.json" give "<temp dir>/4242_routed.json". Each test removes its own files.
std::string temp(const std::string& name) {
  return (fs::temp_directory_path() / (std::to_string(getpid()) + "_" + name)).string();
}

// Takes the arguments by value so the program path can be put first without touching the caller's
// vector.
PROGRAM_RESULT fit(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), VESK_FIT_PATH);
  return run_program(arguments);
}

// Post-route stages need a routed design, pre-route ones an unrouted one;
// a wrong order is refused before any stage runs.
TEST(VeskFitRoute, StagesRunInFitterOrderAroundTheRouting) {
  // Stage 32 needs --route, which is not given, so the whole run is refused with status 2 before
  // stage 8 starts; no "stage 8:" line appears.
  const PROGRAM_RESULT unrouted = fit({SMALL, "--stage", "8", "--stage", "32"});
  EXPECT_EQ(unrouted.status, 2) << unrouted.output;
  EXPECT_TRUE(has(unrouted.output, "stage 32 runs on a routed design, and this one is not routed: give --route"))
      << unrouted.output;
  EXPECT_FALSE(has(unrouted.output, "stage 8:")) << "nothing runs";

  const std::string routed = temp("routed.json");
  // The stages are given as 32 then 8, yet stage 8 finishes before routing and stage 32 after it:
  // the fitter's order wins over the argument order.
  const PROGRAM_RESULT first = fit({SMALL, "--stage", "32", "--route", "--stage", "8", "-o", routed});
  ASSERT_EQ(first.status, 0) << first.output;
  EXPECT_LT(first.output.find("stage 8: done"), first.output.find("routing: routed in"));
  EXPECT_LT(first.output.find("routing: routed in"), first.output.find("stage 32: done"));

  // Reuses the routed output above. A pre-route stage on it is refused with status 2, while
  // --route keeps the existing routes, so no new routing line is printed.
  const PROGRAM_RESULT again = fit({routed, "--stage", "8"});
  EXPECT_EQ(again.status, 2);
  EXPECT_TRUE(has(again.output, "stage 8 runs before routing, and the design is routed already")) << again.output;
  const PROGRAM_RESULT kept = fit({routed, "--route", "--stage", "32"});
  EXPECT_EQ(kept.status, 0) << kept.output;
  EXPECT_TRUE(has(kept.output, "the design is routed already: its routes are kept")) << kept.output;
  EXPECT_FALSE(has(kept.output, "routing: routed in"));
  EXPECT_TRUE(has(kept.output, "stage 32: done"));
  fs::remove(routed);
}

TEST(VeskFitRoute, TheRoutingReportGoesToTheMetricsFile) {
  const std::string metrics_path = temp("route_metrics.json");
  const PROGRAM_RESULT r = fit({SMALL, "--route", "--metrics", metrics_path});
  ASSERT_EQ(r.status, 0) << r.output;
  std::ifstream in(metrics_path);
  // With exceptions off, a missing or malformed file gives a discarded value instead of throwing,
  // so the contains check below fails and prints the dump.
  const nlohmann::json metrics = nlohmann::json::parse(in, nullptr, false);
  // Removed before the assertions so a failing check leaves no file behind.
  fs::remove(metrics_path);
  ASSERT_TRUE(metrics.contains("routing")) << metrics.dump();
  const nlohmann::json& routing = metrics["routing"];
  EXPECT_EQ(routing["result"], "routed");
  // One overuse count per iteration, and the last one must be zero: the router ended with no
  // overused resource.
  EXPECT_EQ(routing["iterations"], routing["overused_per_iteration"].size());
  EXPECT_EQ(routing["overused_per_iteration"].back(), 0);
  // The printed figures must match the file. With a wirelength of 1234 the text must hold
  // "wirelength 1234 "; the trailing space keeps 123 from matching inside 1234.
  EXPECT_TRUE(has(r.output, "wirelength " + std::to_string(routing["wirelength"].get<long>()) + " "));
  EXPECT_TRUE(has(r.output, "critical path " + std::to_string(routing["critical_path_ps"].get<int>()) +
                                " ps routed, " +
                                std::to_string(routing["estimated_critical_path_ps"].get<int>()) +
                                " ps estimated"))
      << r.output;
}

// A design that cannot be routed fails with the reason and writes nothing.
TEST(VeskFitRoute, AnUnroutableDesignFailsAndWritesNoOutput) {
  std::ifstream in(SMALL);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The ASSERT guarantees the text exists, so find never returns npos for the replace. The edit
  // gives the atom a second input signal, which the expected message refuses.
  const std::string input = R"("inputs": [{"port": 20, "net": "q2"}])";
  ASSERT_TRUE(has(text, input));
  text.replace(text.find(input), input.size(), R"("inputs": [{"port": 20, "net": "q2"}, {"port": 22, "net": "q1"}])");
  const std::string design = temp("two_signals_on_a_pad.json");
  std::ofstream(design) << text;
  const std::string output = temp("never_written.json");
  const PROGRAM_RESULT r = fit({design, "--route", "--stage", "32", "-o", output});
  // Routing failure exits with 1, not the 2 of a refused stage order; stage 32 never runs and the
  // output file is never created.
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_TRUE(has(r.output, "routing failed")) << r.output;
  EXPECT_TRUE(has(r.output, "atom 'out': an I/O pad takes one input signal")) << r.output;
  EXPECT_FALSE(has(r.output, "stage 32:"));
  EXPECT_FALSE(fs::exists(output));
  fs::remove(design);
}

// Under the sanitizers (about 20 times slower) two designs stand for all.
#ifdef __SANITIZE_ADDRESS__
constexpr bool SANITIZED = true;
#else
constexpr bool SANITIZED = false;
#endif

// One benchmark run; name labels the test and its temporary files, path is the BLIF that is fitted
// and later compared.
struct E2E_CASE {
  const char* name;
  std::string path;
  bool check_equivalence;  // also the case the sanitized run keeps
};

void PrintTo(const E2E_CASE& c, std::ostream* out) { *out << c.path; }

// Five MCNC benchmarks, of which only tseng is checked for equivalence, plus the pipeline example,
// which is checked too.
std::vector<E2E_CASE> e2e_cases() {
  std::vector<E2E_CASE> cases;
  for (const char* d : {"bigkey", "diffeq", "dsip", "s298", "tseng"})
    cases.push_back({d, std::string(VESK_BENCHMARKS_DIR) + "/mcnc6/" + d + ".blif", std::string(d) == "tseng"});
  cases.push_back({"pipeline", std::string(VESK_SOURCE_DIR) + "/examples/pipeline.blif", true});
  return cases;
}

class VeskFitRouteDesigns : public ::testing::TestWithParam<E2E_CASE> {
 protected:
  // Each case reads a design back in this process; resetting before and after keeps one case's
  // state from reaching the next.
  void SetUp() override { host_test::reset_process(); }
  void TearDown() override { host_test::reset_process(); }
};

// Load, pack, place, route and run stage 32 without the passes that change
// logic; the written design loads with its routes, and its netlist is still
// the BLIF's (routing changes no logic).
TEST_P(VeskFitRouteDesigns, RoutesRunsTheFirstPostRouteStageAndWritesTheRoutes) {
  if (!fs::exists(GetParam().path)) GTEST_SKIP() << "design not found at " << GetParam().path;
  // Under the sanitizers only the two cases that check equivalence run.
  if (SANITIZED && !GetParam().check_equivalence) GTEST_SKIP() << "left to the plain run";
  const std::string output = temp(std::string(GetParam().name) + "_routed.json");
  const PROGRAM_RESULT r =
      fit({GetParam().path, "--route", "--stage", "32", "--set", "vesk_irtm=off", "-o", output});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(has(r.output, "routing: routed in")) << r.output;
  EXPECT_TRUE(has(r.output, "stage 32: done")) << r.output;
  std::string error;
  // The file is removed right after reading, before any assertion can return early.
  std::unique_ptr<HOST_DESIGN> design = design_read_json(output, error);
  fs::remove(output);
  ASSERT_TRUE(design) << error;
  EXPECT_TRUE(design->is_routed());
  if (!GetParam().check_equivalence) return;
  // Skipped only after the route checks have passed, so missing tools lose just the equivalence
  // part.
  for (const char* tool : {"yosys", "berkeley-abc"})
    if (!program_on_path(tool)) GTEST_SKIP() << tool << " is not installed; equivalence not checked";
  const std::string verilog = temp(std::string(GetParam().name) + "_routed.v");
  const std::string reread = temp(std::string(GetParam().name) + "_routed.blif");
  ASSERT_TRUE(VLGO_NETLIST_WRITER::write(design->netlist(), "VESK_VERILOG", verilog));
  // Flattens the written Verilog, maps it to simple gates with plain flip-flops and writes BLIF,
  // so abc can compare it with the original BLIF.
  const PROGRAM_RESULT yosys = run_program(
      {"yosys", "-q", "-p",
       "hierarchy -top VESK_VERILOG; proc; flatten; techmap; opt_clean; dffunmap; "
       "abc -g AND,NAND,OR,NOR,XOR,XNOR,MUX; opt_clean; write_blif " + reread,
       verilog});
  ASSERT_EQ(yosys.status, 0) << yosys.output;
  const PROGRAM_RESULT abc = run_program({"berkeley-abc", "-c", "cec " + GetParam().path + " " + reread});
  // The verdict is taken from abc's printed text, not its exit status.
  EXPECT_TRUE(has(abc.output, "Networks are equivalent")) << abc.output;
  fs::remove(verilog);
  fs::remove(reread);
}

INSTANTIATE_TEST_SUITE_P(Designs, VeskFitRouteDesigns, ::testing::ValuesIn(e2e_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Stage 32 edits through the change manager, or directly with it switched
// off; with no pass of its own it changes nothing either way.
TEST(VeskFitRoute, StageAfterRoutingRunsWithAndWithoutTheChangeManager) {
  for (const char* setting : {"vesk_use_vcm=on", "vesk_use_vcm=off"}) {
    SCOPED_TRACE(setting);
    const PROGRAM_RESULT r = fit({SMALL, "--route", "--stage", "32", "--set", setting});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(has(r.output, "stage 32: done")) << r.output;
    // Zero created, deleted and moved in both settings shows that stage 32 with no pass of its own
    // edits nothing either way.
    EXPECT_TRUE(has(r.output, "(0 created, 0 deleted, 0 moved)")) << r.output;
  }
}

// An atom placed by its "location" alone (neither "lab" nor "eplace") takes
// its LAB slot after a post-route stage, and its LAB's position with it, as
// the reader gives an atom with a "lab" and no position: the written design
// reads back and writes again byte for byte.
TEST(VeskFitRoute, AnAtomPlacedByLocationAloneWritesBackTheSame) {
  SCOPED_TEMP_WORKING_DIRECTORY cwd;
  nlohmann::json design = nlohmann::json::parse(std::ifstream(SMALL));
  // A LUT with no inputs and a constant mask, placed only by "location", without "lab" or
  // "eplace".
  design["atoms"].push_back({{"name", "k"},
                             {"type", "lut"},
                             {"lutmask", {{"inputs", 0}, {"value", "0"}}},
                             {"outputs", nlohmann::json::array({{{"port", 9}}})},
                             {"location", {{"gid", 424}, {"element", 644}}}});
  std::ofstream("k.json") << design.dump();
  // Each run writes a.json; a.json is then loaded and written again as b.json with no stage, and
  // the two must match byte for byte.
  const std::vector<std::vector<std::string>> runs = {
      {"--route", "--stage", "32"},  {"--route", "--stage", "64"},  {"--route", "--stage", "128"},
      {"--route", "--stage", "256"}, {"--route", "--stage", "512"}, {"--flow"}};
  for (const std::vector<std::string>& stages : runs) {
    std::vector<std::string> arguments = {"k.json", "-o", "a.json"};
    arguments.insert(arguments.end(), stages.begin(), stages.end());
    const PROGRAM_RESULT run = fit(arguments);
    ASSERT_EQ(run.status, 0) << stages.back() << "\n" << run.output;
    const PROGRAM_RESULT back = fit({"a.json", "-o", "b.json"});
    ASSERT_EQ(back.status, 0) << stages.back() << "\n" << back.output;
    // Compared with == inside EXPECT_TRUE so a mismatch prints a short note instead of both whole
    // files.
    EXPECT_TRUE(file_contents("a.json") == file_contents("b.json")) << stages.back() << ": a.json and b.json differ";
  }
}

}  // namespace
