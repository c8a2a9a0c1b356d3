// Budget callbacks against the hand-timed fixture. ra3's data input has setup
// slack 750 and hold slack 80 + ic_min - 30, so a WNS map and one edge delay
// set any margin and hold slack a case needs.
#include <gtest/gtest.h>

#include <climits>

#include "cdb/cdb_atom_netlist.h"
#include "design/host_design.h"
#include "timing/vesk_tdb_api.h"
#include "timing/vesk_tdb_budget.h"
#include "host_test/host_test.h"
#include "vesk_timing_fixture.h"

namespace {
class BUDGET_TEST : public ::testing::Test {
 protected:
  VESK_TIMING_FIXTURE f;
  VESK_TDB_API* api = f.make_api();
  CDB_ATOM_ITERM* d = f.ra3->get_input_term_by_type(DB_DATA_IN);

  // Sets ra3's data-input hold slack (the net edge's minimum delay moves it).
  void set_hold(int hold) { VESK_TIMING_FIXTURE::set_delay(*f.d_node(f.ra3)->fanin_edges().begin(), 100, hold - 50); }
  // A map in which ra3's data input has this setup margin.
  static VESK_WNS_MAP map_for_margin(int margin) { return {{{0, 0, 0, 0}, {0, 750 - margin, 0}}}; }
};

TEST_F(BUDGET_TEST, StandardCallbackMovesByMarginAndHold) {
  struct CASE {
    int margin, hold;
    ORVIK::DELAY_BUDGET expected;  // from {1000, 2000}
  };
  const CASE cases[] = {
      {49, 0, {999, 1999}},   {50, 0, {1000, 2000}},  {100, 0, {1000, 2000}},
      {101, 0, {1000, 2001}}, {70, 150, {1000, 2000}}, {70, 151, {999, 2000}},
      {30, 200, {930, 1980}},
  };
  for (const CASE& c : cases) {
    set_hold(c.hold);
    const VESK_WNS_MAP map = map_for_margin(c.margin);
    ORVIK::DELAY_BUDGET budget{1000, 2000};
    EXPECT_TRUE((VESK_TDB_API::VESK_CHANGE_DB_UPDATE{api, &map})(d, budget));
    EXPECT_EQ(budget, c.expected) << "margin " << c.margin << " hold " << c.hold;
  }
}

TEST_F(BUDGET_TEST, StandardCallbackWidensWhenNothingIsMeasured) {
  // A new LUT input has no timing node: neither margin nor hold is measured,
  // so the budget widens by 125 on both sides, saturating at the int range.
  CDB_ATOM_ITERM* in = f.new_lut()->get_input_term_by_type(DB_DATAA);
  const VESK_WNS_MAP map = map_for_margin(0);
  const struct {
    ORVIK::DELAY_BUDGET from, to;
  } cases[] = {{{1000, 2000}, {875, 2125}},
               {{0x7fffffff, 0x7fffffff}, {0x7fffffff - 125, INT_MAX}},
               {{INT_MIN + 10, 200}, {INT_MIN, 325}}};
  for (const auto& c : cases) {
    ORVIK::DELAY_BUDGET budget = c.from;
    EXPECT_TRUE((VESK_TDB_API::VESK_CHANGE_DB_UPDATE{api, &map})(in, budget));
    EXPECT_EQ(budget, c.to) << c.from.lower << " " << c.from.upper;
  }
}

TEST_F(BUDGET_TEST, StandardCallbackRefusesUncommittedAtoms) {
  api->record_new_atom(f.new_lut());
  const VESK_WNS_MAP map = map_for_margin(0);
  ORVIK::DELAY_BUDGET budget{0, 0};
  host_test::THROWING_INTERNAL_ERRORS throwing;
  EXPECT_THROW((VESK_TDB_API::VESK_CHANGE_DB_UPDATE{api, &map})(d, budget), host_test::INTERNAL_ERROR);
}

TEST_F(BUDGET_TEST, RerouteBudgetByCriticality) {
  // ra3's data input: worst slack 750, so s = 750 - threshold.
  struct CASE {
    int threshold, hold, credit;
    ORVIK::DELAY_BUDGET expected;  // from {200, 1000}
    int credit_after;
    bool adjusted;
  };
  const CASE cases[] = {
      // setup-critical (s = -50), first call: hi + s - 75, lo = min(lo - h, hi' - 125).
      {800, 100, 0, {100, 875}, 50, true},
      // hold-critical (h = -20), s = 650 > 150: d = 50 + 20.
      {100, -20, 0, {270, 1120}, 0, true},
      // neither: s = 450 > 300 widens; h = 100 is not above lo + 50 = 250.
      {300, 100, 0, {200, 1075}, 0, true},
      // neither, h = 260 > lo + 50: lo drops to 0.
      {300, 260, 0, {0, 1075}, 0, true},
      // neither with credit 40 and s = 450: both move by min(40, 400).
      {300, 100, 40, {240, 1040}, 0, true},
      // hold-critical with credit 100, s = 650: d = 70 < 100 and 145 < 650, so d = min(575, 100).
      {100, -20, 100, {300, 1150}, 0, true},
      // both critical: left alone.
      {800, -20, 0, {200, 1000}, 0, false},
  };
  for (const CASE& c : cases) {
    set_hold(c.hold);
    ORVIK::DELAY_BUDGET budget{200, 1000};
    int credit = c.credit;
    EXPECT_EQ(vesk_adjust_reroute_budget(c.threshold, d, credit, budget, api), c.adjusted);
    EXPECT_EQ(budget, c.expected) << "threshold " << c.threshold << " hold " << c.hold;
    EXPECT_EQ(credit, c.credit_after);
  }
}

TEST_F(BUDGET_TEST, RerouteBudgetSaturatesAtTheExtremes) {
  CDB_ATOM_ITERM* in = f.new_lut()->get_input_term_by_type(DB_DATAA);
  // No timing node: slack 0x7fffffff minus a negative threshold leaves int,
  // and so does lo + 50 at the top bound; hold 0x7fffffff is then above 300.
  ORVIK::DELAY_BUDGET budget{INT_MAX, INT_MAX};
  int credit = 0;
  EXPECT_TRUE(vesk_adjust_reroute_budget(-1000, in, credit, budget, api));
  EXPECT_EQ(budget, (ORVIK::DELAY_BUDGET{INT_MAX - 100, INT_MAX}));
  budget = {INT_MAX - 5, INT_MAX - 5};
  credit = INT_MAX;
  EXPECT_TRUE(vesk_adjust_reroute_budget(-1000, in, credit, budget, api));
  EXPECT_EQ(budget, (ORVIK::DELAY_BUDGET{INT_MAX, INT_MAX}));
  EXPECT_EQ(credit, 0);
}
}  // namespace

TEST(PinWindow, OverlapsOfThirtyPsAreSharedAndNarrowerOnesTakeTheRepresentatives) {
  const struct {
    std::vector<ORVIK::DELAY_BUDGET> rep, member, rep_after, member_after;
  } cases[] = {
      {{{100, 300}}, {{200, 230}}, {{200, 230}}, {{200, 230}}},  // 30 ps: shared
      {{{100, 300}}, {{200, 229}}, {{100, 300}}, {{100, 300}}},  // 29 ps: the representative's
      {{{100, 300}}, {{400, 500}}, {{100, 300}}, {{100, 300}}},  // disjoint
      {{{0, 50}, {100, 300}}, {{0, 500}}, {{0, 50}, {100, 300}}, {{0, 500}}},  // by index, the shorter decides
      {{{INT_MIN, INT_MAX}}, {{INT_MAX - 10, INT_MAX}}, {{INT_MIN, INT_MAX}}, {{INT_MIN, INT_MAX}}},
  };
  for (const auto& c : cases) {
    auto rep = c.rep, member = c.member;
    vesk_share_pin_window(rep, member);
    EXPECT_EQ(rep, c.rep_after);
    EXPECT_EQ(member, c.member_after);
  }
}
