// Budgets on the routed slot design, where y0 and y1 are routed through one
// pin: y1 feeds a register, y0 feeds nothing, so only y1 is timed.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "h/vesk_atom_attr.h"
#include "host_test/host_test.h"
#include "vcm/vcm.h"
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

namespace {
TEST_F(RoutedBudgetTest, AfterRoutingTheIntraLocationDelayIsZeroAndSaysSo) {
  cfg_set_value("msg_debug_level.VESK", "2");
  host_test::MESSAGE_CAPTURE capture;
  EXPECT_EQ(api->get_connection_delay_ps(), 0);
  EXPECT_TRUE(capture.contains("No placer: intra-location connection delay taken as 0 ps"));
}
}  // namespace

namespace {
// x reaches y0, y1 (one pin) and y2 through the register on the LAB-line
// slot: each final sink has two segments, the first shared.
class ComputeBudgetTest : public RoutedBudgetTest {
 protected:
  void SetUp() override {
    RoutedBudgetTest::SetUp();
    s.onslot->set_bit(CDB_ATOM_BITS_VIMO_MARKED, true);
  }
  CDB_ATOM_ITERM* slot_d() const { return s.onslot->get_input_term_by_type(DB_DATA_IN); }
  std::vector<ORVIK::DELAY_BUDGET> current(CDB_ATOM_ITERM* sink) const {
    VCM_BUDGET_TABLE now;
    EXPECT_TRUE(amu->m_vcm->get_current_delays_for_connection(sink, now));
    return now[sink];
  }
  std::vector<CDB_ATOM_ITERM*> finals() const { return {in(s.y0, 0), in(s.y1, 0), in(s.y2, 0)}; }
};

TEST_F(ComputeBudgetTest, SegmentsThroughAnInRoutingRegisterAreAdjustedOnce) {
  std::vector<CDB_ATOM_ITERM*> calls;
  auto widen = [&](CDB_ATOM_ITERM* end, ORVIK::DELAY_BUDGET& budget) {
    calls.push_back(end);
    budget.upper += 7;
    return true;
  };
  VCM_BUDGET_TABLE table;
  table[in(s.other, 0)] = {{1, 2}};  // cleared first
  ASSERT_TRUE(api->compute_delay_budgets(slot_d(), 10, table, widen, true));
  EXPECT_EQ(table.size(), 3u);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), slot_d()), 1);
  EXPECT_EQ(calls.size(), 4u);
  for (CDB_ATOM_ITERM* sink : finals()) {
    const std::vector<ORVIK::DELAY_BUDGET> now = current(sink);
    ASSERT_EQ(now.size(), 2u);
    ASSERT_EQ(table[sink].size(), 2u);
    EXPECT_EQ(table[sink][0], (ORVIK::DELAY_BUDGET{now[0].lower, now[0].upper + 7}));
  }
  // y0 and y1 share a pin: one window, the larger bounds of the two.
  const auto a = current(in(s.y0, 0)).back(), b1 = current(in(s.y1, 0)).back();
  const ORVIK::DELAY_BUDGET pin{std::max(a.lower, b1.lower), std::max(a.upper, b1.upper) + 7};
  EXPECT_EQ(table[in(s.y0, 0)].back(), pin);
  EXPECT_EQ(table[in(s.y1, 0)].back(), pin);
  const auto y2 = current(in(s.y2, 0)).back();
  EXPECT_EQ(table[in(s.y2, 0)].back(), (ORVIK::DELAY_BUDGET{y2.lower, y2.upper + 7}));
  // A sink limit below the three final sinks refuses.
  EXPECT_FALSE(api->compute_delay_budgets(slot_d(), 2, table, widen, true));
}

TEST_F(ComputeBudgetTest, ACallbackThatNeverAdjustsLeavesTheCurrentDelays) {
  VCM_BUDGET_TABLE table;
  EXPECT_FALSE(api->compute_delay_budgets(
      slot_d(), 10, table, [](CDB_ATOM_ITERM*, ORVIK::DELAY_BUDGET&) { return false; }, true));
  for (CDB_ATOM_ITERM* sink : finals()) EXPECT_EQ(table[sink], current(sink));
}

TEST_F(ComputeBudgetTest, SinksOnOnePinAreMadeToAgreeWithAMessageEach) {
  cfg_set_value("msg_debug_level.VESK", "2");
  host_test::MESSAGE_CAPTURE capture;
  // Only y0's own segment moves, upwards: y1 takes y0's window.
  auto raise_y0 = [&](CDB_ATOM_ITERM* end, ORVIK::DELAY_BUDGET& budget) {
    if (end != in(s.y0, 0)) return false;
    budget = {budget.lower + 500, budget.upper + 900};
    return true;
  };
  VCM_BUDGET_TABLE table;
  ASSERT_TRUE(api->compute_delay_budgets(slot_d(), 10, table, raise_y0, true));
  EXPECT_EQ(table[in(s.y1, 0)].back(), table[in(s.y0, 0)].back());
  EXPECT_EQ(table[in(s.y2, 0)].back(), current(in(s.y2, 0)).back());
  int fixes = 0;
  for (const std::string& text : capture.texts())
    fixes += text.find("FIX inconsistent delay budget on TLP") != std::string::npos;
  EXPECT_EQ(fixes, 1);
}

TEST_F(ComputeBudgetTest, UnfitTerminalsRefuse) {
  auto any = [](CDB_ATOM_ITERM*, ORVIK::DELAY_BUDGET&) { return true; };
  CDB_ATOM_NODE* loose = design->netlist()->create_node(CDB_ATOM_LCELL_COMB, "loose");
  loose->create_output_term(DB_COMB_OUT);
  const struct {
    const char* name;
    std::function<CDB_ATOM_ITERM*()> make;
  } cases[] = {
      {"unrouted", [&] { return loose->create_input_term(DB_DATAA); }},
      {"unmodifiable",
       [&] {
         s.y2->set_modifiable(false);
         return in(s.y2, 0);
       }},
      {"don't touch",
       [&] {
         api->m_dont_touch->set(s.y0, VESK_TDB_API::DONT_TOUCH_MAX_SKEW);
         return in(s.y0, 0);
       }},
      {"unmodifiable slot register on the way", [&] {
         s.onslot->set_modifiable(false);
         return in(s.y1, 0);
       }},
  };
  for (const auto& c : cases) {
    VCM_BUDGET_TABLE table;
    EXPECT_FALSE(api->compute_delay_budgets(c.make(), 10, table, any, true)) << c.name;
  }
}
}  // namespace
