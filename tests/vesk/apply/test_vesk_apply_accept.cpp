// The accept rule of a try, on the three-LUT path: solutions that make the
// critical input faster (its pin), slower (its LUT moved away) or leave the
// timing as it is (another mask), judged with each generator rule.
#include <gtest/gtest.h>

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
