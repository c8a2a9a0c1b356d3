// The candidate-filter model: the interface `VESK_ML`, the tensor it takes
// and gives, and `VESK_ONNX`, a model run by ONNX Runtime through its C API.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct OrtAllocator;
struct OrtEnv;
struct OrtSession;
struct VESK_ORT_API;

// Model file formats.
enum VESK_ML_MODEL_TYPE : int {
  TF2ONNX = 2,  // ONNX, as converted from a trained network
};

struct VESK_ML_TENSOR {
  // The product of the dimensions; 1 for an empty shape.
  int shape_size() const;

  std::vector<float> data;
  std::vector<uint16_t> shape;
};

class VESK_ML {
 public:
  VESK_ML() = default;
  virtual ~VESK_ML() = default;
  VESK_ML(const VESK_ML&) = delete;
  VESK_ML& operator=(const VESK_ML&) = delete;

  // Capabilities a model may announce; none of the present models has them.
  virtual bool uses_accelerator() const { return false; }
  virtual bool is_trainable() const { return false; }
  virtual bool load(const std::string& /*path*/, int /*model_type*/) { return false; }
  virtual bool takes_batches() const { return false; }
  // Appends the model's values for `input` to `output.data`; false when the
  // model could not run (nothing appended).
  virtual bool predict(const VESK_ML_TENSOR& /*input*/, VESK_ML_TENSOR& /*output*/) { return false; }
};

class VESK_ONNX : public VESK_ML {
 public:
  // A model over `api` that is fed rows of `row_width` values.
  VESK_ONNX(const VESK_ORT_API* api, size_t row_width);
  ~VESK_ONNX() override;

  // Creates the session and reads the first input's and output's shapes. A
  // model the runtime refuses, or whose first input does not take a row of
  // `row_width` floats (a dynamic dimension only in front), or whose first
  // output is not one float per row, is reported and not loaded.
  bool load(const std::string& path, int model_type) override;
  // One run over the row; a runtime failure is reported and answers false.
  bool predict(const VESK_ML_TENSOR& input, VESK_ML_TENSOR& output) override;

  const std::vector<int64_t>& input_shape() const { return m_input_shape; }
  const std::vector<int64_t>& output_shape() const { return m_output_shape; }

 private:
  // Name, element type and dimensions of input or output `index`; false with
  // `error` set when the runtime fails.
  bool read_port(bool input, size_t index, std::vector<int64_t>& dims, int& element_type, std::string& error);
  // The refusal of `path`: the session goes, and false.
  bool refuse(const std::string& path, const std::string& reason);

  const VESK_ORT_API* m_api;
  size_t m_row_width;
  OrtSession* m_session = nullptr;
  OrtEnv* m_env = nullptr;
  std::string m_env_error;             // why the environment could not be made
  OrtAllocator* m_allocator = nullptr;  // the runtime's default one; not owned
  std::vector<int64_t> m_input_shape;   // of the first input, first dimension 1
  std::vector<int64_t> m_output_shape;  // of the first output, first dimension 1
  std::vector<char*> m_input_names;     // allocated by m_allocator
  std::vector<char*> m_output_names;
  int64_t m_input_count = 0;   // values of m_input_shape
  int64_t m_output_count = 0;  // values of m_output_shape
};

// Reports a model or runtime that cannot serve the filter: at debug level 2
// and as a warning for the user.
void vesk_ml_report(const std::string& text);
