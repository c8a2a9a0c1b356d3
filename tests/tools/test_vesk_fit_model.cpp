// The candidate filter in vesk_fit after routing, with the incr_route trick
// offering the candidates: with vesk_apply_tricks_ml on, every try writes its
// training row, and without a model or with one that keeps everything the
// stage ends exactly as with the switch off; a model that refuses everything
// leaves the design as routed; a library or model the filter cannot use
// leaves it off; with the linear model the stage keeps its WNS and the
// function.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>

#include "vesk_fit_dumps.h"
#include "vesk_fit_runs.h"
#include "vesk_run_program.h"
#include "vesk_seq_check.h"
#include "vesk_test_support.h"

namespace {

namespace fs = std::filesystem;

#define REQUIRE_ONNX_RUNTIME()                                                                                  \
  do {                                                                                                          \
    if (!fs::exists(VESK_ONNXRUNTIME_LIBRARY))                                                                  \
      GTEST_SKIP() << "no ONNX Runtime library at " VESK_ONNXRUNTIME_LIBRARY " (scripts/setup.sh installs it)"; \
  } while (0)

// The examples and, from the benchmarks, diffeq, where the late-input
// rewrites keep changes, so a filter that lost or added one would show.
std::string design_path(const char* name) {
  if (std::string(name) == "diffeq") return std::string(VESK_BENCHMARKS_DIR) + "/mcnc6/diffeq.blif";
  return example(name);
}

struct STAGE {
  PROGRAM_RESULT run;
  std::string written;  // the design vesk_fit wrote after the stage
};

// Stage 32 with incr_route and the given keys. The in-routing retimer, which
// runs first at stage 32, is left out: the runs are of the filter alone.
STAGE fit_stage(const std::string& design, std::vector<std::string> keys) {
  // The stage's other rewrites (in-routing retiming, the LUT passes) stay off.
  keys.insert(keys.end(), {"vesk_post_route_vimo_tricks=incr_route -vimo", "vesk_incr_route_resyn_and_reroute=on",
                           "vesk_irtm=off", "vesk_lut_rot=off", "vesk_pr_resyn=off", "vesk_pr_rminv=off",
                           "msg_debug_level.VESK=2"});
  STAGE stage;
  stage.run = run_program(with_keys({VESK_FIT_PATH, design, "--route", "--stage", "32", "-o", "fit.json"}, keys));
  stage.written = file_contents("fit.json");
  fs::remove("fit.json");
  return stage;
}

std::string model_key(const char* name) { return "vesk_apply_tricks_ml_model=" + vesk_test_model(name); }

std::vector<std::string> matching_lines(const std::string& output, const std::regex& line) {
  std::vector<std::string> out;
  for (auto it = std::sregex_iterator(output.begin(), output.end(), line); it != std::sregex_iterator(); ++it)
    out.push_back(it->str());
  return out;
}

// What the stage decided and what it reached: every verdict line, then the
// per-clock WNS and TNS of its report.
std::vector<std::string> outcome(const std::string& output) {
  std::vector<std::string> out = matching_lines(output, std::regex(R"((^|\n)(ACCEPT|REJECT) [^\n]*)"));
  for (const std::string& line : matching_lines(output, std::regex(R"(\S+: WNS -?\d+ ps -> -?\d+ ps, TNS [^\n]*)")))
    out.push_back(line);
  return out;
}

// The text of every try, from its TRY line to the end of its verdict line.
std::vector<std::string> tries(const std::string& output) {
  std::vector<std::string> out;
  for (size_t at = output.find("\nTRY "); at != std::string::npos; at = output.find("\nTRY ", at + 1)) {
    const size_t accept = output.find("\nACCEPT ", at), reject = output.find("\nREJECT ", at);
    const size_t end = output.find('\n', std::min(accept, reject) + 1);
    out.push_back(output.substr(at, end == std::string::npos ? std::string::npos : end - at));
  }
  return out;
}

// The predictions a try printed: the values of its MOVE_ACCEPTANCE lines.
std::vector<std::string> predictions(const std::string& text) {
  std::vector<std::string> out;
  const std::regex line(R"(\]: +(\S+) +\d+ +MOVE_ACCEPTANCE)");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), line); it != std::sregex_iterator(); ++it)
    out.push_back((*it)[1]);
  return out;
}

