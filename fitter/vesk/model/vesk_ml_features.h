// The features that describe a candidate to the filter model: their ids and
// names, and `VESK_ML_FEATURES`, one row of them with its encoding
// (categorical values as their place in a vocabulary, numbers over a scale).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "model/vesk_ml.h"

// Feature ids, each named in dumps; ids without a use in the default
// specification are named only. Scoped, as the names are common words.
struct VESK_ML_FEATURE {
  enum ID : int {
    NONE = 0,
    MOVE_TYPE = 1,
    SRC_CELL_TYPE = 2,
    SRC_H_CNT = 3,
    SRC_V_CNT = 4,
    DST_CELL_TYPE = 5,
    DST_WIRE_TYPE = 6,
    WIRE_LENGTH = 7,
    TLP = 8,
    DISTANCE = 9,
    MAX_DELAY = 10,
    MIN_DELAY = 11,
    SLACK = 12,
    GAIN = 13,
    SRC_PIN_TYPE = 14,
    DST_PIN_TYPE = 15,
    UTILIZATION = 16,
    CONGESTION = 17,
    QUADRANT = 18,
    LAB_IN = 19,
    LAB_OUT = 20,
    MOVE_ACCEPTANCE = 21,
    SRC_CONG = 22,
    DST_CONG = 23,
    SRC_FANOUT = 24,
    MAX_FEATURES = 25,
  };
};

// The name of each id, VESK_ML_FEATURE::MAX_FEATURES entries.
const std::string* vesk_ml_feature_names();

// What a feature row holds: numeric columns in order with their scales, and
// groups of categorical features that share a vocabulary.
struct VESK_ML_FEATURE_SPEC {
  struct GROUP {
    std::vector<int> features;
    std::vector<uint64_t> vocabulary;
  };
  std::vector<std::pair<int, int64_t>> numeric;  // (feature, scale); the place is the column
  std::vector<GROUP> categorical;
};

// The filter's input: 11 columns, the candidate's kind and cell kinds
// categorical.
VESK_ML_FEATURE_SPEC vesk_ml_input_feature_spec();
// The filter's output: MOVE_ACCEPTANCE alone, scale 1.
VESK_ML_FEATURE_SPEC vesk_ml_output_feature_spec();

class VESK_ML_FEATURES {
 public:
  // One row of zeros. A feature named twice among the numeric columns is an
  // internal error.
  VESK_ML_FEATURES(const VESK_ML_FEATURE_SPEC& spec, int normalise);

  size_t num_features() const { return m_feature_map.size(); }
  size_t column(int feature) const;
  // The vocabulary size of a categorical feature, else its scale.
  size_t scale(int feature) const;
  bool is_categorical(int feature) const { return m_smoothened_feat_map.count(feature) != 0; }
  size_t categorical_index(int feature) const;

  void clear();
  // A measured ratio: over the scale when normalising.
  void set_value(int feature, float x);
  // A count, code or categorical value: a categorical one becomes its place
  // in the vocabulary plus 1 (0 when not in it), then over the scale.
  void set_value(int feature, uint64_t v);
  const std::vector<float>& values() const { return m_feature_val; }
  // Rows of the values as {rows, features}.
  VESK_ML_TENSOR to_tensor() const;
  // The first row with each value's scale and feature name, at debug level 2.
  void dump(size_t index) const;

 private:
  struct VOCABULARY_HASH {
    size_t operator()(const std::pair<size_t, uint64_t>& key) const {
      return std::hash<uint64_t>()(key.second * 31 + key.first);
    }
  };

  std::unordered_map<int, std::pair<size_t, size_t>> m_feature_map;  // feature -> (column, scale)
  std::vector<float> m_feature_val;
  std::unordered_map<int, size_t> m_smoothened_feat_map;  // feature -> categorical group
  std::unordered_map<std::pair<size_t, uint64_t>, size_t, VOCABULARY_HASH> m_vocabulary;  // -> place
  std::vector<size_t> m_vocabulary_sizes;
  int m_normalise;
};
