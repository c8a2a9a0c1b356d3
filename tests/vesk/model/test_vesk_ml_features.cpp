// The feature row: columns and scales of the default specification, the
// encoding of categorical and numeric values, the tensor and the dump.
#include <gtest/gtest.h>

#include <cmath>

#include "cfg/cfg.h"
#include "host_test/host_test.h"
#include "model/vesk_ml_features.h"

namespace {

using F = VESK_ML_FEATURE;

class MlFeatures : public ::testing::Test {
 protected:
  void SetUp() override { host_test::reset_process(); }
  // The 1 turns normalisation on, dividing categorical codes by the vocabulary size and numbers by
  // their scale; with 0 the values are stored raw.
  VESK_ML_FEATURES features{vesk_ml_input_feature_spec(), 1};
};

TEST_F(MlFeatures, TheDefaultSpecificationHasElevenColumnsInOrder) {
  ASSERT_EQ(features.num_features(), 11u);
  // The column order the model expects; a change here shifts every column the engine writes and
  // the trained model reads.
  const int order[] = {F::MOVE_TYPE, F::SRC_CELL_TYPE, F::SRC_FANOUT, F::DST_CELL_TYPE,
                       F::DST_WIRE_TYPE, F::TLP, F::DISTANCE, F::QUADRANT, F::SRC_CONG, F::DST_CONG,
                       F::MAX_DELAY};
  for (size_t i = 0; i < 11; ++i) EXPECT_EQ(features.column(order[i]), i) << vesk_ml_feature_names()[order[i]];
  EXPECT_EQ(features.scale(F::MOVE_TYPE), 14u) << "the vocabulary's size";
  EXPECT_EQ(features.scale(F::DST_WIRE_TYPE), 24u);
  EXPECT_EQ(features.scale(F::TLP), 40u);
  EXPECT_TRUE(features.is_categorical(F::DST_CELL_TYPE));
  EXPECT_FALSE(features.is_categorical(F::QUADRANT));
  // The source cell type is categorical group 1; numeric features have no group.
  EXPECT_EQ(features.categorical_index(F::SRC_CELL_TYPE), 1u);
  EXPECT_EQ(vesk_ml_feature_names()[F::MOVE_ACCEPTANCE], "MOVE_ACCEPTANCE");
  EXPECT_EQ(vesk_ml_feature_names()[F::SRC_FANOUT], "SRC_FANOUT");
}

struct ENCODING {
  int feature;
  uint64_t value;
  float expected;
};

TEST_F(MlFeatures, CategoricalValuesEncodeAsCodeOverVocabularySizeAndNumbersOverTheirScale) {
  // A categorical code is encoded as its 1-based position in the vocabulary over the vocabulary
  // size, and 0 when it is not in the vocabulary; code 11 sits seventh. A number is divided by its
  // scale: a distance of 250 over 1000 gives 0.25, and a delay of 1000 over 4000 also gives 0.25.
  const ENCODING cases[] = {
      {F::MOVE_TYPE, 1, 1.0f / 14},    // first of the vocabulary
      {F::MOVE_TYPE, 11, 7.0f / 14},   // vocabulary order, not numeric order
      {F::MOVE_TYPE, 15, 14.0f / 14},  // skew: the last
      {F::MOVE_TYPE, 10, 0.0f},        // outside the vocabulary
      {F::MOVE_TYPE, 21, 0.0f},        // the roller's kind
      {F::SRC_CELL_TYPE, 643, 1.0f / 24},
      {F::DST_WIRE_TYPE, 2924, 24.0f / 24},
      {F::DST_CELL_TYPE, 0, 0.0f},
      {F::TLP, 3, 3.0f / 40},
      {F::DISTANCE, 250, 0.25f},
      {F::MAX_DELAY, 1000, 0.25f},
      {F::QUADRANT, 9, 9.0f / 16},
  };
  for (const ENCODING& c : cases) {
    features.set_value(c.feature, c.value);
    EXPECT_FLOAT_EQ(features.values()[features.column(c.feature)], c.expected)
        << vesk_ml_feature_names()[c.feature] << " " << c.value;
  }
  // The float overload stores the value as is, since congestion has scale 1.
  features.set_value(F::SRC_CONG, 0.75f);
  EXPECT_FLOAT_EQ(features.values()[features.column(F::SRC_CONG)], 0.75f) << "scale 1";
  // clear() zeroes all 11 columns without removing any.
  features.clear();
  EXPECT_EQ(features.values(), std::vector<float>(11, 0.0f));
}

TEST_F(MlFeatures, WithoutNormalisationValuesAreStoredRaw) {
  VESK_ML_FEATURES raw(vesk_ml_input_feature_spec(), 0);
  // Without normalisation a categorical code is not mapped to its position: 644 stays 644.
  raw.set_value(F::DST_CELL_TYPE, uint64_t{644});
  raw.set_value(F::DISTANCE, uint64_t{7});
  raw.set_value(F::SRC_CONG, 0.5f);
  EXPECT_EQ(raw.values()[raw.column(F::DST_CELL_TYPE)], 644.0f);
  EXPECT_EQ(raw.values()[raw.column(F::DISTANCE)], 7.0f);
  EXPECT_EQ(raw.values()[raw.column(F::SRC_CONG)], 0.5f);
}

TEST_F(MlFeatures, TheTensorIsOneRowOfTheValues) {
  features.set_value(F::TLP, uint64_t{4});
  const VESK_ML_TENSOR tensor = features.to_tensor();
  // A single row of all columns; shape_size is the product of the dimensions, so an empty shape
  // gives 1.
  EXPECT_EQ(tensor.shape, (std::vector<uint16_t>{1, 11}));
  EXPECT_EQ(tensor.shape_size(), 11);
  EXPECT_EQ(tensor.data, features.values());
  EXPECT_EQ(VESK_ML_TENSOR{}.shape_size(), 1) << "an empty shape";
}

TEST_F(MlFeatures, TheDumpPrintsEachColumnWithScaleAndName) {
  cfg_set_value("msg_debug_level.VESK", "2");
  VESK_ML_FEATURES output(vesk_ml_output_feature_spec(), 1);
  output.set_value(F::MOVE_ACCEPTANCE, 0.25f);
  host_test::MESSAGE_CAPTURE capture;
  output.dump(3);
  // The header and each line pad the index to three characters; a value line gives the value to
  // six decimals, the scale padded to 14 characters, and the name.
  EXPECT_EQ(capture.texts(), (std::vector<std::string>{"FEATURE[3  ] {", "  [0  ]: 0.250000  1             MOVE_ACCEPTANCE",
                                                       "} // FEATURE"}));
  capture.clear();
  features.set_value(F::MOVE_TYPE, uint64_t{15});
  features.dump(0);
  // 13 lines: the header, 11 columns and the closing line.
  ASSERT_EQ(capture.texts().size(), 13u);
  EXPECT_EQ(capture.texts()[1], "  [0  ]: 1.000000  14            MOVE_TYPE");
  EXPECT_EQ(capture.texts()[11], "  [10 ]: 0.000000  4000          MAX_DELAY");
}

TEST_F(MlFeatures, ADuplicateOrMissingFeatureIsAnInternalError) {
  host_test::THROWING_INTERNAL_ERRORS throwing;
  VESK_ML_FEATURE_SPEC twice;
  // The same feature twice in the spec fails on the map insert when the row is built.
  twice.numeric = {{F::TLP, 40}, {F::TLP, 10}};
  try {
    VESK_ML_FEATURES broken(twice, 1);
    FAIL() << "a feature named twice";
  } catch (const host_test::INTERNAL_ERROR& e) {
    EXPECT_EQ(e.expression, "iter.second");
  }
  try {
    // SLACK has a name but no column in the default spec, so setting it fails the lookup.
    features.set_value(F::SLACK, uint64_t{1});
    FAIL() << "a named-only feature has no column";
  } catch (const host_test::INTERNAL_ERROR& e) {
    EXPECT_EQ(e.expression, "iter != m_feature_map.end()");
  }
  try {
    features.categorical_index(F::TLP);
    FAIL() << "a numeric feature has no group";
  } catch (const host_test::INTERNAL_ERROR& e) {
    EXPECT_EQ(e.expression, "iter != m_smoothened_feat_map.end()");
  }
}

}  // namespace
