// The linear test model's weights and the runtime library the module was
// configured with; vesk_test_model names the committed models.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "model/vesk_onnx_runtime.h"
#include "vesk_test_support.h"

// The linear model's weights and bias (make_models.py).
inline constexpr float VESK_TEST_LINEAR_W[11] = {0.5f, -0.25f, 1.0f, 0.75f, -0.5f, 0.25f,
                                                 -1.0f, 0.125f, 2.0f, -2.0f, 1.5f};
inline constexpr float VESK_TEST_LINEAR_B = -0.5f;

// Skips a test that needs the runtime when the configured library is missing
// (scripts/setup.sh installs it).
#define VESK_REQUIRE_ONNX_RUNTIME()                                                                 \
  do {                                                                                             \
    if (!std::filesystem::exists(vesk_onnx_default_library()))                                     \
      GTEST_SKIP() << "no ONNX Runtime library at " << vesk_onnx_default_library()                 \
                   << " (scripts/setup.sh installs it)";                                           \
  } while (0)
