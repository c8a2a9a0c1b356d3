/*
 * Checks the message helpers: vesk_format's report when the arguments do not fit the format,
 * vesk_try_format's fallback text, printing gated by the msg_debug_level.VESK setting, and
 * VESK_LOG_CHANNEL, which reads its level from msg_debug_level.VESK::<name> when it is built.
 */
#include <gtest/gtest.h>

#include "cfg/cfg.h"
#include "host_test/host_test.h"
#include "util/vesk_message.h"
#include "vesk_test_support.h"

namespace {

class VeskMessageTest : public HOST_PROCESS_TEST {};

TEST_F(VeskMessageTest, FormatMismatchGivesTheArgumentsReport) {
  // The format asks for three arguments and gets two, so the result is a report that lists the
  // format and each given argument, numbered from 0.
  const std::string text = vesk_format("%d %d %s", 5, 6);
  EXPECT_EQ(text,
            "ERROR: args not compatible with format string\nformat: %d %d %s\n"
            "arg[0]: 5\narg[1]: 6\n");
}

TEST_F(VeskMessageTest, TryFormatNeverThrows) {
  std::string out;
  EXPECT_TRUE(vesk_try_format(out, "%s=%d", "a", 3));
  EXPECT_EQ(out, "a=3");
  // On a mismatch `out` is overwritten with "(unprintable)" rather than left holding "a=3".
  EXPECT_FALSE(vesk_try_format(out, "%d %d", 1));
  EXPECT_EQ(out, "(unprintable)");
}

TEST_F(VeskMessageTest, PrintFollowsTheConfiguredLevel) {
  host_test::MESSAGE_CAPTURE capture;
  // With no level configured, level 2 is neither enabled nor printed.
  EXPECT_FALSE(vesk_print_message(2, "hidden"));
  EXPECT_FALSE(vesk_debug_msg_enabled(2));
  cfg_set_value("msg_debug_level.VESK", "2");
  EXPECT_TRUE(vesk_debug_msg_enabled(2));
  EXPECT_FALSE(vesk_debug_msg_enabled(3));
  EXPECT_TRUE(vesk_print_message(2, "shown %d", 1));
  EXPECT_FALSE(vesk_print_message(3, "too detailed"));
  ASSERT_EQ(capture.messages().size(), 1u);
  EXPECT_EQ(capture.messages()[0].text, "shown 1");
}

TEST_F(VeskMessageTest, ChannelProbesItsLevelOnce) {
  host_test::MESSAGE_CAPTURE capture;
  // With no setting for VESK::Quiet the channel's level is -1, and building it prints nothing.
  VESK_LOG_CHANNEL off("Quiet");
  EXPECT_EQ(off.level, -1);
  EXPECT_TRUE(capture.messages().empty()) << "an off channel prints nothing, not even LevelDbg";

  cfg_set_value("msg_debug_level.VESK::Test", "1");
  // The channel's name gets the "VESK::" prefix, and building it at level 1 prints "LevelDbg"
  // once.
  VESK_LOG_CHANNEL one("Test");
  EXPECT_EQ(one.name, "VESK::Test");
  EXPECT_EQ(one.level, 1);
  ASSERT_EQ(capture.messages().size(), 1u);
  EXPECT_EQ(capture.messages()[0].text, "LevelDbg");
  EXPECT_FALSE(one.print("below level 2"));
}

}  // namespace
