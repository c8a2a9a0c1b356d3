#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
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

TEST(VeskFit, TheWrittenDesignLoadsAgain) {
  const std::string out = testing::TempDir() + "vesk_fit_written.json";
  const RUN_RESULT first = run(std::string(VESK_SOURCE_DIR) + "/examples/small.json -o " + out);
  ASSERT_EQ(first.status, 0) << first.output;
  const RUN_RESULT second = run(out);
  EXPECT_EQ(second.status, 0) << second.output;
  EXPECT_EQ(second.output.substr(second.output.find("atoms:")),
            first.output.substr(first.output.find("atoms:")));
  EXPECT_EQ(run(std::string(VESK_SOURCE_DIR) + "/examples/small.json -o /nonexistent/x.json").status, 2);
  std::remove(out.c_str());
}

TEST(VeskFit, ABadDesignFileNamesThePlace) {
  const RUN_RESULT missing = run("/nonexistent/d.json");
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.output.find("/nonexistent/d.json: cannot open the file"), std::string::npos);
  const RUN_RESULT unknown = run("/nonexistent/d.v");
  EXPECT_EQ(unknown.status, 2);
  EXPECT_NE(unknown.output.find("unknown design format"), std::string::npos);
}

TEST(VeskFit, RunsEveryStrategyThroughTheModuleAndReportsEachStage) {
  std::string arguments = std::string(VESK_SOURCE_DIR) + "/examples/small.json";
  const int strategies[] = {1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024};
  for (int strategy : strategies) arguments += " --stage " + std::to_string(strategy);
  const RUN_RESULT r = run(arguments);
  EXPECT_EQ(r.status, 0) << r.output;
  size_t at = 0;
  for (int strategy : strategies) {
    at = r.output.find("stage " + std::to_string(strategy) + ": done in ", at);
    ASSERT_NE(at, std::string::npos) << strategy << "\n" << r.output;
    const size_t report = r.output.find("\n  clk: WNS 1433 ps -> ", at);
    EXPECT_NE(report, std::string::npos) << r.output;
    EXPECT_NE(r.output.find("\n  atoms: 10 -> 10 (0 created, 0 deleted, 0 moved)", report),
              std::string::npos);
  }
  EXPECT_NE(r.output.find("Info (VESK): Physical synthesis started"), std::string::npos);
}

TEST(VeskFit, AFailedStageSetsTheExitStatus) {
  // The example with its clock pad's BLE position taken away: strategy 1's
  // placement check refuses it, the other stages still run.
  std::ifstream in(std::string(VESK_SOURCE_DIR) + "/examples/small.json");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string position = ",\n   \"eplace\": [0, 0]";
  ASSERT_NE(text.find(position), std::string::npos);
  text.erase(text.find(position), position.size());
  const std::string path = testing::TempDir() + "unplaced_pad.json";
  std::ofstream(path) << text;
  const RUN_RESULT r = run(path + " --stage 1 --stage 8");
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("Atom clk has an illegal placement"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("stage 1: failed"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("stage 8: done"), std::string::npos) << r.output;
  EXPECT_EQ(run("--stage x").status, 2);
  EXPECT_EQ(run("--stage 0").status, 2);
}

}  // namespace
