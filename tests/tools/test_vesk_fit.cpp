#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

struct RUN_RESULT {
  int status;
  std::string output;
};

RUN_RESULT run(const std::string& arguments) {
  const std::string command = std::string(VESK_FIT_PATH) + " " + arguments + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  std::string output;
  char buffer[4096];
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  const int status = pclose(pipe);
  return {WEXITSTATUS(status), output};
}

TEST(VeskFit, WithoutADesignThereIsNothingToOptimise) {
  const RUN_RESULT r = run("");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.output.find("nothing to optimise"), std::string::npos) << r.output;
}

TEST(VeskFit, BadArgumentsAreRefused) {
  EXPECT_EQ(run("--bogus").status, 2);
  EXPECT_EQ(run("--set novalue").status, 2);
  EXPECT_EQ(run("--ini /nonexistent/file.ini").status, 2);
}

TEST(VeskFit, LoadsADesignAndPrintsItsSummary) {
  const RUN_RESULT r = run(std::string(VESK_SOURCE_DIR) + "/examples/small.json");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("atoms: 10\n  ff: 3\n  io_pad: 4\n  lut: 3\n"), std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("clk: 2000 ps"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("LABs used: 2"), std::string::npos) << r.output;
}

TEST(VeskFit, ABadDesignFileNamesThePlace) {
  const RUN_RESULT missing = run("/nonexistent/d.json");
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.output.find("/nonexistent/d.json: cannot open the file"), std::string::npos);
  const RUN_RESULT unknown = run("/nonexistent/d.v");
  EXPECT_EQ(unknown.status, 2);
  EXPECT_NE(unknown.output.find("unknown design format"), std::string::npos);
}

}  // namespace
