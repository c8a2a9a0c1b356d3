// Shared helpers of the test programs.
#pragma once

#include <gtest/gtest.h>

#include "host_test/host_test.h"

// A test that starts and ends with a clean host process (configuration, logs,
// loaded design), so no state leaks between tests of one program.
class HOST_PROCESS_TEST : public ::testing::Test {
 protected:
  void SetUp() override { host_test::reset_process(); }
  void TearDown() override { host_test::reset_process(); }
};
