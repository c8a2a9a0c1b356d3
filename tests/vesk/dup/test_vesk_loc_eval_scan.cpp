// The evaluator's high-fanout cut, its joint moves with a partner, the
// position scan for an atom in no LAB and the location test.
#include <gtest/gtest.h>

#include "cfg/cfg.h"
#include "dup/vesk_loc_eval.h"
#include "dup/vesk_loc_scan.h"
#include "h/vesk_design.h"
#include "place/lab_manager.h"
#include "timing/vesk_tdb_api.h"
#include "util/vesk_message.h"
#include "vesk_legal_fixture.h"

namespace {

// A register at (1,1) drives 20 registers in its own LAB (margin 485: 570 -
// 85 closer than the others) and 20 at (6,5), the critical ones (margin 0).
struct HighFanout : ::testing::Test {
  HighFanout() : f(DEV_FAMILY_SOLBRIGHT, 30) {
    driver = f.b.reg("driver", f.b.input("d"), f.clk);
    f.b.place(driver, 1, 1, 1);
    for (int i = 0; i < 20; ++i) {
      const int slot = i / 2 * 3 + 1 + i % 2;
      f.b.place(f.b.reg(vesk_format("far%d", i), driver, f.clk), 6, 5, slot);
      if (slot != 1) f.b.place(f.b.reg(vesk_format("near%d", i), driver, f.clk), 1, 1, slot);
    }
    f.b.place(f.b.reg("near_last", driver, f.clk), 1, 1, 31);
  }
  void start() {
    f.start(VESK_POST_CLUSTER);
    f.api->get_wns_map(map);
  }
  // Estimates made for one location when every connection may be walked.
  int estimates_per_location(VESK_LOC_EVAL& eval) {
    eval.m_worst_margin = -1000000;
    const int before = eval.m_estimate_count;
    int move = 0, dup = 0;
    eval.predict(4, 3, -1, -1, move, dup);
    return eval.m_estimate_count - before;
  }

