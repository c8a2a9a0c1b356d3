/*
 * Runs an ONNX model over one feature row at a time to get one value, reaching the runtime only
 * through the `m_api` function table. The constructor creates the environment and default
 * allocator, and keeps any failure in `m_env_error` instead of failing. `load` then opens the
 * session, reads every input and output through `read_port`, and checks that the first input takes
 * exactly one row and the first output gives one value. Every failure in `load` goes through
 * `refuse`, which reports it and drops the session, so a later `predict` answers false. `predict`
 * wraps a copy of the row, runs the session and appends the first output's value.
 */
#include "model/vesk_ml.h"

#include <algorithm>

#include "model/vesk_onnx_runtime.h"
#include "msg/msg.h"
#include "util/vesk_message.h"

namespace {

// Joins the dimensions with single spaces for the load log, so {-1, 11} prints as "-1 11"; a
// dynamic dimension shows as the negative value the runtime reports.
std::string dims_text(const std::vector<int64_t>& dims) {
  std::string text;
  for (int64_t d : dims) {
    if (!text.empty()) text += ' ';
    text += std::to_string(d);
  }
  return text;
}

// `load` pins the leading dimension to 1 and refuses negative later ones before calling this, so
// no dynamic -1 enters the product.
int64_t element_count(const std::vector<int64_t>& shape) {
  int64_t count = 1;
  for (int64_t d : shape) count *= d;
  return count;
}

}  // namespace

// Sends the same text to the level-2 debug log and to the host's warning channel under "VESK", so
// a refusal is seen even without debug output.
void vesk_ml_report(const std::string& text) {
  vesk_print_message(2, "%s", text.c_str());
  msg_warning("VESK", text.c_str());
}

// Counts in int over uint16_t dimensions; the {1, 1} output shape the context passes gives 1, and
// a row shape of {1, 11} gives 11.
int VESK_ML_TENSOR::shape_size() const {
  int size = 1;
  for (uint16_t d : shape) size *= d;
  return size;
}

// The allocator is only requested once the environment exists, so after an environment error
// `m_allocator` stays null and `load` refuses with the stored message.
VESK_ONNX::VESK_ONNX(const VESK_ORT_API* api, size_t row_width) : m_api(api), m_row_width(row_width) {
  m_env_error = vesk_ort_take_error(m_api, m_api->CreateEnv(VESK_ORT_LOGGING_LEVEL_WARNING, "test_session", &m_env));
  if (m_env_error.empty())
    m_env_error = vesk_ort_take_error(m_api, m_api->GetAllocatorWithDefaultOptions(&m_allocator));
}

// Releases in reverse order of creation: the session, then the names the runtime allocated through
// `m_allocator` (errors from freeing are taken and dropped), then the environment.
VESK_ONNX::~VESK_ONNX() {
  if (m_session) m_api->ReleaseSession(m_session);
  for (std::vector<char*>* names : {&m_input_names, &m_output_names})
    for (char* name : *names) vesk_ort_take_error(m_api, m_api->AllocatorFree(m_allocator, name));
  if (m_env) m_api->ReleaseEnv(m_env);
}

// The name is stored before the type is read, so the destructor frees it even when a later step
// fails. Each step runs only while `error` is empty; `dims` is sized to `count`, which stays 0
// after an earlier failure, and the type info is released on every path once obtained.
bool VESK_ONNX::read_port(bool input, size_t index, std::vector<int64_t>& dims, int& element_type,
                          std::string& error) {
  char* name = nullptr;
  error = vesk_ort_take_error(m_api, input ? m_api->SessionGetInputName(m_session, index, m_allocator, &name)
                                           : m_api->SessionGetOutputName(m_session, index, m_allocator, &name));
  if (!error.empty()) return false;
  (input ? m_input_names : m_output_names).push_back(name);
  OrtTypeInfo* type = nullptr;
  error = vesk_ort_take_error(m_api, input ? m_api->SessionGetInputTypeInfo(m_session, index, &type)
                                           : m_api->SessionGetOutputTypeInfo(m_session, index, &type));
  const OrtTensorTypeAndShapeInfo* tensor = nullptr;
  if (error.empty()) error = vesk_ort_take_error(m_api, m_api->CastTypeInfoToTensorInfo(type, &tensor));
  if (error.empty() && !tensor) error = "it is not a tensor";
  size_t count = 0;
  if (error.empty()) error = vesk_ort_take_error(m_api, m_api->GetDimensionsCount(tensor, &count));
  dims.assign(count, 0);
  if (error.empty()) error = vesk_ort_take_error(m_api, m_api->GetDimensions(tensor, dims.data(), count));
  if (error.empty()) error = vesk_ort_take_error(m_api, m_api->GetTensorElementType(tensor, &element_type));
  if (type) m_api->ReleaseTypeInfo(type);
  if (!error.empty()) return false;
  vesk_print_message(2, "  %s[%zu]: %-16s  Shape: [ %s ]", input ? "Input" : "Output", index, name,
                     dims_text(dims).c_str());
  return true;
}

