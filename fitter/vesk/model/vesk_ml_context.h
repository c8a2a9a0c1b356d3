// The apply engine's model context after routing: for every candidate the
// engine tries, its feature row is written as training lines; with a model
// loaded, a candidate predicted unlikely to be accepted is refused before it
// is implemented. The verdict of each try is kept as the output feature
// MOVE_ACCEPTANCE, the training label.
#pragma once

#include <memory>

#include "apply/vesk_apply_filter.h"
#include "model/vesk_ml.h"
#include "model/vesk_ml_features.h"

// When a prediction is low and when a low one skips its candidate.
struct VESK_ML_THRESHOLDS {
  float min_acceptance = 0.1f;  // below: low
  float min_valid = -1.0f;      // low and at or below: kept all the same
  int ignore_max_false_cnt = 0;  // low predictions let through first
};
// The settings as they read now (a malformed number gives the default and
// the host's warning).
VESK_ML_THRESHOLDS vesk_ml_read_thresholds();
// Read once per process, on first use.
const VESK_ML_THRESHOLDS& vesk_ml_thresholds();

class VESK_ML_CONTEXT : public VESK_APPLY_FILTER {
 public:
  // Enabled, with the default input features; loads the model at
  // `model_path` unless it is empty.
  explicit VESK_ML_CONTEXT(const std::string& model_path);

  // Extracts and logs the features; with a model loaded, asks it.
  bool keep(const VESK_APPLY_SOLN* soln) override;
  void record(const VESK_APPLY_SOLN* soln, bool accepted) override;

  // The candidate's feature row; false when it lacks a source or sink
  // location (nothing is set and the candidate is not filtered).
  bool extract_features(const VESK_APPLY_SOLN* soln);
  // The model's verdict on the present row: false skips the candidate.
  bool filter_by_model();
  // Whether a prediction of `acceptance` keeps the candidate; counts the
  // low ones. Compared in single precision: NaN is never low.
  bool judge(float acceptance, const VESK_ML_THRESHOLDS& thresholds);

  std::unique_ptr<VESK_ML> m_model;  // null when none is configured or the runtime is missing
  VESK_ML_FEATURES m_input_features;
  VESK_ML_FEATURES m_output_features;
  bool m_loaded = false;
  int m_low_count = 0;  // low predictions in the engine's life
};
