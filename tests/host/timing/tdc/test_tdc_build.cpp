// The timing netlist built from the atom netlist, against the delay model.
#include <gtest/gtest.h>

#include "host_test/host_test.h"
#include "pti/pti_delay_model.h"
#include "sta/sta.h"
#include "tdc/tdc_clock_util.h"
#include "design/host_design.h"
#include "design_builder.h"
#include "tdc_fixture.h"

namespace {

// Process-wide state is reset both before and after each test. The TDC_FIXTURE member is built
// with the test object, which is before SetUp runs.
class TdcBuild : public ::testing::Test {
 protected:
  void SetUp() override { host_test::reset_process(); }
  void TearDown() override { host_test::reset_process(); }
  TDC_FIXTURE f;
};

// Register r1 drives LUT pin B (input index 1). The test checks the register's cell, its keeper
// and setup arc, the LUT's pin arc, the interconnect between them and the ideal clock.
TEST_F(TdcBuild, CellsNodesAndArcsFollowTheAtoms) {
  CDB_ATOM_NODE* r1 = f.reg("r1", 1, 1);
  CDB_ATOM_NODE* l = f.lut("l", 2, 1, 2);
  f.connect(r1, f.in(l, 1));
  TDB_NETLIST* tdb = f.build();
  tdb->verify();
  const TDB_NETLIST_CELL* rc = tdb->get_cell_from_atom_id(static_cast<int>(r1->get_id()));
  ASSERT_NE(rc, nullptr);
  // The register's cell has two input nodes and exactly one keeper; the keeper has a single clock
  // fanin.
  EXPECT_EQ(rc->input_ids().size(), 2u);
  ASSERT_EQ(rc->keeper_ids().size(), 1u);
  const TDB_NODE* keeper = tdb->get_node(rc->keeper_ids()[0]);
  EXPECT_TRUE(keeper->has_flag(tdb_node_flag::REG_KEEPER));
  EXPECT_EQ(keeper->fanin_edges_size(tdb, TDB_EDGE_FANIN_TYPE_CLOCK), 1);
  const TDB_EDGE* setup_arc = *keeper->begin_fanin(TDB_EDGE_FANIN_TYPE_DATA);
  EXPECT_EQ(setup_arc->get_4_delays(0), (TDB_4_DELAYS{60, -40, 60, -40}));
  // The fast corner scales each slow value by 0.6: 60 becomes 36 and -40 becomes -24.
  EXPECT_EQ(setup_arc->get_4_delays(1), (TDB_4_DELAYS{36, -24, 36, -24}));  // fast corner 0.6

  // LUT pin B arc: 245; pin A's node has no driver.
  const TDB_NODE* b = tdb->get_tdb_node_from_iterm(f.in(l, 1));
  EXPECT_EQ((*b->begin_fanout())->get_4_delays(0).max_rise, 245);
  // Interconnect r1 (1,1) -> l (2,1): 70 + 50 * 1 + LUT pin B entry 30.
  const TDB_EDGE* ic = tdb->get_ic_edge_to_iterm(f.in(l, 1));
  ASSERT_NE(ic, nullptr);
  EXPECT_TRUE(ic->is_interconnect());
  // The interconnect's rise and fall values are equal; the 150 maximum is the sum in the comment
  // above.
  EXPECT_EQ(ic->get_4_delays(0), (TDB_4_DELAYS{150, 120, 150, 120}));
  EXPECT_EQ(ic->get_src_node(), tdb->get_tdb_node_from_oterm(f.out(r1)));
  TDB_NODE* clk = tdb->get_tdb_node_from_iterm(r1->get_input_term_by_type(DB_CLOCK));
  EXPECT_TRUE(sta_is_node_in_clock_network(clk));
  EXPECT_EQ((*clk->begin_fanin())->get_4_delays(0), (TDB_4_DELAYS{0, 0, 0, 0}));  // ideal clock
}

// The clock period is 1000 and the data arrival is 945, so the one clock's worst slack is 1000 -
// 945 = 55.
TEST_F(TdcBuild, RegisterToRegisterSlackFromTheModel) {
  CDB_ATOM_NODE* r1 = f.reg("r1", 0, 0);
  CDB_ATOM_NODE* l = f.lut("l", 3, 4, 1);
  CDB_ATOM_NODE* r2 = f.reg("r2", 3, 4);
  f.connect(r1, f.in(l, 0));
  f.connect(l, f.d(r2));
  TDB_NETLIST* tdb = f.build(1000);
  // The clock is ideal: it reaches both registers at 0. Data: tco 110,
  // r1 -> l 70 + 50 * 7 + pin A entry 30, LUT A 245, l -> r2 80 (same LAB
  // position), tsu 60. Arrival 110 + 450 + 245 + 80 + 60 = 945.
  const TDB_NETLIST_CELL* cell = tdb->get_cell_from_atom_id(static_cast<int>(r2->get_id()));
  TDB_NODE* keeper = tdb->get_node(cell->keeper_ids()[0]);
  const STA_WNS_MAP map = sta_get_wns_map();
  ASSERT_EQ(map.size(), 1u);
  // The design-wide map has one entry because there is one clock. The register's own node map must
  // give the same 55.
  EXPECT_EQ(map.begin()->second[1], 55);
  EXPECT_EQ(sta_get_node_wns_map(keeper, true).begin()->second[1], 55);
  TDC_CLOCK_RECORD clock;
  ASSERT_TRUE(tdc_get_clock_util()->get_clock(0, clock));
  // The clock record's tmin equals the 945 arrival traced above.
  EXPECT_EQ(clock.tmin, 945);
  EXPECT_EQ(clock.name, "clk");
  EXPECT_EQ(tdc_get_clock_util()->get_clocks_of_node(keeper), std::vector<int>{0});
}

}  // namespace

namespace {

// Builds a real design through DESIGN_BUILDER with a 2000 period clock: input a to r1, then a LUT,
// then r2. The design is placed and made current, and the timing netlist is created from it rather
// than from the fixture.
TEST(TdcDesign, BuildsFromTheCurrentDesignWithItsClocks) {
  host_test::reset_process();
  DESIGN_BUILDER b(DEV_FAMILY_VARNEL);
  CDB_ATOM_OTERM* clk = b.clock("clk", 2000);
  CDB_ATOM_NODE* a = b.input("a");
  CDB_ATOM_NODE* r1 = b.reg("r1", a, clk);
  CDB_ATOM_NODE* l = b.lut("l", {r1}, 0x1);
  CDB_ATOM_NODE* r2 = b.reg("r2", l, clk);
  b.place(r1, 1, 0, 1);
  b.place(l, 2, 0, 0);
  b.place(r2, 2, 0, 1);
  HOST_DESIGN* design = b.make_current();
  TDB_NETLIST* tdb = tdc_create_timing_netlist(*design);
  ASSERT_EQ(tdb->clocks().size(), 1u);
  EXPECT_EQ(tdb->clocks()[0].period, 2000);
  const STA_WNS_MAP map = sta_get_wns_map();
  ASSERT_EQ(map.size(), 1u);
  // Only bounds are checked here, not an exact slack: the path must meet the period and must still
  // carry some delay.
  EXPECT_LT(map.begin()->second[1], 2000);
  EXPECT_GT(map.begin()->second[1], 0);
  tdb->verify();
  // A plain TEST has no TearDown, so it resets the process itself.
  host_test::reset_process();
}

}  // namespace
