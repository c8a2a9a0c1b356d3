// One try of the apply engine beyond its accept rule: the accept limit, the
// quiet roll, the WNS-gain window, tries that keep their change, nested tries,
// the check of an undo, the legality step, and the two nested entry points.
#include <gtest/gtest.h>

#include "apply/vesk_apply_filter.h"
#include "h/vesk_atom_attr.h"
#include "roll/vesk_roll_soln.h"
#include "sta/sta.h"
#include "util/vesk_message.h"
#include "vesk_apply_doubles.h"

namespace {

// The solutions of the generator for (l3's output, r3's data input).
bool try_l3(VESK_APPLY& engine, VESK_APPLY_FIXTURE& f, VESK_SOLN_GENERATOR& generator) {
  return try_pass(engine, generator, f.out(f.l3), f.in(f.r3, DB_DATA_IN));
}

class ApplyTry : public ::testing::Test {
 protected:
  ApplyTry() {
    cfg_set_value("msg_debug_level.VESK", "2");
    g.m_fixture = &f;
  }
  ~ApplyTry() override { g.check_previous(); }

  VESK_APPLY_FIXTURE f;
  TEST_GENERATOR g;
};

TEST_F(ApplyTry, AfterTheAcceptLimitTriesAreRefusedSilently) {
  cfg_set_value("vesk_apply_max_accept", "3");
  VESK_APPLY engine;
  g.m_tie = true;
  g.always([&] { return flip_mask(f.l3); });
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(try_l3(engine, f, g));
  host_test::MESSAGE_CAPTURE capture;
  const int count = vesk_try_cnt;
  EXPECT_FALSE(try_l3(engine, f, g));
  EXPECT_TRUE(capture.messages().empty());
  EXPECT_EQ(vesk_try_cnt, count);
  EXPECT_EQ(g.m_tried.size(), 3u);
}

TEST_F(ApplyTry, ARollIsTriedWithoutTryLines) {
  VESK_APPLY engine;
  VESK_ROLLER roller;
  const int cost = f.cost();
  host_test::MESSAGE_CAPTURE capture;
  const int count = vesk_try_cnt;
  EXPECT_TRUE(try_l3(engine, f, roller));
  EXPECT_EQ(vesk_try_cnt, count);
  EXPECT_TRUE(capture.messages().empty()) << capture.messages().front().text;
  EXPECT_GT(f.cost(), cost);
  EXPECT_EQ(PTI_DEM_MISC::get_saved_pin_rotation(f.in(f.l3, DB_DATAB)), DB_DATAF);
}

// With a window of two tries that gained nothing, the next list quits before
// its first try; the one after gets one try before the window is full again.
TEST_F(ApplyTry, TheGainWindowQuitsAListWhoseLatestTriesGainedTooLittle) {
  VESK_APPLY engine;
  engine.m_window_size = 2;
  engine.m_min_window_gain = 100;
  int tag = 0;
  g.m_make = [&](VESK_APPLY_DRIVER*, std::vector<VESK_APPLY_SOLN*>& out) {
    for (int i = 0; i < 2; ++i) {
      out.push_back(new TEST_SOLN(&g, [&] { return flip_mask(f.l3); }));
      static_cast<TEST_SOLN*>(out.back())->m_tag = ++tag;
    }
  };
  EXPECT_FALSE(try_l3(engine, f, g));
  EXPECT_EQ(g.m_tried, (std::vector<int>{1, 2}));
  host_test::MESSAGE_CAPTURE capture;
  EXPECT_FALSE(try_l3(engine, f, g));
  EXPECT_EQ(capture.texts(), std::vector<std::string>{vesk_format(
                                "QUIT apply loop, because of low WNS gain = +0 @ %d", vesk_try_cnt)});
  EXPECT_EQ(engine.m_window.size(), 1u);
  EXPECT_FALSE(try_l3(engine, f, g));
  EXPECT_EQ(g.m_tried, (std::vector<int>{1, 2, 5}));
}

// The window decides on its sum before the oldest gain leaves and reports the
// sum after: with gains [g, 0] a list goes on when g is the least gain asked
// for, and quits with "+0" when g is below it.
TEST(ApplyTryWindow, TheWindowDecidesBeforeAndReportsAfterTheRemoval) {
  for (const bool quits : {false, true}) {
    VESK_APPLY_FIXTURE f;
    cfg_set_value("msg_debug_level.VESK", "2");
    TEST_GENERATOR g;
    VESK_APPLY engine;
    engine.m_window_size = 2;
    g.always([&] { return rotate(f.in(f.l3, DB_DATAB), DB_DATAF); });
    EXPECT_TRUE(try_l3(engine, f, g));
    g.always([&] { return flip_mask(f.l3); });
    EXPECT_FALSE(try_l3(engine, f, g));
    ASSERT_EQ(engine.m_window.size(), 2u);
    const int gain = engine.m_window.front();
    ASSERT_GT(gain, 0);
    ASSERT_EQ(engine.m_window.back(), 0);
    engine.m_min_window_gain = quits ? gain + 1 : gain;
    host_test::MESSAGE_CAPTURE capture;
    EXPECT_FALSE(try_l3(engine, f, g));
    EXPECT_EQ(g.m_tried.size(), quits ? 2u : 3u) << quits;
    EXPECT_EQ(capture.contains(vesk_format("QUIT apply loop, because of low WNS gain = +0 @ %d", vesk_try_cnt)),
              quits);
  }
}

// A change that closes a combinational loop is rejected whatever its timing
// says (the analyser breaks the loop, which drops paths): here l1 takes l3's
// output in place of b, closing l1 -> l2 -> l3 -> l1.
TEST_F(ApplyTry, AChangeThatClosesALoopIsRejected) {
  VESK_APPLY engine;
  g.m_tie = true;
  g.always(
      [&] {
        f.amu->change_iterms_source({f.in(f.l1, DB_DATAB)}, f.out(f.l3));
        return true;
      },
      -1);
  ASSERT_TRUE(sta_get_loop_atoms().empty());
  host_test::MESSAGE_CAPTURE capture;
  EXPECT_FALSE(try_l3(engine, f, g));
  EXPECT_TRUE(capture.contains("TEST : Combinational loop closed through l1")) << ::testing::PrintToString(capture.texts());
  EXPECT_EQ(f.in(f.l1, DB_DATAB)->get_source(), f.out(f.bb));
  EXPECT_TRUE(sta_get_loop_atoms().empty());
}

TEST_F(ApplyTry, ATryThatKeepsItsChangeCountsNeitherWay) {
  cfg_set_value("vesk_apply_max_accept", "1");
  VESK_APPLY engine;
  engine.m_generator = &g;
  engine.refresh_wns_map();
  g.m_fixture = nullptr;
  TEST_SOLN kept(&g, [&] { return flip_mask(f.l3); });
  kept.m_oterm = f.out(f.l3);
  kept.m_iterm = f.in(f.r3, DB_DATA_IN);
  const uint64_t mask = vesk_get_lutmask(f.l3);
  EXPECT_FALSE(engine.try_soln(&kept, false, false, false));
  EXPECT_NE(vesk_get_lutmask(f.l3), mask);
  EXPECT_EQ(g.m_committed, 0);
  EXPECT_EQ(engine.m_accept_cnt, 0);
  EXPECT_TRUE(f.amu->ctree()->is_empty());
  // The limit of one is still open.
  g.m_tie = true;
  EXPECT_TRUE(engine.try_soln(&kept, true, false, false));
  EXPECT_EQ(engine.m_accept_cnt, 1);
}

// A solution whose implement runs an accepted nested try on an engine of its
// own and then fails: the nested change goes with the outer undo.
TEST_F(ApplyTry, ANestedTryIsUndoneWithItsOuterTry) {
  VESK_APPLY engine;
  TEST_GENERATOR inner;
  inner.always([&] { return rotate(f.in(f.l3, DB_DATAB), DB_DATAF); });
  bool nested_accepted = false;
  g.always([&] {
    VESK_APPLY nested;
    nested_accepted = nested.try_target(&inner, f.out(f.l3), f.in(f.r3, DB_DATA_IN), false);
    return false;
  });
  EXPECT_FALSE(try_l3(engine, f, g));
  EXPECT_TRUE(nested_accepted);
  EXPECT_EQ(inner.m_committed, 1);
  EXPECT_TRUE(f.amu->ctree()->is_empty());
}

TEST_F(ApplyTry, ATryThatLeavesAMarkerEndsTheCompile) {
  VESK_APPLY engine;
  VESK_CTREE_MARKER* leaked = nullptr;
  g.m_fixture = nullptr;
  g.always([&] {
    leaked = f.amu->ctree()->get_marker();
    return false;
  });
  host_test::THROWING_INTERNAL_ERRORS throwing;
  try {
    try_l3(engine, f, g);
    ADD_FAILURE() << "no internal error";
  } catch (const host_test::INTERNAL_ERROR& e) {
    EXPECT_EQ(e.expression, "VESK_AMU::Get()->ctree()->is_empty()");
  }
  engine.m_marked = nullptr;
  engine.m_generator = nullptr;
  f.amu->ctree()->free_marker(leaked);
}

// A change made past the change tree cannot be undone: the undo check names
// what differs, and at level 2 ends the compile. (Faster, so the target's
// margin against the saved map is still 0.)
TEST_F(ApplyTry, TheUndoCheckCatchesAnUnrecordedEdit) {
  g.m_fixture = nullptr;
  g.m_mi = 1000;  // more than the faster pin gives: rejected
  g.always([&] {
    PTI_DEM_MISC::save_pin_rotation(f.in(f.l3, DB_DATAB), DB_DATAF);  // not recorded
    return true;
  });
  const VESK_WNS_MAP before = f.wns();
  const TDC_INCR_WNS_DOMAIN domain = before.begin()->first;
  const int cost = before.begin()->second[0];
  {
    cfg_set_value("vesk_apply_cfi_check", "1");
    VESK_APPLY engine;
    host_test::MESSAGE_CAPTURE capture;
    EXPECT_FALSE(try_l3(engine, f, g));
    const int now = f.cost();
    const std::vector<std::string> lines = capture.texts();
    const std::vector<std::string> expected = {
        vesk_format("** Wns mismatch for domain %d-%d (%d != %d)", domain[0], domain[1], cost, now),
        vesk_format("** Local wns mismatch (%d != %d)", now, cost), "** Undo cost check failed"};
    EXPECT_EQ(std::vector<std::string>(lines.end() - 3, lines.end()), expected);
  }
  PTI_DEM_MISC::save_pin_rotation(f.in(f.l3, DB_DATAB), DB_INPUT_PORT_TYPE_NONE);
  cfg_set_value("vesk_apply_cfi_check", "2");
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        VESK_APPLY engine;
        try_l3(engine, f, g);
      },
      ::testing::ExitedWithCode(3), "Internal Error: ok\n");
}

