// Runs an outside program for a test, without a shell: arguments go to the
// program as they are, so file names need no quoting.
#pragma once

#include <string>
#include <vector>

struct PROGRAM_RESULT {
  int status = -1;     // exit code; -1 when the program could not run or was killed
  std::string output;  // stdout and stderr together
};

// argv[0] is looked up on PATH; the program runs in `dir` when one is given.
PROGRAM_RESULT run_program(const std::vector<std::string>& argv, const std::string& dir = "");
bool program_on_path(const std::string& name);

// The outside equivalence checks: yosys reads Verilog, berkeley-abc compares.
bool equivalence_tools_on_path();
// yosys reads `files` (Verilog), flattens module `top` into simple gates and
// registers and writes it to `blif`. Initial values become the registers'
// power-up values (none: don't care, which berkeley-abc starts at 0); a
// register with an asynchronous set or reset becomes a plain one with the
// logic that gives the same values when inputs change only between edges.
PROGRAM_RESULT yosys_write_blif(const std::vector<std::string>& files, const std::string& top,
                                const std::string& blif);
// berkeley-abc runs `command` ("cec", "dsec") on two BLIF files; true when it
// finds them equivalent. `output` (may be null) gets what it said.
bool abc_equivalent(const std::string& command, const std::string& golden, const std::string& revised,
                    std::string* output = nullptr);
