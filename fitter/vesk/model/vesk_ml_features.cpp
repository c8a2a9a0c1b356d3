/*
 * Turns named features into one row of floats for the model, and logs that row. The spec lists
 * numeric features in column order with a scale each, and categorical groups whose members share a
 * vocabulary. The constructor maps each feature to its column and each (group, value) pair to its
 * place. With normalisation on, `set_value` divides by the scale, after a categorical value is
 * replaced by its place plus one, or by 0 outside the vocabulary. `to_tensor` shapes the row for
 * the model.
 */
#include "model/vesk_ml_features.h"

#include <map>

#include "msg/msg.h"
#include "util/vesk_message.h"

// Indexed by feature number, so the order must follow VESK_ML_FEATURE; `dump` looks names up this
// way.
const std::string* vesk_ml_feature_names() {
  static const std::string names[VESK_ML_FEATURE::MAX_FEATURES] = {
      "NONE",         "MOVE_TYPE",    "SRC_CELL_TYPE", "SRC_H_CNT",   "SRC_V_CNT",   "DST_CELL_TYPE",
      "DST_WIRE_TYPE", "WIRE_LENGTH", "TLP",           "DISTANCE",    "MAX_DELAY",   "MIN_DELAY",
      "SLACK",        "GAIN",         "SRC_PIN_TYPE",  "DST_PIN_TYPE", "UTILIZATION", "CONGESTION",
      "QUADRANT",     "LAB_IN",       "LAB_OUT",       "MOVE_ACCEPTANCE", "SRC_CONG", "DST_CONG",
      "SRC_FANOUT"};
  return names;
}

VESK_ML_FEATURE_SPEC vesk_ml_input_feature_spec() {
  using F = VESK_ML_FEATURE;
  VESK_ML_FEATURE_SPEC spec;
  // Columns follow this order, and the second number is the divisor under normalisation; a
  // distance of 37 becomes 0.037. For a feature that is_categorical accepts, `scale` answers the
  // vocabulary size instead of the 0 given here.
  spec.numeric = {{F::MOVE_TYPE, 0}, {F::SRC_CELL_TYPE, 0}, {F::SRC_FANOUT, 100}, {F::DST_CELL_TYPE, 0},
                  {F::DST_WIRE_TYPE, 0}, {F::TLP, 40}, {F::DISTANCE, 1000}, {F::QUADRANT, 16},
                  {F::SRC_CONG, 1}, {F::DST_CONG, 1}, {F::MAX_DELAY, 4000}};
  // Solution kinds, and device element kinds of blocks, pins and lines.
  spec.categorical = {
      {{F::MOVE_TYPE}, {1, 2, 3, 4, 5, 6, 11, 7, 8, 9, 12, 13, 14, 15}},
      {{F::SRC_CELL_TYPE, F::DST_CELL_TYPE, F::DST_WIRE_TYPE},
       {643, 644, 645, 25, 226, 264, 1336, 279, 3238, 3239, 271, 273, 274, 276, 3240, 278, 2923, 3237, 292, 293,
        294, 297, 300, 2924}}};
  return spec;
}

VESK_ML_FEATURE_SPEC vesk_ml_output_feature_spec() {
  VESK_ML_FEATURE_SPEC spec;
  spec.numeric = {{VESK_ML_FEATURE::MOVE_ACCEPTANCE, 1}};
  return spec;
}

VESK_ML_FEATURES::VESK_ML_FEATURES(const VESK_ML_FEATURE_SPEC& spec, int normalise) : m_normalise(normalise) {
  for (size_t i = 0; i < spec.numeric.size(); ++i) {
    const auto [feature, scale] = spec.numeric[i];
    // A feature listed twice in spec.numeric is an internal error.
    const auto iter = m_feature_map.emplace(feature, std::make_pair(i, static_cast<size_t>(scale)));
    if (!iter.second) MSG_INTERNAL_ERROR::report("iter.second", "VESK", __FILE__, __LINE__);
  }
  for (size_t j = 0; j < spec.categorical.size(); ++j) {
    const VESK_ML_FEATURE_SPEC::GROUP& group = spec.categorical[j];
    // A feature named in two groups ends up with the later one; for a value repeated in a group,
    // emplace keeps its first place.
    for (int feature : group.features) m_smoothened_feat_map[feature] = j;
    for (size_t place = 0; place < group.vocabulary.size(); ++place)
      m_vocabulary.emplace(std::make_pair(j, group.vocabulary[place]), place);
    m_vocabulary_sizes.push_back(group.vocabulary.size());
  }
  // Sizes the row, so the object is usable right after construction.
  clear();
}