// Returns false so callers can write `return refuse(...)`. Names read before the refusal stay in
// the vectors until the destructor frees them, and with `m_session` null `predict` answers false
// at once.
bool VESK_ONNX::refuse(const std::string& path, const std::string& reason) {
  vesk_ml_report(vesk_format("Model %s not loaded: %s; candidates are not filtered", path.c_str(), reason.c_str()));
  if (m_session) m_api->ReleaseSession(m_session);
  m_session = nullptr;
  return false;
}

bool VESK_ONNX::load(const std::string& path, int model_type) {
  if (model_type != TF2ONNX) MSG_INTERNAL_ERROR::report("TF2ONNX == type", "VESK", __FILE__, __LINE__);
  if (!m_env_error.empty()) return refuse(path, m_env_error);
  std::string error = vesk_ort_take_error(m_api, m_api->CreateSession(m_env, path.c_str(), nullptr, &m_session));
  if (!error.empty()) return refuse(path, error);
  vesk_print_message(2, "Model: %s", path.c_str());

  // The first input's and the first output's shapes and element types.
  std::vector<int64_t> first[2];
  int first_type[2] = {0, 0};
  // Inputs are read first, then outputs. Every port is read, not only the first, because `predict`
  // hands all output names to Run; a model with no input or no output is refused.
  for (const bool input : {true, false}) {
    size_t count = 0;
    error = vesk_ort_take_error(m_api, input ? m_api->SessionGetInputCount(m_session, &count)
                                             : m_api->SessionGetOutputCount(m_session, &count));
    if (!error.empty()) return refuse(path, error);
    vesk_print_message(2, input ? "Num-Inputs: %zu" : "Num-Outputs: %zu", count);
    if (count == 0) return refuse(path, input ? "it has no input" : "it has no output");
    for (size_t i = 0; i < count; ++i) {
      std::vector<int64_t> dims;
      int element_type = 0;
      if (!read_port(input, i, dims, element_type, error)) return refuse(path, error);
      // The comma operator stores both the dims and the element type of port 0 for this side: slot
      // 0 for inputs, slot 1 for outputs.
      if (i == 0) first[input ? 0 : 1] = dims, first_type[input ? 0 : 1] = element_type;
    }
  }

  // Only the first dimension, the rows, may be left open: any other is
  // fixed by the feature row the filter feeds.
  for (int side = 0; side < 2; ++side) {
    const char* what = side == 0 ? "input" : "output";
    if (first_type[side] != VESK_ORT_TENSOR_FLOAT)
      return refuse(path, vesk_format("its first %s is not a float tensor", what));
    for (size_t d = 1; d < first[side].size(); ++d)
      if (first[side][d] < 0)
        return refuse(path, vesk_format("its first %s has the dynamic dimension %zu", what, d));
    // A model declared as [-1, 11] becomes [1, 11] with a count of 11, so `predict` always builds
    // a one-row tensor; an empty scalar shape is kept and counts as 1.
    if (!first[side].empty()) first[side][0] = 1;
  }
  m_input_shape = first[0];
  m_output_shape = first[1];
  m_input_count = element_count(m_input_shape);
  m_output_count = element_count(m_output_shape);
  // The row width is the count the constructor was given; a first input of [1, 12] against an
  // 11-wide row is refused with both numbers.
  if (m_input_count != static_cast<int64_t>(m_row_width))
    return refuse(path, vesk_format("its first input takes %lld values per row, the feature row has %zu",
                                    static_cast<long long>(m_input_count), m_row_width));
  // A first output of [-1, 1] passes as [1, 1], while [-1, 2] is refused.
  if (m_output_count != 1)
    return refuse(path, vesk_format("its first output gives %lld values per row, not one",
                                    static_cast<long long>(m_output_count)));
  return true;
}

