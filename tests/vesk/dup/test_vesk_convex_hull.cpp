// The convex-hull placement pass: registers (and packed LUTs in mode 0) go
// to the centroid of their connections; the dump records each register's
// centroid and every move; the skip mode keeps packed registers in place.
#include <gtest/gtest.h>

#include <filesystem>

#include "cfg/cfg.h"
#include "core/vesk_algorithm.h"
#include "core/vesk_flow.h"
#include "dup/vesk_convex_hull.h"
#include "h/vesk_design.h"
#include "host_test/fitter_messages.h"
#include "host_test/host_test.h"
#include "retime/vesk_rtm_hull.h"
#include "vesk_legal_fixture.h"
#include "vesk_test_support.h"

namespace {

// a (1,1) -> r (6,1) -> b (1,3): r sits far from both its connections.
// l (6,3) -> q (6,3), packed, q -> c (1,3).
struct HullTest : ::testing::Test {
  HullTest() : f(DEV_FAMILY_SOLBRIGHT, 30) {
    a = reg_at("a", f.b.input("a_d"), 1, 1, 1);
    r = reg_at("r", a, 6, 1, 1);
    b = reg_at("b", r, 1, 3, 1);
    l = f.b.lut("l", {a}, 0x2);
    f.b.place(l, 6, 3, 0);
    q = reg_at("q~RTM", l, 6, 3, 1);
    c = reg_at("c", q, 1, 3, 2);
  }
  CDB_ATOM_NODE* reg_at(const std::string& name, DESIGN_SOURCE d, int x, int y, int slot) {
    CDB_ATOM_NODE* reg = f.b.reg(name, d, f.clk);
    f.b.place(reg, x, y, slot);
    return reg;
  }
  static std::string at(const CDB_ATOM_NODE* atom) {
    int x = -1, y = -1;
    atom->get_eplace_location(x, y);
    return std::to_string(x) + "," + std::to_string(y);
  }
  void run(std::initializer_list<std::pair<const char*, const char*>> keys) {
    for (const auto& [key, value] : keys) cfg_set_value(key, value);
    vesk_read_convex_hull_options();
    f.start(VESK_POST_APL_BLE);
    VESK_FLOW flow(VESK_POST_APL_BLE);
    VESK_CONVEX_HULL pass(&flow, TDC_INCR_WNS_DOMAIN{});
    EXPECT_TRUE(pass.run());
  }

  SCOPED_TEMP_WORKING_DIRECTORY cwd;
  VESK_LEGAL_FIXTURE f;
  CDB_ATOM_NODE *a, *r, *b, *l, *q, *c;
};

TEST_F(HullTest, SwitchedOffNothingMovesAndNoFileIsWritten) {
  run({{"vesk_convex_hull_dump", "on"}});
  EXPECT_EQ(at(r), "6,1");
  EXPECT_FALSE(std::filesystem::exists("vesk_convex_hull.dmp"));
}

// Only q is visited: the retimed-only switch picks it by its name. Its line
// holds an entry per data input of q and of l: the weight of the point it
// added (slack and route estimate), or the slack where it added none (q's
// input from l, which moves along), and the driver's place. l drives q from
// q's own half-ALE: the dedicated path (25 ps where inside the LAB is 85).
TEST_F(HullTest, RegisterAndPackedLutMoveTogetherAndTheDumpSaysSo) {
  run({{"vesk_convex_hull_placement", "on"},
       {"vesk_convex_hull_dump", "on"},
       {"vesk_convex_hull_only_move_retimed_ffs", "on"}});
  EXPECT_EQ(file_contents("vesk_convex_hull.dmp"),
            " 1040:(6,3) 1340:(1,1) -> (1,1)\nMoved (-5, -2) 'q~RTM'\nMoved (-5, -2) 'l'\n");
  EXPECT_EQ(at(q), at(l));
  EXPECT_EQ(at(r), "6,1");
  // Said at the default level: the clustering after the stage realises these moves.
  std::vector<std::string> said;
  for (const host_test::FITTER_MESSAGE& message : host_test::fitter_messages()) said.push_back(message.text);
  EXPECT_EQ(said, (std::vector<std::string>{
                      "Info (VESK): Convex-hull placement: 1 register moved by coordinates, 1 packed LUT with them"}));
}

TEST_F(HullTest, BreakModeLeavesTheLut) {
  run({{"vesk_convex_hull_placement", "on"}, {"vesk_convex_hull_break_packed_ffs", "on"}});
  EXPECT_EQ(at(l), "6,3");
  EXPECT_NE(at(r), "6,1");
}

TEST_F(HullTest, SkipModeKeepsPackedRegistersAndMovesTheOthersAlone) {
  run({{"vesk_convex_hull_placement", "on"}, {"vesk_convex_hull_skip_packed_ffs", "on"}});
  EXPECT_EQ(at(q), "6,3");
  EXPECT_EQ(at(l), "6,3");
  EXPECT_NE(at(r), "6,1");
}

// Retiming's entry decides as the pass does.
TEST_F(HullTest, RetimingsEntryInSkipModeMovesOnlyUnpackedRegisters) {
  run({});
  vesk_convex_hull_place_flops({q, r}, 2);
  EXPECT_EQ(at(q), "6,3");
  EXPECT_EQ(at(l), "6,3");
  EXPECT_NE(at(r), "6,1");
}

TEST_F(HullTest, OnlyRetimedRegistersMatchRtmInAnyCase) {
  CDB_ATOM_NODE* rtm = reg_at("x~rtm_1", r, 5, 2, 1);
  f.b.output("xo", rtm);
  run({{"vesk_convex_hull_placement", "on"}, {"vesk_convex_hull_only_move_retimed_ffs", "on"}});
  EXPECT_EQ(at(r), "6,1");
  EXPECT_NE(at(rtm), "5,2");
}

}  // namespace
