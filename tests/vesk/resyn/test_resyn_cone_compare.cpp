// The per-cone comparison of resynthesis with an outside LUT mapper: a priced
// cone is captured with its boundary arrivals, written as BLIF that
// berkeley-abc reads and maps again, and the one evaluator times every
// network with the same model and catches a network whose function differs.
#include <gtest/gtest.h>

#include <fstream>

#include "resyn_cone_capture.h"
#include "resyn_cone_eval.h"
#include "resyn_two_levels.h"
#include "vesk_run_program.h"
#include "vesk_test_support.h"

namespace {

// The library of the input delays (the fallback table by default), as the
// comparison writes it.
std::map<int, std::vector<double>> library(
    const std::string& path,
    const std::vector<int>& input_delays = {std::begin(VESK_RESYN::FALLBACK_DELAYS),
                                            std::end(VESK_RESYN::FALLBACK_DELAYS)}) {
  {
    std::ofstream out(path);
    write_lut_library(out, input_delays);
  }
  std::map<int, std::vector<double>> delays;
  std::string error;
  EXPECT_TRUE(read_lut_library(path, delays, error)) << error;
  return delays;
}

BLIF_NETWORK read_network(const std::string& path) {
  BLIF_NETWORK net;
  std::string error;
  EXPECT_TRUE(read_blif_network(path, net, error)) << error;
  return net;
}

void write_file(const std::string& path, const CONE& cone) {
  std::ofstream out(path);
  write_cone_blif(out, cone, "cone");
}

// The two-level cone: the trick prices one LUT for the cone of two.
TEST(ResynConeCompare, APricedConeIsReadByTheMapperAndAWrongOneIsCaught) {
  SCOPED_TEMP_WORKING_DIRECTORY cwd;
  TWO_LEVELS t;
  RESYN_CONE_RECORDER recorder(0);
  t.generate(&recorder);
  ASSERT_EQ(recorder.m_cones.size(), 1u);
  const PRICED_CONE& cone = recorder.m_cones[0];
  EXPECT_EQ(cone.old_cone.luts.size(), 2u);
  EXPECT_EQ(cone.new_network.luts.size(), 1u);
  ASSERT_EQ(cone.old_cone.input_names.size(), 3u);
  EXPECT_EQ(cone.old_cone.arrivals, cone.new_network.arrivals);

  const auto delays = library("lib.lut", recorder.m_resyn.m_lut_delays);
  write_file("orig.blif", cone.old_cone);
  write_file("resyn.blif", cone.new_network);
  const BLIF_NETWORK orig = read_network("orig.blif");
  EXPECT_EQ(orig.arrivals.at(orig.inputs[0]), static_cast<double>(cone.old_cone.arrivals[0]));
  CONE_FIGURES figures;
  std::string error;
  ASSERT_TRUE(evaluate_cone(read_network("resyn.blif"), orig, delays, figures, error)) << error;
  EXPECT_TRUE(figures.equivalent);
  EXPECT_EQ(figures.luts, 1);
  // One new LUT and no wire inside: the boundary signals arrive at minus
  // their adjusted margins, so the evaluator finds the priced margin.
  EXPECT_EQ(figures.arrival, -cone.margin);

  CONE wrong = cone.new_network;
  wrong.luts.back().mask = ~wrong.luts.back().mask;
  write_file("wrong.blif", wrong);
  ASSERT_TRUE(evaluate_cone(read_network("wrong.blif"), orig, delays, figures, error)) << error;
  EXPECT_FALSE(figures.equivalent);

  if (!program_on_path("berkeley-abc")) GTEST_SKIP() << "berkeley-abc is not installed";
  CONE_FIGURES old_figures;
  ASSERT_TRUE(evaluate_cone(orig, orig, delays, old_figures, error)) << error;
  const PROGRAM_RESULT abc = run_program(
      {"berkeley-abc", "-c", "read_lut lib.lut; read_blif -n orig.blif; strash; if; write_blif if.blif"});
  ASSERT_EQ(abc.status, 0) << abc.output;
  ASSERT_TRUE(evaluate_cone(read_network("if.blif"), orig, delays, figures, error)) << error;
  EXPECT_TRUE(figures.equivalent);
  // The mapper times with the same library and arrivals: never later.
  EXPECT_LE(figures.arrival, old_figures.arrival);
}

// b arrives last and takes the fastest pin of each LUT; the buffer is a wire.
TEST(ResynConeCompare, TheEvaluatorTimesEveryLutWithItsLatestInputOnItsFastestPin) {
  SCOPED_TEMP_WORKING_DIRECTORY cwd;
  const auto delays = library("lib.lut");
  std::ofstream("net.blif") << ".model t\n.inputs a b c\n.outputs out\n"
                               ".input_arrival a 0 0\n.input_arrival b 100 100\n.input_arrival c -50 -50\n"
                               ".names a b n0\n11 1\n.names n0 c n1\n1- 1\n-1 1\n.names n1 out\n1 1\n.end\n";
  const BLIF_NETWORK net = read_network("net.blif");
  CONE_FIGURES figures;
  std::string error;
  ASSERT_TRUE(evaluate_cone(net, net, delays, figures, error)) << error;
  EXPECT_EQ(figures.luts, 2);
  EXPECT_EQ(figures.depth, 2);
  // n0: max(100 + 48, 0 + 86) = 148; n1: max(148 + 48, -50 + 86) = 196.
  EXPECT_EQ(figures.arrival, 196);
  EXPECT_TRUE(figures.equivalent);
}

TEST(ResynConeCompare, TheEvaluatorRefusesWhatItCannotTime) {
  SCOPED_TEMP_WORKING_DIRECTORY cwd;
  const auto delays = library("lib.lut");
  std::ofstream("ref.blif") << ".model r\n.inputs a b\n.outputs out\n.names a b out\n11 1\n.end\n";
  const BLIF_NETWORK ref = read_network("ref.blif");
  struct CASE {
    const char* body;
    const char* reason;
  };
  for (const CASE& c : {CASE{".inputs a x\n.outputs out\n.names a x out\n11 1\n", "input \"x\""},
                        CASE{".inputs a b\n.outputs out\n.names a n out\n11 1\n.names out n\n1 1\n", "a loop"},
                        CASE{".inputs a b\n.outputs out\n.names a m out\n11 1\n", "no driver of \"m\""}}) {
    std::ofstream("net.blif") << ".model n\n" << c.body << ".end\n";
    CONE_FIGURES figures;
    std::string error;
    EXPECT_FALSE(evaluate_cone(read_network("net.blif"), ref, delays, figures, error)) << c.body;
    EXPECT_TRUE(has(error, c.reason)) << error;
  }
}

}  // namespace
