// The filter rule: when a prediction is low and when a low one skips its
// candidate, the thresholds' settings, and a model that cannot answer.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "cfg/cfg.h"
#include "host_test/host_test.h"
#include "model/vesk_ml_context.h"

namespace {

struct JUDGE_CASE {
  const char* name;
  // All predictions go through one context in order, so the low count and the pass allowance carry
  // over from one prediction to the next.
  std::vector<float> predictions;  // in one engine's life
  int ignore_max_false_cnt;
  std::vector<bool> kept;
  int low_count;
};
void PrintTo(const JUDGE_CASE& c, std::ostream* out) { *out << c.name; }

class MlJudge : public ::testing::TestWithParam<JUDGE_CASE> {};

// With the default thresholds (minimum 0.1, valid floor -1): a prediction below 0.1 is low; a low
// one at or below -1 is counted but kept; the first ignore_max_false_cnt low ones are kept; and
// NaN is never low. For {0, 0.5, 0, 0, 0} with 2, the first two zeros pass and the last two are
// skipped, giving 4 low in all.
TEST_P(MlJudge, KeepsOrSkips) {
  const JUDGE_CASE& c = GetParam();
  host_test::reset_process();
  VESK_ML_CONTEXT context("");
  VESK_ML_THRESHOLDS thresholds;
  thresholds.ignore_max_false_cnt = c.ignore_max_false_cnt;
  std::vector<bool> kept;
  for (float p : c.predictions) kept.push_back(context.judge(p, thresholds));
  EXPECT_EQ(kept, c.kept);
  EXPECT_EQ(context.m_low_count, c.low_count);
}

const float NaN = std::numeric_limits<float>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(
    Table, MlJudge,
    ::testing::Values(JUDGE_CASE{"ExactlyTheMinimumIsNotLow", {0.1f, 0.9f}, 0, {true, true}, 0},
                      JUDGE_CASE{"BelowSkipsFromTheFirst", {0.0999f, 0.0f, -0.5f}, 0, {false, false, false}, 3},
                      JUDGE_CASE{"MinusOneOrLessIsLowButKept", {-1.0f, -7.0f, 0.05f}, 0, {true, true, false}, 3},
                      JUDGE_CASE{"TheFirstNLowOnesPass", {0.0f, 0.5f, 0.0f, 0.0f, 0.0f}, 2,
                                 {true, true, true, false, false}, 4},
                      JUDGE_CASE{"NaNIsNeverLow", {NaN, 0.0f}, 0, {true, false}, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MlThresholds, DefaultsAndMalformedSettings) {
  host_test::reset_process();
  // Read with nothing set; malformed values below fall back to these defaults with a CFG warning
  // each, while "-0.5" is taken.
  VESK_ML_THRESHOLDS t = vesk_ml_read_thresholds();
  EXPECT_EQ(t.min_acceptance, 0.1f);
  EXPECT_EQ(t.min_valid, -1.0f);
  EXPECT_EQ(t.ignore_max_false_cnt, 0);
  cfg_set_value("vesk_ml_min_acceptance", "high");
  cfg_set_value("vesk_ml_ignore_max_false_cnt", "3x");
  cfg_set_value("vesk_ml_min_valid", "-0.5");
  host_test::MESSAGE_CAPTURE capture;
  t = vesk_ml_read_thresholds();
  EXPECT_EQ(t.min_acceptance, 0.1f);
  EXPECT_EQ(t.min_valid, -0.5f);
  EXPECT_EQ(t.ignore_max_false_cnt, 0);
  EXPECT_TRUE(capture.contains("Warning (CFG): Setting vesk_ml_min_acceptance=high is not a number; using the default"));
  EXPECT_TRUE(
      capture.contains("Warning (CFG): Setting vesk_ml_ignore_max_false_cnt=3x is not an integer; using the default"));
}

// A model that answers what it is told.
struct FIXED_MODEL : VESK_ML {
  bool predict(const VESK_ML_TENSOR& input, VESK_ML_TENSOR& output) override {
    m_input = input;
    // Only an answering model writes an output value; the input is recorded either way, so the
    // test can inspect the row it was given.
    if (m_answers) output.data.push_back(m_value);
    return m_answers;
  }
  bool m_answers = true;
  float m_value = 0.0f;
  VESK_ML_TENSOR m_input;
};

TEST(MlFilter, AModelThatCannotAnswerKeepsTheCandidate) {
  host_test::reset_process();
  VESK_ML_CONTEXT context("");
  auto* model = new FIXED_MODEL;
  // The context takes ownership; the raw pointer stays usable only while the context lives.
  context.m_model.reset(model);
  // Set by hand, since no file was loaded, so filter_by_model consults the model.
  context.m_loaded = true;
  model->m_answers = false;
  // A failed prediction keeps the candidate and counts nothing as low.
  EXPECT_TRUE(context.filter_by_model());
  EXPECT_EQ(context.m_low_count, 0);
  EXPECT_EQ(model->m_input.shape, (std::vector<uint16_t>{1, 11})) << "the input row as a tensor";

  model->m_answers = true;
  model->m_value = 0.05f;
  cfg_set_value("msg_debug_level.VESK", "2");
  host_test::MESSAGE_CAPTURE capture;
  // 0.05 is below the default minimum of 0.1, and no pass allowance is set, so the first low
  // prediction already skips.
  EXPECT_FALSE(context.filter_by_model()) << "the defaults skip the first low prediction";
  EXPECT_EQ(context.m_low_count, 1);
  EXPECT_TRUE(capture.contains("  [0  ]: 0.050000  1             MOVE_ACCEPTANCE")) << "the output row's dump";
}

TEST(MlFilter, TheVerdictIsTheOutputRowsLabel) {
  host_test::reset_process();
  VESK_ML_CONTEXT context("");
  const size_t column = context.m_output_features.column(VESK_ML_FEATURE::MOVE_ACCEPTANCE);
  // record() writes the verdict into the output row as the training label, 1 for kept and 0 for
  // rejected; a null candidate is accepted here.
  context.record(nullptr, true);
  EXPECT_EQ(context.m_output_features.values()[column], 1.0f);
  context.record(nullptr, false);
  EXPECT_EQ(context.m_output_features.values()[column], 0.0f);
}

}  // namespace
