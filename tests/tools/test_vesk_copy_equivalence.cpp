// The folding check of designs with register copies: each recipe proven on
// a hand-written pair, and shown to catch a copy that differs.
#include <gtest/gtest.h>

#include <fstream>

#include "vesk_copy_equivalence.h"
#include "vesk_run_program.h"
#include "vesk_test_support.h"

namespace {

// r feeds y and z; in the revised design a copy "r~DUP" feeds z.
const char* GOLDEN = R"(module top(input clk, input a, input b, output y, output z);
  reg r;
  initial r = 1'b0;
  always @(posedge clk) r <= a & b;
  assign y = r ^ b;
  assign z = r | a;
endmodule
)";

// Builds a revised design in which a second register, "r~DUP", feeds z while r still feeds y;
// copy_next is the copy's next-state expression and copy_init is an optional initial statement,
// where an empty string gives the copy no power-up value of its own. The space before each ";" and
// "|" is needed because a Verilog escaped identifier ends only at white space.
std::string revised(const char* copy_next, const char* copy_init) {
  return std::string(R"(module top(input clk, input a, input b, output y, output z);
  reg r; reg \r~DUP ;
  initial r = 1'b0;
  )") + copy_init + R"(
  always @(posedge clk) r <= a & b;
  always @(posedge clk) \r~DUP <= )" + copy_next + R"( ;
  assign y = r ^ b;
  assign z = \r~DUP | a;
endmodule
)";
}

// Folds the copy into its original: the key is the copy's name and the value is the register it
// copies.
const REGISTER_COPY_MAP COPIES = {{"r~DUP", "r"}};

struct CopyEquivalence : ::testing::Test {
  void SetUp() override {
    // The cwd member is constructed before SetUp runs, so g.v is written into the temporary
    // working directory.
    if (!equivalence_tools_on_path()) GTEST_SKIP() << "yosys or berkeley-abc is not installed";
    std::ofstream("g.v") << GOLDEN;
  }
  COPY_EQUIVALENCE check(const std::string& revised_text, const REGISTER_COPY_MAP& copies = COPIES) {
    std::ofstream("r.v") << revised_text;
    // Each call overwrites r.v, so a test may call check more than once; the golden file stays as
    // SetUp wrote it.
    return check_copy_equivalence({"g.v"}, {"r.v"}, "top", copies, "t", 20);
  }
  SCOPED_TEMP_WORKING_DIRECTORY cwd;
};

TEST_F(CopyEquivalence, ACopyWithItsOriginalsNextStateIsEquivalent) {
  // A copy with no initial statement and a copy that powers up to 0 like r must both pass.
  for (const char* init : {"", "initial \\r~DUP = 1'b0;"}) {
    SCOPED_TRACE(init);
    const COPY_EQUIVALENCE result = check(revised("a & b", init));
    EXPECT_TRUE(result.equivalent) << result.message;
    EXPECT_EQ(result.dsec, "equivalent");
  }
}

TEST_F(CopyEquivalence, ACopyThatComputesSomethingElseIsCaught) {
  // With "a | b" the copy differs from r whenever exactly one input is 1: a=1, b=0 gives 1 in the
  // copy and 0 in r, so z differs one clock later.
  const COPY_EQUIVALENCE result = check(revised("a | b", ""));
  EXPECT_FALSE(result.equivalent) << result.message;
  EXPECT_EQ(result.dsec, "not equivalent");
}

TEST_F(CopyEquivalence, WithoutTheFoldMapTheCopyIsAnUnmatchedRegister) {
  // An empty map leaves r~DUP with no register to match in the golden design, so the check must
  // fail even though the logic is the same.
  EXPECT_FALSE(check(revised("a & b", ""), {}).equivalent);
}

TEST_F(CopyEquivalence, DifferentPowerUpValuesAreRefused) {
  // The copy powers up to 1 while r powers up to 0, so their behaviour differs before the first
  // clock edge.
  const COPY_EQUIVALENCE result = check(revised("a & b", "initial \\r~DUP = 1'b1;"));
  EXPECT_FALSE(result.equivalent);
  EXPECT_NE(result.message.find("power-up of r~DUP differs from r"), std::string::npos) << result.message;
}

// cec alone would pass it: the register's power-up is not its logic.
TEST_F(CopyEquivalence, ARegisterThatPowersUpTheOtherWayIsCaught) {
  std::string text = revised("a & b", "");
  // 17 is the length of "initial r = 1'b0;", so only r's power-up changes and the copy keeps no
  // initial statement.
  text.replace(text.find("initial r = 1'b0;"), 17, "initial r = 1'b1;");
  const COPY_EQUIVALENCE result = check(text);
  EXPECT_FALSE(result.equivalent);
  EXPECT_NE(result.message.find("power-up of r differs between the dumps"), std::string::npos) << result.message;
  // The power-up mismatch is reported with dsec left empty.
  EXPECT_EQ(result.dsec, "");
}

TEST_F(CopyEquivalence, ACopyWhoseOriginalIsGoneTakesItsName) {
  // The revised design keeps only the copy, which now feeds both outputs.
  const char* only_copy = R"(module top(input clk, input a, input b, output y, output z);
  reg \r~DUP ;
  initial \r~DUP = 1'b0;
  always @(posedge clk) \r~DUP <= a & b;
  assign y = \r~DUP ^ b;
  assign z = \r~DUP | a;
endmodule
)";
  // COPIES still maps r~DUP to r although r is gone; the copy stands in for r under r's name, and
  // both outputs match.
  const COPY_EQUIVALENCE result = check(only_copy);
  EXPECT_TRUE(result.equivalent) << result.message;
}

TEST(CopyMaps, ChainsEndAtTheirRootAndNamesNameTheirOriginal) {
  // A copy chain of any depth maps to the name before its first "~": "q~DUP~DUP" maps to "q". The
  // original "q" is not mapped, and "x~RTM" has no "~DUP", so it is not a copy.
  EXPECT_EQ(register_copy_map_from_names({"q", "q~DUP", "q~DUP~1", "q~DUP~DUP", "x~RTM"}),
            (REGISTER_COPY_MAP{{"q~DUP", "q"}, {"q~DUP~1", "q"}, {"q~DUP~DUP", "q"}}));
  // The second field of each .latch is taken, and a backslash at a line's end joins it to the next
  // line, so q2 is found after the break.
  EXPECT_EQ(blif_latch_names(".model m\n.latch d1 q1 re clk 0\n.latch d2 \\\n q2 re clk 2\n.end\n"),
            (std::vector<std::string>{"q1", "q2"}));
}

}  // namespace