size_t VESK_ML_FEATURES::column(int feature) const {
  const auto iter = m_feature_map.find(feature);
  if (iter == m_feature_map.end())
    MSG_INTERNAL_ERROR::report("iter != m_feature_map.end()", "VESK", __FILE__, __LINE__);
  return iter->second.first;
}

size_t VESK_ML_FEATURES::scale(int feature) const {
  const auto iter = m_feature_map.find(feature);
  if (iter == m_feature_map.end())
    MSG_INTERNAL_ERROR::report("iter != m_feature_map.end()", "VESK", __FILE__, __LINE__);
  // For a categorical feature the divisor is its vocabulary size, so encoded values run from 0
  // (unknown) to 1 (last entry).
  return is_categorical(feature) ? m_vocabulary_sizes[categorical_index(feature)] : iter->second.second;
}

size_t VESK_ML_FEATURES::categorical_index(int feature) const {
  const auto iter = m_smoothened_feat_map.find(feature);
  if (iter == m_smoothened_feat_map.end())
    MSG_INTERNAL_ERROR::report("iter != m_smoothened_feat_map.end()", "VESK", __FILE__, __LINE__);
  return iter->second;
}

// Zeroes the row rather than emptying it, so unset features read 0 and `to_tensor` always sees one
// full row.
void VESK_ML_FEATURES::clear() { m_feature_val.assign(num_features(), 0.0f); }

void VESK_ML_FEATURES::set_value(int feature, float x) {
  // Floats get no vocabulary lookup: a congestion of 0.75 with scale 1 stays 0.75.
  if (m_normalise) x /= static_cast<float>(scale(feature));
  m_feature_val[column(feature)] = x;
}

void VESK_ML_FEATURES::set_value(int feature, uint64_t v) {
  float x = static_cast<float>(v);
  if (m_normalise) {
    if (is_categorical(feature)) {
      const auto iter = m_vocabulary.find({categorical_index(feature), v});
      // MOVE_TYPE 11 sits at place 6 of its 14-entry vocabulary, so it becomes 7 and then 7/14 =
      // 0.5.
      v = iter == m_vocabulary.end() ? 0 : iter->second + 1;
    }
    // Numeric counts are divided by their scale, so with TLP's scale of 40 a count of 10 gives
    // 0.25; without normalisation the raw value is stored.
    x = static_cast<float>(v) / static_cast<float>(scale(feature));
  }
  m_feature_val[column(feature)] = x;
}

VESK_ML_TENSOR VESK_ML_FEATURES::to_tensor() const {
  // The first dimension is the number of whole rows held, 1 after `clear`.
  if (m_feature_val.size() % num_features() != 0)
    MSG_INTERNAL_ERROR::report("m_feature_val.size() % num_features() == 0", "VESK", __FILE__, __LINE__);
  VESK_ML_TENSOR tensor;
  tensor.shape = {static_cast<uint16_t>(m_feature_val.size() / num_features()),
                  static_cast<uint16_t>(num_features())};
  tensor.data = m_feature_val;
  return tensor;
}

void VESK_ML_FEATURES::dump(size_t index) const {
  // Inverts the feature-to-column map so each column prints with its feature's name and scale.
  std::map<size_t, int> feature_of;
  for (const auto& item : m_feature_map) {
    if (item.second.first >= num_features())
      MSG_INTERNAL_ERROR::report("item.second.first < num_features()", "VESK", __FILE__, __LINE__);
    feature_of[item.second.first] = item.first;
  }
  vesk_print_message(2, "FEATURE[%-3zu] {", index);
  for (size_t i = 0; i < num_features(); ++i) {
    const int feature = feature_of[i];
    vesk_print_message(2, "  [%-3zu]: %8.6f  %-12zu  %s", i, m_feature_val[i], scale(feature),
                       vesk_ml_feature_names()[feature].c_str());
  }
  vesk_print_message(2, "} // FEATURE");
}
