/*
 * Reads the filter's thresholds from the host configuration and drives VESK_ML_CONTEXT, which the
 * apply engine creates only under the post-route strategy with the option on. Each candidate goes
 * through `keep`, where features are extracted. With a model loaded, `filter_by_model` then runs
 * it on the row and `judge` weighs the prediction. `record` later stores the engine's verdict as
 * the label.
 */
#include "model/vesk_ml_context.h"

#include "apply/vesk_apply.h"
#include "cfg/cfg.h"
#include "h/vesk_design.h"
#include "h/vesk_strategy.h"
#include "model/vesk_onnx_runtime.h"
#include "util/vesk_message.h"

VESK_ML_THRESHOLDS vesk_ml_read_thresholds() {
  VESK_ML_THRESHOLDS t;
  t.min_acceptance = static_cast<float>(cfg_get_double_value("vesk_ml_min_acceptance", 0.1));
  t.min_valid = static_cast<float>(cfg_get_double_value("vesk_ml_min_valid", -1.0));
  t.ignore_max_false_cnt = cfg_get_int_value("vesk_ml_ignore_max_false_cnt", 0);
  return t;
}

// The static is set on first call, so option changes after that are not seen.
const VESK_ML_THRESHOLDS& vesk_ml_thresholds() {
  static const VESK_ML_THRESHOLDS thresholds = vesk_ml_read_thresholds();
  return thresholds;
}

// The old context is dropped first, so a later call with the option off leaves no model.
void VESK_APPLY::init_model_context() {
  m_model.reset();
  if (m_design->m_strategy != VESK_POST_ROUTE || !cfg_is_on("vesk_apply_tricks_ml", false)) return;
  m_model = std::make_unique<VESK_ML_CONTEXT>(cfg_get_value("vesk_apply_tricks_ml_model"));
}

VESK_ML_CONTEXT::VESK_ML_CONTEXT(const std::string& model_path)
    : m_input_features(vesk_ml_input_feature_spec(), 1), m_output_features(vesk_ml_output_feature_spec(), 1) {
  // With no path, the context still extracts and logs features for every candidate but never
  // filters.
  if (model_path.empty()) return;
  std::string library, why;
  const VESK_ORT_API* api = vesk_onnx_runtime(library, why);
  if (!api) {
    vesk_ml_report(vesk_format("ONNX Runtime library %s not loaded: %s; candidates are not filtered",
                               library.c_str(), why.c_str()));
    return;
  }
  m_model = std::make_unique<VESK_ONNX>(api, m_input_features.num_features());
  // A refused model leaves `m_model` set but `m_loaded` false, and `keep` then never asks it.
  m_loaded = m_model->load(model_path, TF2ONNX);
}

bool VESK_ML_CONTEXT::keep(const VESK_APPLY_SOLN* soln) {
  // Features are extracted before `m_loaded` is checked, so every candidate is logged; one lacking
  // a location is always kept.
  if (!extract_features(soln)) return true;
  return !m_loaded || filter_by_model();
}

void VESK_ML_CONTEXT::record(const VESK_APPLY_SOLN* /*soln*/, bool accepted) {
  // With scale 1 the verdict is stored as 1.0 or 0.0.
  m_output_features.set_value(VESK_ML_FEATURE::MOVE_ACCEPTANCE, static_cast<uint64_t>(accepted ? 1 : 0));
}

bool VESK_ML_CONTEXT::filter_by_model() {
  const VESK_ML_TENSOR input = m_input_features.to_tensor();
  VESK_ML_TENSOR output;
  output.shape = {1, 1};
  // A failed prediction keeps the candidate; `predict` has already reported why.
  if (!m_model->predict(input, output)) return true;
  m_output_features.clear();
  m_output_features.set_value(VESK_ML_FEATURE::MOVE_ACCEPTANCE, output.data.front());
  m_output_features.dump(0);
  const float acceptance =
      m_output_features.values()[m_output_features.column(VESK_ML_FEATURE::MOVE_ACCEPTANCE)];
  return judge(acceptance, vesk_ml_thresholds());
}

bool VESK_ML_CONTEXT::judge(float acceptance, const VESK_ML_THRESHOLDS& thresholds) {
  // With the defaults 0.1, -1 and 0, a prediction of 0.05 is low, the count 1 exceeds 0 and 0.05
  // is above -1, so the candidate is skipped. With ignore_max_false_cnt 2, the first two low ones
  // pass. A low -1.5 is kept but counted.
  if (!(acceptance < thresholds.min_acceptance)) return true;
  ++m_low_count;
  return !(acceptance > thresholds.min_valid && m_low_count > thresholds.ignore_max_false_cnt);
}
