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
