/*
 * Checks that each FITAPI_MSGS_COMMON emitter prints its message and records it, with id and text,
 * in host_test::fitter_messages in call order. Information goes to standard output and warnings to
 * standard error. host_test::reset_process empties the record.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fitapi/fitapi_msgs.h"
#include "host_test/fitter_messages.h"
#include "host_test/host_test.h"
#include "vesk_test_support.h"

namespace {

class FitapiTest : public HOST_PROCESS_TEST {};

TEST_F(FitapiTest, MessagesArePrintedAndRecordedInOrder) {
  // Both streams are captured before the first message, so every line the four calls print is
  // compared.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  FITAPI_MSGS_COMMON::FITAPI_FITTER_VESK_START();
  FITAPI_MSGS_COMMON::FITAPI_FITTER_VESK_RTM_DISABLED_FOR_PR();
  FITAPI_MSGS_COMMON::FITAPI_FITTER_VESK_ILLEGAL_ATOM_PLACEMENT("top|u1|reg_a", 3);
  FITAPI_MSGS_COMMON::FITAPI_FITTER_VESK_END(42);
  const std::string printed = testing::internal::GetCapturedStdout();
  const std::string warned = testing::internal::GetCapturedStderr();

  const auto messages = host_test::fitter_messages();
  std::vector<std::string> ids;
  std::string infos, warnings;
  for (const auto& m : messages) {
    // A message counts as a warning by its "Warning" prefix, the same split the two output streams
    // must follow.
    ids.push_back(m.id);
    (m.text.rfind("Warning", 0) == 0 ? warnings : infos) += m.text + "\n";
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"FITAPI_FITTER_VESK_START",
                                           "FITAPI_FITTER_VESK_RTM_DISABLED_FOR_PR",
                                           "FITAPI_FITTER_VESK_ILLEGAL_ATOM_PLACEMENT",
                                           "FITAPI_FITTER_VESK_END"}));
  // Information on standard output, warnings on standard error.
  EXPECT_EQ(printed, infos);
  EXPECT_EQ(warned, warnings);
  // The atom name and the count 3 from the call appear together in the single warning.
  EXPECT_EQ(warnings,
            "Warning (VESK): 'top|u1|reg_a' and 3 more atoms have no position (neither a location nor coordinates); "
            "the stage after BLE placement needs every atom placed\n");
  EXPECT_EQ(messages[0].text, "Info (VESK): Physical synthesis started");
  EXPECT_NE(messages[2].text.find("top|u1|reg_a"), std::string::npos);
  // The value passed to FITAPI_FITTER_VESK_END appears in its text.
  EXPECT_NE(messages[3].text.find("42"), std::string::npos);

  host_test::reset_process();
  EXPECT_TRUE(host_test::fitter_messages().empty());
}

}  // namespace
