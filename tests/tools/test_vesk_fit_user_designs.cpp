// Design files a user may give that a fitter's own flow never hands the
// module: a first stage after the quench on a design loaded without
// placement, a LUT that reads a data input inverted. Each run ends normally
// and says what the pass left alone, where the pass gives reasons.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <ostream>
#include <set>
#include <sstream>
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

// What an unplaced example takes away: every atom's position, the LUTs'
// only, or the position of the LUTs that read a register and whose output
// has a load, each of which also gets a second used output (port 8) that
// another LUT reads on a free data port.
enum class UNPLACED { ALL, LUTS, TWO_OUTPUT_LUTS };

// Gives every LUT of `luts` a second output read by another LUT.
void add_second_outputs(nlohmann::json& file, const std::vector<nlohmann::json*>& luts) {
  for (nlohmann::json* lut : luts) {
    const std::string net = lut->at("name").get<std::string>() + "_s";
    lut->at("outputs").push_back({{"port", 8}, {"net", net}});
    for (nlohmann::json& reader : file["atoms"]) {
      if (reader["type"] != "lut" || &reader == lut) continue;
      std::set<int> taken;
      for (const nlohmann::json& in : reader["inputs"]) taken.insert(in["port"].get<int>());
      int port = 12;
      while (port <= 17 && taken.count(port)) ++port;
      if (port > 17) continue;
      reader["inputs"].push_back({{"port", port}, {"net", net}});
      break;
    }
  }
}

// An example placed from its BLIF netlist on `family`, then written with
// the positions (`location`, `lab`, `eplace`) that `what` says taken away.
std::string unplaced_example(const std::string& design, int family, UNPLACED what) {
  const std::string placed = design + "_" + std::to_string(family) + ".json";
  const PROGRAM_RESULT r =
      run_program({VESK_FIT_PATH, example(design + ".blif"), "--family", std::to_string(family), "-o", placed});
  EXPECT_EQ(r.status, 0) << r.output;
  nlohmann::json file = nlohmann::json::parse(std::ifstream(placed));
  std::map<std::string, std::string> driver_type;
  std::set<std::string> read;
  for (const nlohmann::json& atom : file["atoms"]) {
    for (const nlohmann::json& out : atom.value("outputs", nlohmann::json::array()))
      if (out.contains("net")) driver_type[out["net"]] = atom["type"];
    for (const nlohmann::json& in : atom.value("inputs", nlohmann::json::array()))
      if (in.contains("net")) read.insert(in["net"].get<std::string>());
  }
  std::vector<nlohmann::json*> taken;
  for (nlohmann::json& atom : file["atoms"]) {
    if (what == UNPLACED::ALL) {
      taken.push_back(&atom);
      continue;
    }
    if (atom["type"] != "lut") continue;
    const auto reads_register = [&](const nlohmann::json& in) {
      return in.contains("net") && driver_type[in["net"]] == "ff";
    };
    const auto loaded = [&](const nlohmann::json& out) { return out.contains("net") && read.count(out["net"]); };
    if (what == UNPLACED::LUTS ||
        (std::any_of(atom["inputs"].begin(), atom["inputs"].end(), reads_register) &&
         std::any_of(atom["outputs"].begin(), atom["outputs"].end(), loaded)))
      taken.push_back(&atom);
  }
  if (what == UNPLACED::TWO_OUTPUT_LUTS) add_second_outputs(file, taken);
  for (nlohmann::json* atom : taken)
    for (const char* member : {"location", "lab", "eplace"}) atom->erase(member);
  const char* prefix[] = {"unplaced_", "luts_unplaced_", "two_output_luts_unplaced_"};
  const std::string path = prefix[static_cast<int>(what)] + placed;
  std::ofstream(path) << file.dump();
  return path;
}

