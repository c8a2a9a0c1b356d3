// scripts/dump_to_blif.sh's seq_check on two small designs: a proof prints
// "equivalent", a check that only found no difference within its bounds
// "bounded". A stand-in for berkeley-abc whose dsec decides nothing gives the
// bounded path.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "vesk_run_program.h"
#include "vesk_test_support.h"

namespace {

// A counter from 0 to 99 and an output that is `y`.
std::string counter_design(const std::string& y) {
  // With `y` set to "a" the design matches golden. With "a ^ (c == 8'd5)" it differs only while
  // the counter is 5, frame 5 counted from 0.
  return "module VESK_VERILOG(input clk, input a, output y, output z);\n"
         "  reg [7:0] c = 0;\n"
         "  always @(posedge clk) c <= (c == 8'd99) ? 8'd0 : c + 8'd1;\n"
         "  assign y = " + y + ";\n"
         "  assign z = c[3];\n"
         "endmodule\n";
}

// One run of seq_check: the revised `y`, whether the real dsec answers, and the single line
// expected.
struct SEQ_CASE {
  const char* what;
  const char* revised_y;
  bool dsec_decides;
  const char* verdict;
};

TEST(DumpToBlifScript, SeqCheckTellsAProofFromABoundedCheck) {
  if (!equivalence_tools_on_path()) GTEST_SKIP() << "yosys or berkeley-abc is not installed";
  SCOPED_TEMP_WORKING_DIRECTORY cwd;
  // The first line of command -v's output is the real berkeley-abc, which the wrapper below calls.
  const PROGRAM_RESULT abc = run_program({"bash", "-c", "command -v berkeley-abc"});
  ASSERT_EQ(abc.status, 0) << abc.output;
  std::filesystem::create_directory("undecided");
  // The wrapper answers any script starting with dsec (its second argument, after -c) with a line
  // that neither proves nor refutes. Every other call goes to the real program.
  std::ofstream("undecided/berkeley-abc") << "#!/bin/sh\ncase \"$2\" in dsec*) echo \"Networks are UNDECIDED.\"; "
                                             "exit 0 ;; esac\nexec " << abc.output.substr(0, abc.output.find('\n'))
                                          << " \"$@\"\n";
  // owner_all makes the wrapper executable.
  std::filesystem::permissions("undecided/berkeley-abc", std::filesystem::perms::owner_all);
  std::ofstream("golden.v") << counter_design("a");
  const SEQ_CASE cases[] = {
      {"the same, proved", "a", true, "equivalent"},
      {"the same, not proved", "a", false, "bounded"},
      {"different from frame 5, proved", "a ^ (c == 8'd5)", true, "not equivalent (dsec)"},
      {"different from frame 5, not proved", "a ^ (c == 8'd5)", false, "not equivalent (bmc3)"},
  };
  for (const SEQ_CASE& c : cases) {
    std::ofstream("revised.v") << counter_design(c.revised_y);
    // Putting the wrapper first on PATH leaves seq_check's dsec undecided, so the bounded checks
    // give the verdict.
    const std::string path = c.dsec_decides ? "" : "PATH=$PWD/undecided:$PATH; ";
    // bash -c gives the script path to the command as $0, which it sources before calling
    // seq_check.
    const PROGRAM_RESULT r = run_program(
        {"bash", "-c", path + "source \"$0\"; mkdir -p out; seq_check golden.v revised.v out",
         std::string(VESK_SOURCE_DIR) + "/scripts/dump_to_blif.sh"});
    EXPECT_EQ(r.output, std::string(c.verdict) + "\n") << c.what;
  }
}

}  // namespace
