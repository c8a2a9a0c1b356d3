// Design files a user may give that a fitter's own flow never hands the
// module: a first stage after the quench on a design loaded without
// placement, a LUT that reads a data input inverted. Each run ends normally
// and says what the pass left alone, where the pass gives reasons.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "vesk_run_program.h"
#include "vesk_test_support.h"

namespace {

namespace fs = std::filesystem;

std::string example(const std::string& name) { return std::string(VESK_SOURCE_DIR) + "/examples/" + name; }

// `examples/small.json` with the first input (port 12) of LUT mix inverted.
std::string small_with_inverted_input(const std::string& dir) {
  nlohmann::json design = nlohmann::json::parse(std::ifstream(example("small.json")));
  for (nlohmann::json& atom : design["atoms"])
    if (atom["name"] == "mix") atom["inputs"][0]["inverted"] = true;
  const std::string path = dir + "/inverted.json";
  std::ofstream(path) << design.dump();
  return path;
}

TEST(VeskFitUserDesigns, EachRunEndsNormallyAndSaysWhatItLeftAlone) {
  SCOPED_TEMP_WORKING_DIRECTORY cwd;
  const std::string blocks = example("blocks.json");
  const std::string all = example("recipes/all.ini");
  const std::string inverted = small_with_inverted_input(fs::current_path().string());
  const std::string unplaced =
      "Info (VESK): Post Quench Retime: nothing done: 'ra' and 5 more LUTs and registers are in no LAB";
  const std::vector<std::string> verbose = {"--set", "vesk_resyn_verbose=1", "--set", "msg_debug_level.VESK=2"};
  const struct {
    std::vector<std::string> arguments;
    std::string expected;     // a line the run prints
    std::string absent = {};  // a line it does not print
  } cases[] = {
      // Late retiming on the shipped example, which has no placement: its
      // moves would place their registers into LABs the design does not have.
      {{blocks, "--stage", "8", "--set", "vesk_run_late_retime=on"}, unplaced},
      {{blocks, "--stage", "8", "--ini", all}, unplaced},
      // The placed flow runs late retiming as before.
      {{blocks, "--flow", "--ini", all}, "Info (VESK): Post Quench Retime: ", "Post Quench Retime: nothing done"},
      // Resynthesis reads each signal at its driver: a LUT that reads one
      // inverted is no candidate.
      {{inverted, "--stage", "8", "--set", "vesk_post_quench_tricks=resyn"}, "stage 8: done"},
      {{inverted, "--flow", "--ini", all}, "critical path after stage 512"},
      {{inverted, "--unit-cmd", "resyn_one mix"}, "SKIP LUT with an inverted input: mix"},
      {{inverted, "--unit-cmd", "run_resyn"}, "SKIP LUT with an inverted input: mix"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv = {VESK_FIT_PATH};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    argv.insert(argv.end(), verbose.begin(), verbose.end());
    const PROGRAM_RESULT r = run_program(argv);
    const std::string what = c.arguments[0] + " " + c.arguments[1] + " " + c.arguments.back();
    EXPECT_EQ(r.status, 0) << what << "\n" << r.output;
    EXPECT_FALSE(has(r.output, "Internal Error")) << what << "\n" << r.output;
    EXPECT_TRUE(has(r.output, c.expected)) << what << ": no '" << c.expected << "'\n" << r.output;
    if (!c.absent.empty()) {
      EXPECT_FALSE(has(r.output, c.absent)) << what << "\n" << r.output;
    }
  }
}

}  // namespace