// Legal but no longer passing the accept rule after the legaliser: said, and kept.
TEST_F(ApplyTry, TimingWorseAfterLegalizeIsStillAccepted) {
  struct TIE_ONCE : TEST_GENERATOR {
    bool accepts_local_tie() const override { return m_calls++ == 0; }
    mutable int m_calls = 0;
  } once;
  once.m_make = [&](VESK_APPLY_DRIVER*, std::vector<VESK_APPLY_SOLN*>& out) {
    auto* soln = new TEST_SOLN(&once, [&] { return flip_mask(f.l3); });
    soln->m_target_lab = f.lab_mgr()->lab_of_atom(f.l3);
    out.push_back(soln);
  };
  VESK_APPLY engine;
  host_test::MESSAGE_CAPTURE capture;
  EXPECT_TRUE(try_l3(engine, f, once));
  EXPECT_TRUE(capture.contains("** Timing worse after legalize"));
  EXPECT_EQ(once.m_committed, 1);
}

// A filter that refuses the candidate with one tag and records every verdict.
struct TEST_FILTER : VESK_APPLY_FILTER {
  explicit TEST_FILTER(int refused) : m_refused(refused) {}
  bool keep(const VESK_APPLY_SOLN* soln) override { return static_cast<const TEST_SOLN*>(soln)->m_tag != m_refused; }
  void record(const VESK_APPLY_SOLN* soln, bool accepted) override {
    m_verdicts.emplace_back(static_cast<const TEST_SOLN*>(soln)->m_tag, accepted);
  }
  int m_refused;
  std::vector<std::pair<int, bool>> m_verdicts;
};

