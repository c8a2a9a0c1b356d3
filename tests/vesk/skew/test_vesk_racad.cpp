// Applying and removing RACAD while the module has no RACAD manager: nothing
// changes but the note of what was not done.
#include <gtest/gtest.h>

#include "cfg/cfg.h"
#include "host_test/host_test.h"
#include "skew/vesk_racad.h"

namespace {

class RacadWithoutManager : public ::testing::Test {
 protected:
  RacadWithoutManager() {
    host_test::reset_process();
    cfg_set_value("msg_debug_level.VESK", "3");
  }
  ~RacadWithoutManager() override { vesk_racad_applied = false; }
};

TEST_F(RacadWithoutManager, ApplyingDoesNothingAndSaysSo) {
  ASSERT_EQ(vesk_racad_mgr(), nullptr);
  host_test::MESSAGE_CAPTURE capture;
  vesk_apply_racad(VESK_RACAD_RTM_UTILITY, false);
  vesk_apply_racad(VESK_RACAD_GLOBAL_SKEW, true);
  EXPECT_FALSE(vesk_racad_applied);
  EXPECT_EQ(capture.texts(), (std::vector<std::string>{
                                 "RACAD mode 1 (current settings) not applied: no RACAD manager",
                                 "RACAD mode 2 (fixed settings) not applied: no RACAD manager"}));
}

// A RACAD noted as applied stays noted: only its manager could take it back.
TEST_F(RacadWithoutManager, RemovingDoesNothingAndSaysSo) {
  host_test::MESSAGE_CAPTURE capture;
  vesk_remove_racad();
  EXPECT_FALSE(vesk_racad_applied);
  vesk_racad_applied = true;
  vesk_remove_racad();
  EXPECT_TRUE(vesk_racad_applied);
  vesk_apply_racad(VESK_RACAD_SKEW_BASED, true);
  EXPECT_EQ(capture.texts(),
            (std::vector<std::string>{"No RACAD to remove", "RACAD not removed: no RACAD manager",
                                      "RACAD mode 3 not applied: RACAD is applied already"}));
}

}  // namespace
