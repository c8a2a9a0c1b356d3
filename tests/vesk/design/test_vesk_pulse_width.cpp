// Pulse widths reset by the LAB capacity rule and by the local-clock rule.
#include <vector>

#include "design/vesk_pulse_width.h"
#include "host_test/host_test.h"
#include "util/vesk_message.h"
#include "vesk_lab_rules_fixture.h"

namespace {

struct REG {
  int clock;  // -1: undriven
  int width;
  int expected;
  bool reset = false;  // set for a register reset without a change of width
};

TEST(PulseWidth, CapacityRuleKeepsOnePairOfWidth3AndTwoOfWidth2) {
  const std::vector<std::vector<REG>> cases = {
      {{0, 3, 3}, {1, 3, 0}, {2, 3, 0}},             // later width-3 pairs go
      {{0, 2, 2}, {1, 2, 2}, {2, 2, 0}},             // the third width-2 pair goes
      {{0, 3, 3}, {1, 2, 2}, {2, 2, 2}},             // each width counts on its own
      {{0, 2, 2}, {1, 3, 3}, {2, 2, 2}, {3, 3, 0}},  // and the reverse
      {{0, 2, 0}, {0, 0, 0, true}},                  // one pair, two widths: all of it
      {{0, 3, 3}, {0, 3, 3}, {1, 0, 0}},             // agreeing pair, default pair
      {{0, 3, 3}, {-1, 3, 3}},                       // an undriven clock takes no part
  };
  const int slots[] = {1, 2, 4, 5, 7, 8};
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "case " << i);
    VESK_LAB_RULES_FIXTURE f;
    std::vector<CDB_ATOM_NODE*> regs;
    for (size_t r = 0; r < cases[i].size(); ++r) {
      regs.push_back(f.reg(slots[r], cases[i][r].clock, cases[i][r].width));
      cga_current_interface()->set_bool_data(regs.back(), CGA_BOOL_DATA_PULSE_ENABLE, true);
    }
    f.start();
    f.vesk()->reset_pulse_widths(false);
    for (size_t r = 0; r < regs.size(); ++r) {
      EXPECT_EQ(vesk_read_ff_pulse_width(regs[r]), cases[i][r].expected) << "register " << r;
      // A reset register has the pulse enable cleared, even one already at 0.
      const bool reset = cases[i][r].expected != cases[i][r].width || cases[i][r].reset;
      EXPECT_EQ(f.pulse_enable(regs[r]), !reset) << "register " << r;
    }
  }
}

TEST(PulseWidth, LocalClockRuleSparesGlobalClocksAndDefaultWidths) {
  VESK_LAB_RULES_FIXTURE f;
  CDB_ATOM_NODE* on_global = f.reg(1, 0, 2);
  on_global->get_input_term_by_type(DB_CLOCK)->set_global(1);
  CDB_ATOM_NODE* on_local = f.reg(2, 1, 2);
  on_local->get_input_term_by_type(DB_CLOCK)->set_global(CDB_ATOM_ITERM_GLOBAL_LOCAL);
  CDB_ATOM_NODE* at_default = f.reg(4, 2, 0);
  cga_current_interface()->set_bool_data(at_default, CGA_BOOL_DATA_PULSE_ENABLE, true);
  CDB_ATOM_NODE* undriven = f.reg(5, -1, 3);
  f.start();
  cfg_set_value("msg_debug_level.VESK", "2");
  host_test::MESSAGE_CAPTURE capture;
  f.vesk()->reset_pulse_widths(true);
  EXPECT_EQ(vesk_read_ff_pulse_width(on_global), 2);
  EXPECT_EQ(vesk_read_ff_pulse_width(on_local), 0);
  EXPECT_FALSE(f.pulse_enable(on_local));
  EXPECT_TRUE(f.pulse_enable(at_default));
  EXPECT_EQ(vesk_read_ff_pulse_width(undriven), 3);
  EXPECT_TRUE(capture.contains("Reset pulse widths for lab 0"));
}

TEST(PulseWidth, UnmodifiableLabAndNothingToResetStayQuiet) {
  VESK_LAB_RULES_FIXTURE f;
  CDB_ATOM_NODE* r1 = f.reg(1, 0, 3);
  CDB_ATOM_NODE* r2 = f.reg(2, 1, 3);
  f.start();
  cfg_set_value("msg_debug_level.VESK", "2");
  host_test::MESSAGE_CAPTURE capture;
  f.lab_mgr->set_lab_modifiable(0, false);
  f.vesk()->reset_pulse_widths(false);
  EXPECT_EQ(vesk_read_ff_pulse_width(r2), 3);
  f.lab_mgr->set_lab_modifiable(0, true);
  f.lab_mgr->remove_atom_from_lab(r2);
  f.vesk()->reset_pulse_widths(false);
  EXPECT_EQ(vesk_read_ff_pulse_width(r1), 3);
  EXPECT_TRUE(capture.messages().empty());
}

}  // namespace
