// The location evaluator on small placed designs whose estimates are exact.
// Every expected margin is worked out from the family-50 delays: tco 120,
// setup 65, LUT input A 260, interconnect 75 + 55 per hop (+ 30 into a LUT's
// input A), 85 inside one LAB; one clock of 2000 ps. Margins are slack minus
// the domain's WNS.
#include <gtest/gtest.h>

#include "cfg/cfg.h"
#include "dup/vesk_loc_eval.h"
#include "h/vesk_amu.h"
#include "h/vesk_design.h"
#include "host_test/host_test.h"
#include "place/lab_manager.h"
#include "timing/vesk_tdb_api.h"
#include "util/vesk_message.h"
#include "vesk_legal_fixture.h"

namespace {

struct EvalTest : ::testing::Test {
  EvalTest() : f(DEV_FAMILY_SOLBRIGHT, 30) {}
  // A register in slot 1 of the LAB at (x, y), fed by `d` or by a pad.
  CDB_ATOM_NODE* reg_at(const std::string& name, CDB_ATOM_NODE* d, int x, int y) {
    CDB_ATOM_NODE* r = f.b.reg(name, d ? d : f.b.input(name + "_d"), f.clk);
    f.b.place(r, x, y, 1);
    return r;
  }
  // Post Cluster; LABs at (4, 1) and (5, 1) as well.
  void start() {
    f.start(VESK_POST_CLUSTER);
    f.lab_at(4, 1);
    f.lab_at(5, 1);
    f.api->get_wns_map(map);
  }
  static CDB_ATOM_ITERM* b_sink(const CDB_ATOM_NODE* driver) { return driver->get_single_oterm()->get_first_fanout(); }
  static std::string dump(const VESK_LOC_EVAL& eval) {
    std::string out;
    for (const VESK_LOC_EVAL_CANDIDATE& c : eval.m_best)
      out += vesk_format("%s (%d,%d) %d #%d\n", c.is_dup ? "dup" : "move", c.x, c.y, c.margin, c.order);
    return out;
  }
  // The evaluator's check lines after the change, with OK or not.
  std::vector<std::string> check(VESK_LOC_EVAL& eval, CDB_ATOM_NODE* implemented) {
    f.api->commit_changes();
    cfg_set_value("msg_debug_level.VESK", "2");
    host_test::MESSAGE_CAPTURE capture;
    eval.check_delta(implemented);
    std::vector<std::string> lines;
    for (const auto& m : capture.messages()) lines.push_back(m.text.substr(0, m.text.find(" delta")));
    return lines;
  }