// The refused candidate is not implemented and counts as rejected, with its
// try lines; the next one is tried and accepted.
TEST_F(ApplyTry, ACandidateTheFilterRefusesIsRejectedWithoutImplementing) {
  VESK_APPLY engine;
  auto* filter = new TEST_FILTER(1);
  engine.m_model.reset(filter);
  g.m_make = [&](VESK_APPLY_DRIVER*, std::vector<VESK_APPLY_SOLN*>& out) {
    for (int tag : {1, 2}) {
      auto* soln = new TEST_SOLN(&g, [&] { return rotate(f.in(f.l3, DB_DATAB), DB_DATAF); });
      soln->m_tag = tag;
      out.push_back(soln);
    }
  };
  const int count = vesk_try_cnt;
  host_test::MESSAGE_CAPTURE capture;
  EXPECT_TRUE(try_l3(engine, f, g));
  EXPECT_EQ(g.m_tried, std::vector<int>{2});
  EXPECT_EQ(engine.m_accept_cnt, 1);
  EXPECT_EQ(vesk_try_cnt, count + 2);
  EXPECT_EQ(filter->m_verdicts, (std::vector<std::pair<int, bool>>{{1, false}, {2, true}}));
  std::vector<std::string> verdicts;
  for (const std::string& text : capture.texts())
    if (text.rfind("ACCEPT", 0) == 0 || text.rfind("REJECT", 0) == 0) verdicts.push_back(text.substr(0, 11));
  EXPECT_EQ(verdicts, (std::vector<std::string>{"REJECT TEST", "ACCEPT TEST"}));
  EXPECT_TRUE(f.amu->ctree()->is_empty());
}

