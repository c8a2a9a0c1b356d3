// Design files a user may give that a fitter's own flow never hands the
// module: a first stage after the quench on a design loaded without
// placement. Each run ends normally and says what the pass left alone, where
// the pass gives reasons.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vesk_run_program.h"
#include "vesk_test_support.h"

namespace {

std::string example(const std::string& name) { return std::string(VESK_SOURCE_DIR) + "/examples/" + name; }

TEST(VeskFitUserDesigns, EachRunEndsNormallyAndSaysWhatItLeftAlone) {
  SCOPED_TEMP_WORKING_DIRECTORY cwd;
  const std::string blocks = example("blocks.json");
  const std::string all = example("recipes/all.ini");
  const std::string unplaced =
      "Info (VESK): Post Quench Retime: nothing done: 'ra' and 5 more LUTs and registers are in no LAB";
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
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv = {VESK_FIT_PATH};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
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
