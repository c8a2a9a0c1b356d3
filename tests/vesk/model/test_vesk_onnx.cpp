// The model through the real runtime: the API table taken from the library,
// a model's load lines and predictions, and every model or library the
// filter cannot use refused with one message.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "cfg/cfg.h"
#include "host_test/host_test.h"
#include "model/vesk_ml_context.h"
#include "vesk_ml_test_models.h"

namespace {

class Onnx : public ::testing::Test {
 protected:
  void SetUp() override {
    host_test::reset_process();
    cfg_set_value("msg_debug_level.VESK", "2");
    // Skips the suite where no runtime is available; otherwise the library's API table must be
    // found, and the reason is printed if it is not.
    VESK_REQUIRE_ONNX_RUNTIME();
    std::string path, why;
    api = vesk_onnx_runtime(path, why);
    ASSERT_TRUE(api) << why;
  }
  // The warnings of a capture.
  static std::vector<std::string> warnings(const host_test::MESSAGE_CAPTURE& capture) {
    std::vector<std::string> out;
    for (const host_test::CAPTURED_MESSAGE& m : capture.messages())
      if (m.text.rfind("Warning", 0) == 0) out.push_back(m.text);
    return out;
  }
  const VESK_ORT_API* api = nullptr;
};

float linear(const std::vector<float>& row) {
  // The reference prediction: the logistic function of the test bias plus the weighted sum of the
  // row, the same formula the engine test uses.
  float sum = VESK_TEST_LINEAR_B;
  for (size_t i = 0; i < row.size(); ++i) sum += row[i] * VESK_TEST_LINEAR_W[i];
  return 1.0f / (1.0f + std::exp(-sum));
}

TEST_F(Onnx, ALoadPrintsTheModelsShapesAndKeepsThemWithOneRow) {
  // 11 is the width of the feature row that the model's input must accept.
  VESK_ONNX model(api, 11);
  const std::string path = vesk_test_model("linear");
  host_test::MESSAGE_CAPTURE capture;
  ASSERT_TRUE(model.load(path, TF2ONNX));
  // A -1 dimension in a printed shape is the model's dynamic row count; after loading, the shapes
  // are kept with that dimension fixed to one row.
  EXPECT_EQ(capture.texts(), (std::vector<std::string>{"Model: " + path, "Num-Inputs: 1",
                                                       "  Input[0]: features          Shape: [ -1 11 ]",
                                                       "Num-Outputs: 1",
                                                       "  Output[0]: acceptance        Shape: [ -1 1 ]"}));
  EXPECT_EQ(model.input_shape(), (std::vector<int64_t>{1, 11}));
  EXPECT_EQ(model.output_shape(), (std::vector<int64_t>{1, 1}));
}

// Runs rows through the table's tensor, run and output entries.
TEST_F(Onnx, PredictionsAreTheModelsOwn) {
  const std::vector<std::vector<float>> rows = {
      std::vector<float>(11, 0.0f),
      {1.0f / 14, 0.5f, 1.0f, 0.25f, 0.0f, 0.05f, 0.003f, 0.5625f, 0.3f, 0.7f, 0.1f},
      {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}};
  struct {
    const char* model;
    float (*expected)(const std::vector<float>&);
  } models[] = {{"linear", linear},
                {"constant_1", [](const std::vector<float>&) { return 1.0f; }},
                {"constant_0", [](const std::vector<float>&) { return 0.0f; }}};
  for (const auto& m : models) {
    VESK_ONNX model(api, 11);
    ASSERT_TRUE(model.load(vesk_test_model(m.model), TF2ONNX)) << m.model;
    for (const std::vector<float>& row : rows) {
      // Aggregate order is data then shape: one row of 11 values.
      VESK_ML_TENSOR input{row, {1, 11}}, output;
      output.shape = {1, 1};
      ASSERT_TRUE(model.predict(input, output)) << m.model;
      ASSERT_EQ(output.data.size(), 1u);
      EXPECT_NEAR(output.data[0], m.expected(row), 1e-6) << m.model;
    }
  }
}

TEST_F(Onnx, ARowOfAnotherWidthIsNotRun) {
  VESK_ONNX model(api, 11);
  ASSERT_TRUE(model.load(vesk_test_model("linear"), TF2ONNX));
  // A 7-wide row does not match the loaded width of 11, so nothing is run, no output is written
  // and exactly one warning is printed.
  VESK_ML_TENSOR input{std::vector<float>(7, 0.0f), {1, 7}}, output;
  output.shape = {1, 1};
  host_test::MESSAGE_CAPTURE capture;
  EXPECT_FALSE(model.predict(input, output));
  EXPECT_TRUE(output.data.empty());
  EXPECT_EQ(warnings(capture).size(), 1u);
}

struct REFUSAL {
  const char* name;
  std::string path;
  // Searched for after the message head; an empty reason matches anywhere, because find("")
  // returns the start position.
  const char* reason;  // in the message after the path
};
void PrintTo(const REFUSAL& c, std::ostream* out) { *out << c.name; }

class OnnxRefusal : public Onnx, public ::testing::WithParamInterface<REFUSAL> {};

// Each is one message, at debug level 2 and as a warning, and leaves the
// model without a session.
TEST_P(OnnxRefusal, IsOneMessageAndNoModel) {
  const REFUSAL& c = GetParam();
  // The scratch files are remade on each run: create_directories accepts an existing directory,
  // and each ofstream truncates its file.
  const std::filesystem::path scratch = std::filesystem::temp_directory_path() / "vesk_onnx_refusals";
  std::filesystem::create_directories(scratch / "directory.onnx");
  std::ofstream(scratch / "empty.onnx").close();
  std::ofstream(scratch / "text.onnx") << "This is not a model.\n";
  // Absolute paths are used as given; the rest name scratch files.
  const std::string path = c.path.front() == '/' ? c.path : (scratch / c.path).string();
  VESK_ONNX model(api, 11);
  host_test::MESSAGE_CAPTURE capture;
  EXPECT_FALSE(model.load(path, TF2ONNX));
  const std::vector<std::string> seen = warnings(capture);
  ASSERT_EQ(seen.size(), 1u) << ::testing::PrintToString(capture.texts());
  const std::string head = "Warning (VESK): Model " + path + " not loaded: ";
  EXPECT_EQ(seen[0].rfind(head, 0), 0u) << seen[0];
  EXPECT_NE(seen[0].find(c.reason, head.size()), std::string::npos) << seen[0];
  EXPECT_NE(seen[0].find("; candidates are not filtered"), std::string::npos) << seen[0];
  // The debug line carries the same text without the warning prefix.
  EXPECT_TRUE(capture.contains(seen[0].substr(std::string("Warning (VESK): ").size()))) << "the debug line";
  VESK_ML_TENSOR input{std::vector<float>(11, 0.0f), {1, 11}}, output;
  // A refused load leaves no session, so a prediction fails even for a correct row.
  EXPECT_FALSE(model.predict(input, output));
}

INSTANTIATE_TEST_SUITE_P(
    Models, OnnxRefusal,
    ::testing::Values(
        REFUSAL{"Width7", vesk_test_model("width_7"), "its first input takes 7 values per row, the feature row has 11"},
        REFUSAL{"Output2", vesk_test_model("output_2"), "its first output gives 2 values per row, not one"},
        REFUSAL{"DynamicWidth", vesk_test_model("dynamic_width"), "its first input has the dynamic dimension 1"},
        REFUSAL{"Truncated", vesk_test_model("truncated"), "Protobuf parsing failed"},
        REFUSAL{"Missing", "/nonexistent/model.onnx", "doesn't exist"},
        REFUSAL{"Directory", "directory.onnx", ""},
        REFUSAL{"Empty", "empty.onnx", ""},
        REFUSAL{"Text", "text.onnx", "Protobuf parsing failed"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Onnx, AModelTypeOtherThanOnnxIsAnInternalError) {
  host_test::THROWING_INTERNAL_ERRORS throwing;
  VESK_ONNX model(api, 11);
  try {
    // Any model type other than TF2ONNX is refused as an internal error, not as a warning.
    model.load(vesk_test_model("linear"), 1);
    FAIL();
  } catch (const host_test::INTERNAL_ERROR& e) {
    EXPECT_EQ(e.expression, "TF2ONNX == type");
  }
}

// A library that cannot serve leaves the context enabled without a model.
TEST_F(Onnx, AMissingOrForeignLibraryIsOneMessageAndTheContextGoesOnWithoutAModel) {
  // A missing file and a library that is not the runtime are each reported once, and the context
  // keeps going without a model.
  for (const char* library : {"/nonexistent/libonnxruntime.so.1", "libm.so.6"}) {
    cfg_set_value("vesk_ml_runtime_library", library);
    host_test::MESSAGE_CAPTURE capture;
    VESK_ML_CONTEXT context(vesk_test_model("linear"));
    EXPECT_FALSE(context.m_loaded);
    EXPECT_FALSE(context.m_model);
    const std::vector<std::string> seen = warnings(capture);
    ASSERT_EQ(seen.size(), 1u) << library;
    EXPECT_EQ(seen[0].rfind(std::string("Warning (VESK): ONNX Runtime library ") + library + " not loaded: ", 0), 0u)
        << seen[0];
  }
  // An empty setting makes the context fall back to the library found in SetUp, so the same model
  // loads.
  cfg_set_value("vesk_ml_runtime_library", "");
  VESK_ML_CONTEXT context(vesk_test_model("linear"));
  EXPECT_TRUE(context.m_loaded) << "the recorded library";
}

}  // namespace