// try_target tries one pair's solutions in pooled order: margin gain down,
// then area up; it stops at the first accepted one.
TEST_F(ApplyTry, TryTargetTriesThePoolBestFirst) {
  VESK_APPLY engine;
  struct SPEC {
    int margin, area, tag;
    bool faster;
  };
  g.m_make = [&](VESK_APPLY_DRIVER*, std::vector<VESK_APPLY_SOLN*>& out) {
    for (const SPEC& s : {SPEC{10, 0, 1, true}, SPEC{30, 1, 2, false}, SPEC{30, 0, 3, false}, SPEC{5, 0, 4, true}}) {
      auto* soln = new TEST_SOLN(&g, [&f = f, faster = s.faster] {
        return faster ? rotate(f.in(f.l3, DB_DATAB), DB_DATAF) : flip_mask(f.l3);
      });
      soln->m_margin = s.margin;
      soln->m_area = s.area;
      soln->m_tag = s.tag;
      out.push_back(soln);
    }
  };
  EXPECT_TRUE(engine.try_target(&g, f.out(f.l3), f.in(f.r3, DB_DATA_IN), false));
  EXPECT_EQ(g.m_tried, (std::vector<int>{3, 2, 1}));
  EXPECT_TRUE(engine.m_solns.empty());
  EXPECT_EQ(engine.m_generator, nullptr);
}

// try_oterm works on the output's most critical load: a drives l1 (deep in
// the path) and l3 (at its end).
TEST_F(ApplyTry, TryOtermTakesTheMostCriticalLoad) {
  VESK_APPLY engine;
  CDB_ATOM_ITERM* sink = nullptr;
  g.m_make = [&](VESK_APPLY_DRIVER* driver, std::vector<VESK_APPLY_SOLN*>&) { sink = driver->m_sink_iterm; };
  EXPECT_FALSE(engine.try_oterm(&g, f.out(f.a), false));
  EXPECT_EQ(sink, f.in(f.l1, DB_DATAA));
  EXPECT_EQ(engine.m_marked, nullptr);
}

}  // namespace