std::vector<fs::path> recipes() {
  std::vector<fs::path> files;
  for (const fs::directory_entry& entry : fs::directory_iterator(example("recipes")))
    if (entry.path().extension() == ".ini") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

bool recipe_sets(const fs::path& recipe, const std::string& line) {
  std::stringstream text;
  text << std::ifstream(recipe).rdbuf();
  return has(text.str(), "\n" + line + "\n");
}

struct UNPLACED_CASE {
  const char* design;
  int family;
};

void PrintTo(const UNPLACED_CASE& c, std::ostream* out) { *out << c.design << " on family " << c.family; }

class VeskFitUnplaced : public testing::TestWithParam<UNPLACED_CASE> {};

// Every shipped recipe after the quench on a design whose atoms have no
// position, or whose LUTs with two loaded outputs have none: the passes that
// place what they create in the LABs of the atoms they work on do nothing
// and say why; no run ends in an internal error.
TEST_P(VeskFitUnplaced, EveryRecipeAfterTheQuenchEndsAndSaysWhy) {
  SCOPED_TEMP_WORKING_DIRECTORY cwd;
  const UNPLACED_CASE& c = GetParam();
  const std::string in_no_lab = "LUTs and registers are in no LAB";
  const std::string hold_patch = "Info (VESK): Post Quench Hold Patch: nothing done: ";
  const std::string retime = "Info (VESK): Post Quench Retime: nothing done: ";
  for (const UNPLACED unplacing : {UNPLACED::ALL, UNPLACED::TWO_OUTPUT_LUTS}) {
    const std::string unplaced = unplaced_example(c.design, c.family, unplacing);
    for (const fs::path& recipe : recipes()) {
      const PROGRAM_RESULT r = run_program({VESK_FIT_PATH, unplaced, "--stage", "8", "--ini", recipe.string()});
      const std::string what = unplaced + " " + recipe.filename().string();
      EXPECT_TRUE(r.status >= 0 && r.status <= 2) << what << "\n" << r.output;
      EXPECT_FALSE(has(r.output, "Internal Error")) << what << "\n" << r.output;
      if (recipe_sets(recipe, "vesk_run_hold_patch=on")) {
        EXPECT_TRUE(has(r.output, hold_patch)) << what << "\n" << r.output;
        EXPECT_TRUE(has(r.output, in_no_lab + "; bypass LUTs join the LABs of their loads"))
            << what << "\n" << r.output;
      }
      if (recipe_sets(recipe, "vesk_run_late_retime=on")) {
        EXPECT_TRUE(has(r.output, retime)) << what << "\n" << r.output;
      }
    }
  }
  // The LUTs alone without a position are enough to stop the hold patch.
  const std::string luts_unplaced = unplaced_example(c.design, c.family, UNPLACED::LUTS);
  const PROGRAM_RESULT r =
      run_program({VESK_FIT_PATH, luts_unplaced, "--stage", "8", "--set", "vesk_run_hold_patch=on"});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(has(r.output, hold_patch)) << r.output;
  EXPECT_TRUE(has(r.output, in_no_lab)) << r.output;
}

// Stage 1 refuses a design whose atoms have no position, naming the first
// and counting the rest. Through the flow the host steps place every LUT and
// register with a connection first: only the constants that drive nothing
// are left.
TEST(VeskFitUserDesigns, StageOneNamesTheAtomsWithoutAPosition) {
  SCOPED_TEMP_WORKING_DIRECTORY cwd;
  const std::string unplaced = unplaced_example("carry", 28, UNPLACED::ALL);
  const struct {
    std::vector<std::string> arguments;
    std::string expected;
  } cases[] = {
      {{"--stage", "1"},
       "Warning (VESK): 'clk' and 211 more atoms have no position (neither a location nor coordinates); "
       "the stage after BLE placement needs every atom placed"},
      {{"--flow"}, "Warning (VESK): '$true' and 1 more atoms have no position (neither a location nor coordinates)"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv = {VESK_FIT_PATH, unplaced};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    const PROGRAM_RESULT r = run_program(argv);
    EXPECT_EQ(r.status, 1) << c.arguments[0] << "\n" << r.output;
    EXPECT_TRUE(has(r.output, c.expected)) << c.arguments[0] << "\n" << r.output;
    EXPECT_TRUE(has(r.output, "stage 1: failed")) << c.arguments[0] << "\n" << r.output;
    EXPECT_FALSE(has(r.output, "Internal Error")) << c.arguments[0] << "\n" << r.output;
  }
}

INSTANTIATE_TEST_SUITE_P(Examples, VeskFitUnplaced,
                         testing::Values(UNPLACED_CASE{"carry", 48}, UNPLACED_CASE{"carry", 28},
                                         UNPLACED_CASE{"pipeline", 48}, UNPLACED_CASE{"pipeline", 28},
                                         UNPLACED_CASE{"fanout", 48}, UNPLACED_CASE{"fanout", 28}),
                         [](const testing::TestParamInfo<UNPLACED_CASE>& info) {
                           return std::string(info.param.design) + std::to_string(info.param.family);
                         });

}  // namespace
