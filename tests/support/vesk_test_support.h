// Shared helpers of the test programs.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "host_test/host_test.h"

// A test that starts and ends with a clean host process (configuration, logs,
// loaded design), so no state leaks between tests of one program.
class HOST_PROCESS_TEST : public ::testing::Test {
 protected:
  void SetUp() override { host_test::reset_process(); }
  void TearDown() override { host_test::reset_process(); }
};

// While alive, the process works in a fresh temporary directory, which goes
// with everything in it afterwards; dump files land there.
class SCOPED_TEMP_WORKING_DIRECTORY {
 public:
  SCOPED_TEMP_WORKING_DIRECTORY() : m_old(std::filesystem::current_path()) {
    char pattern[] = "/tmp/vesk_cwd_XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("cannot make a temporary directory");
    m_dir = pattern;
    std::filesystem::current_path(m_dir);
  }
  ~SCOPED_TEMP_WORKING_DIRECTORY() {
    std::filesystem::current_path(m_old);
    std::filesystem::remove_all(m_dir);
  }
  SCOPED_TEMP_WORKING_DIRECTORY(const SCOPED_TEMP_WORKING_DIRECTORY&) = delete;
  SCOPED_TEMP_WORKING_DIRECTORY& operator=(const SCOPED_TEMP_WORKING_DIRECTORY&) = delete;
  const std::filesystem::path& path() const { return m_dir; }

 private:
  std::filesystem::path m_old;
  std::filesystem::path m_dir;
};

// The text holds the part.
inline bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The whole text of a file; "" when it cannot be read.
inline std::string file_contents(const std::string& name) {
  std::ifstream in(name);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A committed test model of the candidate filter (tests/data/onnx, written by
// make_models.py).
inline std::string vesk_test_model(const char* name) {
  return std::string(VESK_SOURCE_DIR) + "/tests/data/onnx/" + name + ".onnx";
}
