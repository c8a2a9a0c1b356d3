/*
 * Checks that a FITTER_SUBSTAGE_VERIFIER scope logs "begin" with its texts and number when created
 * and "end" when it goes. Hint-manager calls made inside the scope are logged in between, in
 * order. Hint managers are absent while hints are switched off, until the process is reset.
 */
#include <gtest/gtest.h>

#include "ffv/ffv.h"
#include "host_test/ffv_log.h"
#include "host_test/host_test.h"
#include "vesk_test_support.h"

namespace {

using FITTER::FFV::FITTER_SUBSTAGE_VERIFIER;
using FITTER::FFV::RTM_FV_HINT_MANAGER;
using FITTER::FFV::SHIFT_REGISTER_FV_HINT_MANAGER;

class FfvTest : public HOST_PROCESS_TEST {};

TEST_F(FfvTest, VerifierScopesAndHintsAreLoggedInOrder) {
  // Only the address of reg is used; the log keeps it as an object pointer.
  int reg = 0;
  {
    FITTER_SUBSTAGE_VERIFIER verifier("retime", "VESK Post Quench", 2);
    auto hints = RTM_FV_HINT_MANAGER::get_instance();
    ASSERT_TRUE(hints && hints->is_on());
    hints->make_pending_fwd_move("lut_a", true);
    hints->make_pending_demux_lut(reinterpret_cast<CDB_ATOM_NODE*>(&reg), nullptr, false);
  }
  // Read after the block has closed, so the verifier's "end" is already in the log.
  const auto& calls = host_test::ffv_calls();
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].call, "begin");
  EXPECT_EQ(calls[0].texts, (std::vector<std::string>{"retime", "VESK Post Quench"}));
  EXPECT_EQ(calls[0].numbers, std::vector<long>{2});
  EXPECT_EQ(calls[1].call, "make_pending_fwd_move");
  EXPECT_EQ(calls[1].texts, std::vector<std::string>{"lut_a"});
  // The true argument is logged as the number 1.
  EXPECT_EQ(calls[1].numbers, std::vector<long>{1});
  EXPECT_TRUE(calls[2].texts.empty());
  EXPECT_EQ(calls[2].objects, std::vector<const void*>{&reg});
  EXPECT_EQ(calls[3].call, "end");
}

TEST_F(FfvTest, HintManagersAreAbsentWhenSwitchedOff) {
  host_test::set_ffv_hints_on(false);
  EXPECT_EQ(RTM_FV_HINT_MANAGER::get_instance(), nullptr);
  EXPECT_EQ(SHIFT_REGISTER_FV_HINT_MANAGER::get_instance(), nullptr);
  host_test::reset_process();
  // The reset switches hints back on, and neither switching logs a call.
  EXPECT_NE(SHIFT_REGISTER_FV_HINT_MANAGER::get_instance(), nullptr);
  EXPECT_TRUE(host_test::ffv_calls().empty());
}

}  // namespace