  VESK_LEGAL_FIXTURE f;
  CDB_ATOM_NODE* driver;
  VESK_WNS_MAP map;
};

TEST_F(HighFanout, OnlySinksWithinTheCutoffOfTheWorstMarginAreEstimated) {
  start();
  VESK_LOC_EVAL eval(driver->get_single_oterm(), &map, true, false);
  ASSERT_EQ(eval.m_fanout.size(), 40u);
  EXPECT_EQ(eval.m_fanout.back().margin, 485);
  EXPECT_TRUE(eval.m_hf_active);
  EXPECT_EQ(estimates_per_location(eval), 20);
  eval.m_hf_active = false;
  EXPECT_EQ(estimates_per_location(eval), 40);

  VESK_LEGAL_FIXTURE::set_option("vesk_loc_eval_max_edge_eval", "3");
  VESK_LOC_EVAL capped(driver->get_single_oterm(), &map, true, false);
  EXPECT_EQ(estimates_per_location(capped), 3);
  VESK_LEGAL_FIXTURE::set_option("vesk_loc_eval_hf_limit", "41");
  VESK_LOC_EVAL below(driver->get_single_oterm(), &map, true, false);
  EXPECT_FALSE(below.m_hf_active);
}

TEST_F(HighFanout, InAPlaceFixUpTheFirstEvaluatorsOfAnAtomAreExempt) {
  start();
  VESK_DESIGN::Get()->m_recompile_place_fixup = true;
  for (int n = 1; n <= 5; ++n) {
    VESK_LOC_EVAL eval(driver->get_single_oterm(), &map, true, false);
    EXPECT_EQ(eval.m_hf_active, n == 5) << n;
  }
  VESK_LEGAL_FIXTURE::set_option("vesk_loc_eval_hf_allow_cnt", "-1");
  VESK_LOC_EVAL eval(driver->get_single_oterm(), &map, true, false);
  EXPECT_TRUE(eval.m_hf_active);
}

// a (1,1) -> LUT l (2,3) -> r beside it -> b (6,1). Moving both keeps the
// connection l -> r; l's input costs 270 (margin 0), r's output 405 (margin 210).
TEST(VeskLocEvalJoint, ARegisterMovesWithTheLutThatFeedsIt) {
  VESK_LEGAL_FIXTURE f(DEV_FAMILY_SOLBRIGHT, 30);
  CDB_ATOM_NODE* a = f.b.reg("a", f.b.input("d"), f.clk);
  f.b.place(a, 1, 1, 1);
  CDB_ATOM_NODE* l = f.b.lut("l", {a}, 0x2);
  f.b.place(l, 2, 3, 0);
  CDB_ATOM_NODE* r = f.b.reg("r", l, f.clk);
  f.b.place(r, 2, 3, 1);
  CDB_ATOM_NODE* b = f.b.reg("b", r, f.clk);
  f.b.place(b, 6, 1, 1);
  f.start(VESK_POST_CLUSTER);
  f.lab_at(4, 1);
  VESK_WNS_MAP map;
  f.api->get_wns_map(map);
  VESK_LOC_EVAL eval(r->get_single_oterm(), &map, false, false);
  eval.evaluate_ff_iterm(l->get_single_oterm(), r->get_input_term_by_type(DB_DATA_IN), nullptr);
  // In a's LAB: l's input 270 - 115 = 155, r's output 615 - 350 = 265. At
  // (4,1) l's input only breaks even.
  ASSERT_EQ(eval.m_best.size(), 1u);
  EXPECT_EQ(eval.m_best[0].lab, f.lab_mgr->lab_of_atom(a));
  EXPECT_EQ(eval.m_best[0].margin, 155);
  EXPECT_TRUE(eval.m_move_only);
}

TEST(VeskLocEvalScan, TheLocationTestTakesEveryBlockButLutRamColumnsWithALutRam) {
  VESK_LEGAL_FIXTURE f(DEV_FAMILY_SOLBRIGHT, 30);  // 9 columns: I/O, LAB, LAB, RAM, MLAB, LAB, LAB, DSP, I/O
  CDB_ATOM_NODE* ram = f.b.lutram("ram", f.clk, f.b.input("rd"), {f.b.input("ra")});
  f.b.place(ram, 4, 2, 0);
  f.start(VESK_POST_CLUSTER);
  VESK_DESIGN* design = VESK_DESIGN::Get();
  struct CASE {
    int x, y;
    bool usable;
  };
  const CASE cases[] = {{0, 1, true}, {1, 1, true},  {3, 1, true},  {4, 1, true},
                        {4, 2, false}, {7, 1, true}, {9, 1, false}, {-1, 0, false}};
  for (const CASE& c : cases) EXPECT_EQ(design->is_lab_location(c.x, c.y), c.usable) << c.x << "," << c.y;
}

// An atom in no LAB: its critical sink at (1,1), its source where the test puts it.
struct ScanTest : ::testing::Test {
  ScanTest() : f(DEV_FAMILY_SOLBRIGHT, 100) {  // 14 x 10
    source = f.b.reg("source", f.b.input("d"), f.clk);
    atom = f.b.reg("atom", source, f.clk);
    sink = f.b.reg("sink", atom, f.clk);
    sink->set_eplace_location(1, 1);
  }
  std::vector<std::pair<int, int>> scan(int sx, int sy) {
    source->set_eplace_location(static_cast<float>(sx), static_cast<float>(sy));
    if (!f.design) f.start(VESK_POST_CLUSTER);
    VESK_LOC_SCAN s(atom, atom->get_single_oterm(), sink->get_input_term_by_type(DB_DATA_IN));
    std::vector<std::pair<int, int>> out;
    int x = -1, y = -1;
    while (s.next(x, y)) out.emplace_back(x, y);
    return out;
  }
  VESK_LEGAL_FIXTURE f;
  CDB_ATOM_NODE *source, *atom, *sink;
};

TEST_F(ScanTest, ABoxOfAHundredIsScannedWholeColumnByColumn) {
  const auto positions = scan(8, 8);  // grown by one: 0..9 x 0..9
  ASSERT_EQ(positions.size(), 100u);
  for (int k = 0; k < 100; ++k) EXPECT_EQ(positions[k], std::make_pair(k / 10, k % 10)) << k;
}

TEST_F(ScanTest, ALargerBoxGivesTheSinkTheSourcesAndAHundredSamples) {
  const auto positions = scan(9, 8);  // 0..10 x 0..9: 110 positions, stride 1.1
  ASSERT_EQ(positions.size(), 102u);
  EXPECT_EQ(positions[0], std::make_pair(1, 1));
  EXPECT_EQ(positions[1], std::make_pair(9, 8));
  for (int j = 0; j < 100; ++j) {
    const int k = static_cast<int>(j * 1.1f);
    EXPECT_EQ(positions[2 + j], std::make_pair(k / 10, k % 10)) << j;
  }
  EXPECT_EQ(positions.back(), std::make_pair(10, 8));  // k = 108
}

TEST_F(ScanTest, TheBoxStaysInsideTheAtomsConstraintAndNeedsASinkLocation) {
  f.b.constrain(atom, {2, 0, 3, 4});
  const auto positions = scan(8, 8);
  ASSERT_EQ(positions.size(), 2u * 5u);
  EXPECT_EQ(positions.front(), std::make_pair(2, 0));
  EXPECT_EQ(positions.back(), std::make_pair(3, 4));
  VESK_LOC_SCAN none(atom, atom->get_single_oterm(), nullptr);
  int x = 0, y = 0;
  EXPECT_FALSE(none.next(x, y));
}

}  // namespace