  VESK_LEGAL_FIXTURE f;
  VESK_WNS_MAP map;
};

// a (1,1) -> r (2,1) -> b1 (6,1), b2 (5,2): r's input margin 165 (delay 130),
// both sinks critical (delay 295). At (4,1): 165 + 130 - 240 = 55 in,
// 295 - 185 = 110 to each sink.
struct RegisterMove : EvalTest {
  RegisterMove() {
    a = reg_at("a", nullptr, 1, 1);
    r = reg_at("r", a, 2, 1);
    b1 = reg_at("b1", r, 6, 1);
    b2 = reg_at("b2", r, 5, 2);
    start();
  }
  CDB_ATOM_NODE *a, *r, *b1, *b2;
};

TEST_F(RegisterMove, OnlyTheLabThatBeatsTheWorstMarginIsRecordedAndTheMoveTimesAsPredicted) {
  VESK_LOC_EVAL eval(r->get_single_oterm(), &map, false, false);
  ASSERT_EQ(eval.m_fanin.size(), 1u);
  EXPECT_EQ(eval.m_fanin[0].margin, 165);
  EXPECT_EQ(eval.m_fanin[0].delay, 130);
  EXPECT_EQ(eval.m_worst_margin, 0);
  eval.evaluate_locations(nullptr, nullptr, 2, nullptr);
  // (5,1) gives exactly the worst margin (165 + 130 - 295 = 0): not recorded.
  EXPECT_EQ(dump(eval), "move (4,1) 55 #0\n");
  int move = 0, dup = 0;
  EXPECT_FALSE(eval.predict(5, 1, f.lab_at(5, 1), -1, move, dup));

  f.amu->move_to_lab(r, f.lab_at(4, 1), -1, -1);
  EXPECT_EQ(check(eval, r), (std::vector<std::string>{"CHECK OK", "CHECK OK", "CHECK OK"}));
  EXPECT_EQ(f.api->get_iterm_margin(r->get_input_term_by_type(DB_DATA_IN), map), 55);
}

TEST_F(RegisterMove, KindsByModeSinksAndMoveOnly) {
  struct CASE {
    const char* name;
    bool move_only;
    int mode;
    std::vector<CDB_ATOM_NODE*>* sinks;
    const char* expected;
  };
  std::vector<CDB_ATOM_NODE*> b1_only = {b1}, both = {b1, b2}, none;
  // A duplicate for b1 alone reaches 55 at (4,1), no more than the move: recorded only when asked alone.
  const CASE cases[] = {
      {"both kinds, b1 copied", false, 0, &b1_only, "move (4,1) 55 #0\n"},
      {"both kinds, no sinks", false, 0, nullptr, "move (4,1) 55 #0\n"},
      {"duplicates, b1 copied", false, 1, &b1_only, "dup (4,1) 55 #0\n"},
      {"duplicates, no sinks", false, 1, nullptr, ""},
      {"duplicates, empty sinks", false, 1, &none, ""},
      {"duplicates, every sink", false, 1, &both, ""},
      {"moves", false, 2, &b1_only, "move (4,1) 55 #0\n"},
      {"move-only evaluator, duplicates", true, 1, &b1_only, ""},
      {"move-only evaluator, both kinds", true, 0, &b1_only, "move (4,1) 55 #0\n"},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<CDB_ATOM_ITERM*> sinks;
    if (c.sinks)
      for (CDB_ATOM_NODE* sink : *c.sinks) sinks.push_back(sink->get_input_term_by_type(DB_DATA_IN));
    VESK_LOC_EVAL eval(r->get_single_oterm(), &map, c.move_only, false);
    eval.evaluate_locations(nullptr, c.sinks ? &sinks : nullptr, c.mode, nullptr);
    EXPECT_EQ(dump(eval), c.expected);
  }
}

TEST_F(RegisterMove, AnAtomThatMayNotBeModifiedGetsNoCandidate) {
  f.lab_mgr->set_locks_enabled(true);
  f.lab_mgr->set_atom_locked(r, true);
  VESK_LOC_EVAL eval(r->get_single_oterm(), &map, false, false);
  eval.evaluate_locations(nullptr, nullptr, 2, nullptr);
  EXPECT_EQ(dump(eval), "");
}

// As above with b2 at (1,3): margin 55, delay 240. At (4,1) b2 loses
// 350 - 240, so the move falls to -55 while a copy for b1 keeps 55.
TEST_F(EvalTest, ADuplicateIsRecordedWhereItBeatsTheMoveAndTimesAsPredicted) {
  CDB_ATOM_NODE* a = reg_at("a", nullptr, 1, 1);
  CDB_ATOM_NODE* r = reg_at("r", a, 2, 1);
  CDB_ATOM_NODE* b1 = reg_at("b1", r, 6, 1);
  reg_at("b2", r, 1, 3);
  start();
  std::vector<CDB_ATOM_ITERM*> sinks = {b1->get_input_term_by_type(DB_DATA_IN)};
  VESK_LOC_EVAL eval(r->get_single_oterm(), &map, false, false);
  eval.evaluate_locations(nullptr, &sinks, 0, nullptr);
  EXPECT_EQ(dump(eval), "dup (4,1) 55 #0\n");

  CDB_ATOM_NODE* copy = f.amu->dup_oterm(r->get_single_oterm(), sinks)->get_my_node();
  f.lab_mgr->add_atom_to_lab(copy, f.lab_at(4, 1), -1, -1);
  EXPECT_EQ(check(eval, copy), (std::vector<std::string>{"CHECK OK", "CHECK OK"}));
}

// a (1,1) -> LUT u (2,3) -> b (6,1): one path, every margin 0; the input
// costs 270 and the output 405. A move saves 675 - est(a->L) - est(L->b).
struct LutMove : EvalTest {
  LutMove() {
    a = reg_at("a", nullptr, 1, 1);
    u = f.b.lut("u", {a}, 0x2);
    f.b.place(u, 2, 3, 0);
    b = reg_at("b", u, 6, 1);
  }
  CDB_ATOM_NODE *a, *u, *b;
};

TEST_F(LutMove, EqualCandidatesAreAllRecordedInScoringOrder) {
  start();
  VESK_LOC_EVAL eval(u->get_single_oterm(), &map, false, false);
  eval.evaluate_locations(nullptr, nullptr, 2, nullptr);
  // Nearest LABs first; in a's and b's LABs one connection stays inside the LAB (85).
  EXPECT_EQ(dump(eval), "move (1,1) 210 #0\nmove (4,1) 220 #1\nmove (5,1) 220 #2\nmove (6,1) 210 #3\n");
  f.amu->move_to_lab(u, f.lab_at(4, 1), -1, -1);
  EXPECT_EQ(check(eval, u), std::vector<std::string>{"CHECK OK"});
}

TEST_F(LutMove, ExcludedLabsAreNeverScored) {
  start();
  VESK_LOC_EVAL all(u->get_single_oterm(), &map, false, false);
  VESK_LOC_EVAL some(all);
  all.evaluate_locations(nullptr, nullptr, 2, nullptr);
  const std::set<int> excluded = {f.lab_at(4, 1), f.lab_mgr->lab_of_atom(a)};
  some.evaluate_locations(nullptr, nullptr, 2, &excluded);
  EXPECT_EQ(dump(some), "move (5,1) 220 #0\nmove (6,1) 210 #1\n");
  EXPECT_EQ(all.m_estimate_count - some.m_estimate_count, 2 * 2);  // two locations, two estimates each
}

// A second sink c (2,4) with margin 275: moving u away costs c; a copy for
// b alone keeps only b's gain.
TEST_F(LutMove, DuplicatesOfALutByTheOutputTermsOfTheCopiedSinks) {
  reg_at("c", u, 2, 4);
  start();
  std::vector<CDB_ATOM_ITERM*> sinks = {b->get_input_term_by_type(DB_DATA_IN)};
  VESK_LOC_EVAL eval(u->get_single_oterm(), &map, false, false);
  eval.evaluate_locations(nullptr, &sinks, 0, nullptr);
  EXPECT_EQ(dump(eval),
            "move (1,1) 210 #0\nmove (4,1) 55 #1\ndup (4,1) 220 #2\ndup (5,1) 220 #3\ndup (6,1) 210 #4\n");
}

// A LUT fed only by a register without a location, with two sinks: its
// model has no input side (fan-in first), so no location gets a prediction.
TEST_F(EvalTest, ALutWithoutAnInputSideGetsNoCandidate) {
  CDB_ATOM_NODE* nowhere = f.b.reg("nowhere", f.b.input("d"), f.clk);
  CDB_ATOM_NODE* u = f.b.lut("u", {nowhere}, 0x2);
  f.b.place(u, 2, 3, 0);
  reg_at("b", u, 6, 1);
  reg_at("c", u, 2, 4);
  start();
  VESK_LOC_EVAL eval(u->get_single_oterm(), &map, false, false);
  EXPECT_TRUE(eval.m_fanin.empty());
  EXPECT_EQ(eval.m_fanout.size(), 2u);
  eval.evaluate_locations(nullptr, nullptr, 2, nullptr);
  EXPECT_EQ(dump(eval), "");
}

// An atom without any location has no present delays to estimate from: no
// model and no candidate, where the estimate would stop on missing ends.
TEST_F(EvalTest, AnAtomWithoutALocationHasNoModel) {
  CDB_ATOM_NODE* a = reg_at("a", nullptr, 1, 1);
  CDB_ATOM_NODE* lost = f.b.reg("lost", a, f.clk);
  reg_at("b", lost, 6, 1);
  start();
  VESK_LOC_EVAL eval(lost->get_single_oterm(), &map, false, false);
  EXPECT_TRUE(eval.m_fanin.empty());
  EXPECT_TRUE(eval.m_fanout.empty());
  eval.evaluate_locations(b_sink(lost), nullptr, 2, nullptr);
  EXPECT_EQ(dump(eval), "");
}

}  // namespace