bool has_training_row(const std::string& text) {
  return has(text, "APPLY TRAIN: src_gid") && has(text, "APPLY TRAIN: Fanout") && has(text, "FEATURE[0  ] {") &&
         has(text, "} // FEATURE");
}

class VeskFitModel : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (!fs::exists(design_path(GetParam()))) GTEST_SKIP() << "design not found at " << design_path(GetParam());
  }
  std::string design() const { return design_path(GetParam()); }
  SCOPED_TEMP_WORKING_DIRECTORY m_cwd;
};

TEST_P(VeskFitModel, WithoutAModelEveryTryWritesItsRowAndTheResultIsTheSame) {
  const STAGE off = fit_stage(design(), {"vesk_apply_tricks_ml=off"});
  const STAGE on = fit_stage(design(), {"vesk_apply_tricks_ml=on"});
  ASSERT_EQ(off.run.status, 0) << off.run.output;
  ASSERT_EQ(on.run.status, 0) << on.run.output;
  EXPECT_FALSE(has(off.run.output, "APPLY TRAIN")) << off.run.output;
  const std::vector<std::string> tried = tries(on.run.output);
  ASSERT_FALSE(tried.empty()) << on.run.output;
  EXPECT_EQ(tried.size(), tries(off.run.output).size());
  for (const std::string& text : tried) {
    EXPECT_TRUE(has_training_row(text)) << text;
    EXPECT_TRUE(predictions(text).empty()) << text;
  }
  EXPECT_EQ(outcome(on.run.output), outcome(off.run.output));
  ASSERT_FALSE(off.written.empty());
  EXPECT_TRUE(on.written == off.written) << "the designs written differ";
}

TEST_P(VeskFitModel, AModelThatKeepsEverythingGivesTheResultOfNoModel) {
  REQUIRE_ONNX_RUNTIME();
  const STAGE none = fit_stage(design(), {"vesk_apply_tricks_ml=on"});
  const STAGE one = fit_stage(design(), {"vesk_apply_tricks_ml=on", model_key("constant_1")});
  ASSERT_EQ(one.run.status, 0) << one.run.output;
  EXPECT_TRUE(has(one.run.output, "Model: " + vesk_test_model("constant_1"))) << one.run.output;
  const std::vector<std::string> tried = tries(one.run.output);
  ASSERT_FALSE(tried.empty()) << one.run.output;
  for (const std::string& text : tried) EXPECT_EQ(predictions(text), std::vector<std::string>{"1.000000"}) << text;
  EXPECT_EQ(outcome(one.run.output), outcome(none.run.output));
  ASSERT_FALSE(none.written.empty());
  EXPECT_TRUE(one.written == none.written) << "the designs written differ";
}

TEST_P(VeskFitModel, AModelThatRefusesEverythingImplementsNothing) {
  REQUIRE_ONNX_RUNTIME();
  const STAGE routed = fit_stage(design(), {"vesk_post_route_vimo=off"});
  const STAGE zero = fit_stage(design(), {"vesk_apply_tricks_ml=on", model_key("constant_0")});
  ASSERT_EQ(zero.run.status, 0) << zero.run.output;
  const std::vector<std::string> tried = tries(zero.run.output);
  ASSERT_FALSE(tried.empty()) << zero.run.output;
  for (const std::string& text : tried) {
    EXPECT_TRUE(has_training_row(text)) << text;
    EXPECT_EQ(predictions(text), std::vector<std::string>{"0.000000"}) << text;
    EXPECT_TRUE(has(text, "\nREJECT ")) << text;
  }
  for (const auto& [before, after] : clock_wns(zero.run.output)) EXPECT_EQ(after, before);
  ASSERT_FALSE(routed.written.empty());
  EXPECT_TRUE(zero.written == routed.written) << "the design changed";
}

