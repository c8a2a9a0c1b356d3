// Budgets on the routed slot design, where y0 and y1 are routed through one
// pin: y1 feeds a register, y0 feeds nothing, so only y1 is timed.
#include <gtest/gtest.h>

#include "vesk_routed_fixture.h"

namespace {
class RoutedBudgetTest : public VESK_ROUTED_TEST {
 protected:
  void extend() override { ry1 = reg(b, "ry1", s.y1, s.clk, 2, 2, 13); }
  ORVIK::DELAY_BUDGET standard(CDB_ATOM_ITERM* iterm, ORVIK::DELAY_BUDGET budget) {
    VESK_WNS_MAP map;
    api->get_wns_map(map);
    EXPECT_TRUE((VESK_TDB_API::VESK_CHANGE_DB_UPDATE{api, &map})(iterm, budget));
    return budget;
  }
  CDB_ATOM_NODE* ry1 = nullptr;
};

TEST_F(RoutedBudgetTest, TheStandardCallbackMeasuresThePinGroup) {
  const ORVIK::DELAY_BUDGET from{1000, 2000};
  const ORVIK::DELAY_BUDGET y1 = standard(in(s.y1, 0), from);
  EXPECT_NE(y1, (ORVIK::DELAY_BUDGET{875, 2125}));  // y1 is measured
  // y0 alone measures nothing that bounds it; with its pin it moves as y1 does.
  EXPECT_EQ(standard(in(s.y0, 0), from), y1);
}
}  // namespace