bool VESK_ONNX::predict(const VESK_ML_TENSOR& input, VESK_ML_TENSOR& output) {
  if (!m_session) return false;
  // The row is copied, so the runtime never reads the caller's memory.
  if (input.shape_size() != m_input_count || input.data.size() < static_cast<size_t>(m_input_count)) {
    vesk_ml_report(vesk_format("Model input of %d values, the model takes %lld; the candidate is kept",
                               input.shape_size(), static_cast<long long>(m_input_count)));
    return false;
  }
  // Only the first `m_input_count` values are copied, so extra data is ignored. The tensor below
  // wraps this buffer, so `row` must outlive the tensor, which is released before returning.
  std::vector<float> row(input.data.begin(), input.data.begin() + m_input_count);
  OrtMemoryInfo* memory = nullptr;
  OrtValue* tensor = nullptr;
  // One slot per output name; every non-null slot is released below, whether or not the run
  // succeeded.
  std::vector<OrtValue*> outputs(m_output_names.size(), nullptr);
  std::string error = vesk_ort_take_error(
      m_api, m_api->CreateCpuMemoryInfo(VESK_ORT_ARENA_ALLOCATOR, VESK_ORT_MEM_TYPE_DEFAULT, &memory));
  if (error.empty())
    error = vesk_ort_take_error(m_api, m_api->CreateTensorWithDataAsOrtValue(
                                           memory, row.data(), row.size() * sizeof(float), m_input_shape.data(),
                                           m_input_shape.size(), VESK_ORT_TENSOR_FLOAT, &tensor));
  // The row feeds the first input alone.
  if (error.empty())
    error = vesk_ort_take_error(m_api, m_api->Run(m_session, nullptr, m_input_names.data(), &tensor, 1,
                                                  m_output_names.data(), m_output_names.size(), outputs.data()));
  std::vector<float> result;
  if (error.empty()) {
    OrtTensorTypeAndShapeInfo* info = nullptr;
    size_t produced = 0;
    void* data = nullptr;
    // Only the first output is read, and its element count must match the count checked in `load`,
    // which catches a run-time shape that differs from the declared one.
    error = vesk_ort_take_error(m_api, m_api->GetTensorTypeAndShape(outputs[0], &info));
    if (error.empty()) error = vesk_ort_take_error(m_api, m_api->GetTensorShapeElementCount(info, &produced));
    if (info) m_api->ReleaseTensorTypeAndShapeInfo(info);
    if (error.empty() && produced != static_cast<size_t>(m_output_count))
      error = vesk_format("the model gave %zu values, not %lld", produced, static_cast<long long>(m_output_count));
    if (error.empty()) error = vesk_ort_take_error(m_api, m_api->GetTensorMutableData(outputs[0], &data));
    if (error.empty()) result.assign(static_cast<const float*>(data), static_cast<const float*>(data) + produced);
  }
  // Cleanup runs on every path past the input check, outputs first, then the input tensor, then
  // the memory info.
  for (OrtValue* value : outputs)
    if (value) m_api->ReleaseValue(value);
  if (tensor) m_api->ReleaseValue(tensor);
  if (memory) m_api->ReleaseMemoryInfo(memory);
  if (!error.empty()) {
    vesk_ml_report(vesk_format("Model prediction failed: %s; the candidate is kept", error.c_str()));
    return false;
  }
  // The caller sets `output.shape`, which the context sets to {1, 1}. Values are appended, so
  // anything already in `output.data` stays in front.
  if (static_cast<int>(result.size()) != output.shape_size())
    MSG_INTERNAL_ERROR::report("result.size() == output_tensor->shape_size()", "VESK", __FILE__, __LINE__);
  output.data.insert(output.data.end(), result.begin(), result.end());
  return true;
}