TEST_P(VeskFitModel, TheLinearModelKeepsTheWnsAndTheFunction) {
  REQUIRE_ONNX_RUNTIME();
  const STAGE linear =
      fit_stage(design(), {"vesk_apply_tricks_ml=on", model_key("linear"), "vesk_dump_verilog_for_verification=on"});
  ASSERT_EQ(linear.run.status, 0) << linear.run.output;
  EXPECT_TRUE(has(linear.run.output, "stage 32: done")) << linear.run.output;
  EXPECT_FALSE(has(linear.run.output, "Internal Error")) << linear.run.output;
  const std::vector<std::string> tried = tries(linear.run.output);
  ASSERT_FALSE(tried.empty()) << linear.run.output;
  for (const std::string& text : tried) EXPECT_EQ(predictions(text).size(), 1u) << text;
  const std::vector<std::pair<int, int>> wns = clock_wns(linear.run.output);
  ASSERT_FALSE(wns.empty()) << linear.run.output;
  for (const auto& [before, after] : wns) EXPECT_GE(after, before);
  if (!equivalence_tools_on_path()) GTEST_SKIP() << "yosys or berkeley-abc is not installed; equivalence not checked";
  std::string said;
  ASSERT_TRUE(dumps_to_blif(&said)) << said;
  // A register moved along its routed net needs the sequential check.
  if (has(linear.run.output, "ACCEPT Reschedule ") || has(linear.run.output, "ACCEPT Reroute and Reschedule"))
    EXPECT_EQ(vesk_seq_equivalent("_golden.blif", "_revised.blif", 30), "equivalent");
  else
    EXPECT_TRUE(abc_equivalent("cec", "_golden.blif", "_revised.blif", &said)) << said;
}

INSTANTIATE_TEST_SUITE_P(Designs, VeskFitModel, ::testing::Values("pipeline", "fanout", "carry", "diffeq"));

// A library or model the filter cannot use: one message, and the stage runs
// as without a model.
struct UNUSABLE {
  const char* name;
  std::vector<std::string> keys;
  std::string message;
  bool needs_runtime;
};

void PrintTo(const UNUSABLE& u, std::ostream* out) { *out << u.name; }

class VeskFitModelUnusable : public ::testing::TestWithParam<UNUSABLE> {};

TEST_P(VeskFitModelUnusable, GivesItsMessageAndTheStageRunsUnfiltered) {
  const UNUSABLE& u = GetParam();
  if (u.needs_runtime) REQUIRE_ONNX_RUNTIME();
  SCOPED_TEMP_WORKING_DIRECTORY cwd;
  std::vector<std::string> keys = u.keys;
  keys.push_back("vesk_apply_tricks_ml=on");
  const STAGE none = fit_stage(example("pipeline"), {"vesk_apply_tricks_ml=on"});
  const STAGE bad = fit_stage(example("pipeline"), keys);
  ASSERT_EQ(bad.run.status, 0) << bad.run.output;
  EXPECT_TRUE(has(bad.run.output, "Warning (VESK): " + u.message)) << bad.run.output;
  EXPECT_TRUE(has(bad.run.output, "stage 32: done")) << bad.run.output;
  const std::vector<std::string> tried = tries(bad.run.output);
  ASSERT_FALSE(tried.empty()) << bad.run.output;
  for (const std::string& text : tried) {
    EXPECT_TRUE(has_training_row(text)) << text;
    EXPECT_TRUE(predictions(text).empty()) << text;
  }
  EXPECT_EQ(outcome(bad.run.output), outcome(none.run.output));
  EXPECT_TRUE(bad.written == none.written) << "the designs written differ";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VeskFitModelUnusable,
    ::testing::Values(UNUSABLE{"missing_library",
                               {model_key("linear"), "vesk_ml_runtime_library=/nonexistent/libonnxruntime.so.1"},
                               "ONNX Runtime library /nonexistent/libonnxruntime.so.1 not loaded: "
                               "/nonexistent/libonnxruntime.so.1: cannot open shared object file",
                               false},
                      UNUSABLE{"corrupt_model",
                               {model_key("truncated")},
                               "Model " + vesk_test_model("truncated") + " not loaded: Load model from " +
                                   vesk_test_model("truncated") + " failed:Protobuf parsing failed.",
                               true},
                      UNUSABLE{"width_7_model",
                               {model_key("width_7")},
                               "Model " + vesk_test_model("width_7") +
                                   " not loaded: its first input takes 7 values per row, the "
                                   "feature row has 11",
                               true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
