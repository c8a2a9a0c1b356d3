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

}  // namespace
