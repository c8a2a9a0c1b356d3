// The accept rule of a try, on the three-LUT path: solutions that make the
// critical input faster (its pin), slower (its LUT moved away) or leave the
// timing as it is (another mask), judged with each generator rule.
#include <gtest/gtest.h>

#include "sta/sta.h"
#include "util/vesk_message.h"
#include "vesk_apply_doubles.h"

namespace {

enum EDIT { FASTER, SLOWER, SAME };

struct ACCEPT_CASE {
  const char* name;
  int period;        // 1000: the path fails; 3000: nothing fails, only margins move
  EDIT edit;
  bool tie;          // accepts_local_tie
  bool min_margin;   // accepts_min_margin_gain
  int mi;
  int area;
  bool target;       // the driver has a target input (r3's data input)
  bool accepted;
};

void PrintTo(const ACCEPT_CASE& c, std::ostream* out) { *out << c.name; }

class AcceptRule : public ::testing::TestWithParam<ACCEPT_CASE> {};

TEST_P(AcceptRule, JudgesTheTry) {
  const ACCEPT_CASE& c = GetParam();
  VESK_APPLY_FIXTURE f(c.period);
  const int far_lab = f.lab_mgr()->add_lab(5, 3);
  TEST_GENERATOR g;
  g.m_fixture = &f;
  g.m_tie = c.tie;
  g.m_min_margin = c.min_margin;
  g.m_mi = c.mi;
  g.always(
      [&] {
        switch (c.edit) {
          case FASTER: return rotate(f.in(f.l3, DB_DATAB), DB_DATAF);
          case SLOWER: f.amu->move_to_lab(f.l3, far_lab, 0, 0); return true;
          case SAME: return flip_mask(f.l3);
        }
        return false;
      },
      c.area);
  VESK_APPLY engine;
  const std::string before = f.digest();
  EXPECT_EQ(try_pass(engine, g, f.out(f.l3), c.target ? f.in(f.r3, DB_DATA_IN) : nullptr), c.accepted);
  g.check_previous();
  EXPECT_EQ(g.m_committed, c.accepted ? 1 : 0);
  EXPECT_EQ(engine.m_accept_cnt, c.accepted ? 1 : 0);
  EXPECT_EQ(f.digest() != before, c.accepted);
  EXPECT_TRUE(f.amu->ctree()->is_empty());
}

// The faster pin gains about 200 ps on the path; the slower place loses 400.
INSTANTIATE_TEST_SUITE_P(
    Cases, AcceptRule,
    ::testing::Values(
        ACCEPT_CASE{"GlobalCostFallsIsRejectedWhateverElse", 1000, SLOWER, true, true, 0, -5, true, false},
        ACCEPT_CASE{"LocalGainIsAccepted", 1000, FASTER, false, false, 0, 0, true, true},
        ACCEPT_CASE{"LocalTieWithoutTheRuleIsRejected", 1000, SAME, false, false, 0, 0, true, false},
        ACCEPT_CASE{"LocalTieWithTheRuleIsAccepted", 1000, SAME, true, false, 0, 0, true, true},
        ACCEPT_CASE{"NegativeAreaPassesTheLocalPart", 1000, SAME, false, false, 0, -1, true, true},
        ACCEPT_CASE{"NegativeAreaStillNeedsTheMinimumGain", 1000, SAME, false, false, 1, -1, true, false},
        ACCEPT_CASE{"MarginGainWithoutLocalCostPassesWithTheRule", 3000, FASTER, false, true, 0, 0, true, true},
        ACCEPT_CASE{"MarginGainWithoutLocalCostFailsWithoutTheRule", 3000, FASTER, false, false, 0, 0, true, false},
        ACCEPT_CASE{"GainAboveMiIsAccepted", 1000, FASTER, false, false, 150, 0, true, true},
        ACCEPT_CASE{"GainBelowMiIsRejected", 1000, FASTER, false, false, 1000, 0, true, false},
        ACCEPT_CASE{"WithoutATargetNodeMiIsSkipped", 1000, SAME, true, false, 1000, 0, false, true},
        ACCEPT_CASE{"WithoutATargetNodeATieNeedsTheRule", 1000, SAME, false, true, 0, 0, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// "-mi" is met by a gain of exactly mi.
TEST(AcceptRuleMi, AGainOfExactlyMiIsAccepted) {
  int gain = 0;
  {
    VESK_APPLY_FIXTURE f;
    const VESK_WNS_MAP map = f.wns();
    TDB_NODE* node = f.api->get_iterm_node(f.in(f.r3, DB_DATA_IN));
    const int before = sta_get_min_margin(map, node, true);
    rotate(f.in(f.l3, DB_DATAB), DB_DATAF);
    f.api->commit_changes();
    gain = sta_get_min_margin(map, node, true) - before;
  }
  ASSERT_GT(gain, 0);
  for (const int mi : {gain, gain + 1}) {
    VESK_APPLY_FIXTURE f;
    TEST_GENERATOR g;
    g.m_mi = mi;
    g.always([&] { return rotate(f.in(f.l3, DB_DATAB), DB_DATAF); });
    VESK_APPLY engine;
    EXPECT_EQ(try_pass(engine, g, f.out(f.l3), f.in(f.r3, DB_DATA_IN)), mi == gain) << mi;
  }
}

// A rejection by "-mi" says so with the gain measured; the same solution is
// not tried again until some try is accepted.
TEST(AcceptRuleMi, AShortfallIsNamedAndNotTriedAgainUntilSomethingChanges) {
  VESK_APPLY_FIXTURE f;
  cfg_set_value("msg_debug_level.VESK", "3");
  TEST_GENERATOR g;
  g.m_mi = 1000;
  g.always([&] { return rotate(f.in(f.l3, DB_DATAB), DB_DATAF); }, 0, 7);
  VESK_APPLY engine;
  host_test::MESSAGE_CAPTURE capture;
  EXPECT_FALSE(try_pass(engine, g, f.out(f.l3), f.in(f.r3, DB_DATA_IN)));
  const std::vector<std::string> lines = capture.texts();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().rfind("REJECT TEST", 0), 0u) << lines.back();
  EXPECT_NE(lines.back().find("  (-mi 1000: margin gain +"), std::string::npos) << lines.back();
  capture.clear();
  EXPECT_FALSE(try_pass(engine, g, f.out(f.l3), f.in(f.r3, DB_DATA_IN)));
  EXPECT_EQ(g.m_tried.size(), 1u);
  EXPECT_EQ(capture.texts(), std::vector<std::string>{vesk_format(
                                 "SKIP TEST  Atom: %u: its gain fell short of -mi 1000 when it was tried", f.l3->get_id())});
  // An accepted try changes the design: the solution is tried again.
  TEST_GENERATOR other;
  other.m_tie = true;
  other.always([&] { return flip_mask(f.l1); });
  EXPECT_TRUE(try_pass(engine, other, f.out(f.l1), f.in(f.l2, DB_DATAA)));
  EXPECT_FALSE(try_pass(engine, g, f.out(f.l3), f.in(f.r3, DB_DATA_IN)));
  EXPECT_EQ(g.m_tried.size(), 2u);
}

// The try lines: a counted "TRY" before the change and the verdict with the
// local and global WNS after it (r3 takes the dedicated path from l3, the
// LUT of its half-ALE).
TEST(AcceptRuleLines, TryAndVerdictAreReported) {
  VESK_APPLY_FIXTURE f;
  cfg_set_value("msg_debug_level.VESK", "2");
  TEST_GENERATOR g;
  g.always([&] { return rotate(f.in(f.l3, DB_DATAB), DB_DATAF); }, -2, 150);
  VESK_APPLY engine;
  host_test::MESSAGE_CAPTURE capture;
  const int count = vesk_try_cnt;
  ASSERT_TRUE(try_pass(engine, g, f.out(f.l3), f.in(f.r3, DB_DATA_IN)));
  EXPECT_EQ(vesk_try_cnt, count + 1);
  const int after = f.cost();
  std::vector<std::string> lines;
  for (const auto& m : capture.messages()) lines.push_back(m.text);
  const std::vector<std::string> expected = {
      "---", vesk_format("TRY TEST %d (margin +150  area -2) Atom: %u", count + 1, f.l3->get_id()),
      vesk_format("ACCEPT TEST  Local wns: %d (+%d)  Global wns: %d (+%d)  area: -2", after, after + 194, after,
                  after + 194)};
  EXPECT_EQ(lines, expected);
}

}  // namespace

namespace {

// The legality step: the source LAB (the driver's, unless it is the target)
// and every other touched LAB must be legal after the change, before the
// target goes to the bump legaliser. A LUT fixed in a register fragment makes
// a LAB illegal beyond the legaliser's repair. Nothing fails at 3000 ps, so
// the accept rule passes every change as a tie.
enum BREAK { NONE, SOURCE, OTHER };
enum LAB_ROLE { NO_LAB, SOURCE_LAB, OTHER_LAB };

struct LEGAL_CASE {
  const char* name;
  BREAK broken;     // SOURCE: l2 into a register fragment of l3's LAB; OTHER: of its own LAB
  LAB_ROLE target;
  LAB_ROLE touched;
  bool accepted;
};

void PrintTo(const LEGAL_CASE& c, std::ostream* out) { *out << c.name; }

class LegalizeSoln : public ::testing::TestWithParam<LEGAL_CASE> {};

TEST_P(LegalizeSoln, ChecksTheLabsOfTheChange) {
  const LEGAL_CASE& c = GetParam();
  VESK_APPLY_FIXTURE f(3000);
  const int source = f.lab_mgr()->lab_of_atom(f.l3);
  const int other = f.lab_mgr()->lab_of_atom(f.l2);
  ASSERT_NE(source, other);
  auto lab = [&](LAB_ROLE role) { return role == SOURCE_LAB ? source : role == OTHER_LAB ? other : -1; };
  TEST_GENERATOR g;
  g.m_fixture = &f;
  g.m_tie = true;
  g.m_make = [&](VESK_APPLY_DRIVER*, std::vector<VESK_APPLY_SOLN*>& out) {
    struct SOLN : TEST_SOLN {
      using TEST_SOLN::TEST_SOLN;
      std::vector<int> touched_labs() const override { return m_touched; }
      std::vector<int> m_touched;
    };
    auto* soln = new SOLN(&g, [&] {
      if (c.broken != NONE) f.amu->move_to_lab(f.l2, c.broken == SOURCE ? source : other, 5, 1);
      return true;
    });
    soln->m_target_lab = lab(c.target);
    if (c.touched != NO_LAB) soln->m_touched = {lab(c.touched)};
    out.push_back(soln);
  };
  VESK_APPLY engine;
  EXPECT_EQ(try_pass(engine, g, f.out(f.l3), f.in(f.r3, DB_DATA_IN)), c.accepted);
  g.check_previous();
  EXPECT_TRUE(f.amu->ctree()->is_empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LegalizeSoln,
    ::testing::Values(LEGAL_CASE{"AllLegal", NONE, NO_LAB, OTHER_LAB, true},
                      LEGAL_CASE{"IllegalSource", SOURCE, NO_LAB, NO_LAB, false},
                      LEGAL_CASE{"IllegalSourceWithALegalTarget", SOURCE, OTHER_LAB, NO_LAB, false},
                      LEGAL_CASE{"IllegalTouched", OTHER, NO_LAB, OTHER_LAB, false},
                      LEGAL_CASE{"IllegalButNotTouched", OTHER, NO_LAB, NO_LAB, true},
                      LEGAL_CASE{"IllegalTarget", OTHER, OTHER_LAB, OTHER_LAB, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
