// The estimator and the annotator against the documented distance formula.
#include <gtest/gtest.h>

#include "tdc_fixture.h"
#include "host_test/host_test.h"
#include "place/lab_manager.h"
#include "pti/pti_delay_annotator.h"
#include "pti/pti_dem.h"
#include "pti/pti_dem_misc.h"
#include "zcu/zcu_framework.h"

namespace {

class PtiEstimate : public ::testing::Test {
 protected:
  // Resetting before and after each test keeps the state one test leaves behind from reaching the
  // next.
  void SetUp() override { host_test::reset_process(); }
  void TearDown() override { host_test::reset_process(); }
  TDC_FIXTURE f;
  // 15 is the family that the delay formulas in these tests' comments are worked for.
  CMP_FACADE facade{15, nullptr};
};

// Answers the positions only.
struct POSITIONS : PTI_DEM::CONNECTION_CALLBACKS {
  short x1, y1, x2, y2;
  POSITIONS(short a, short b, short c, short d) : x1(a), y1(b), x2(c), y2(d) {}
  // Only the positions are answered; returning true makes estimate use these coordinates in place
  // of the atoms' own locations.
  bool get_positions(short& a, short& b, short& c, short& d) override {
    a = x1, b = y1, c = x2, d = y2;
    return true;
  }
};

TEST_F(PtiEstimate, ZeroZeroToThreeFourIsTheDocumentedFormula) {
  CDB_ATOM_NODE* l = f.lut("l", 0, 0, 1);
  CDB_ATOM_NODE* r = f.reg("r", 3, 4);
  f.connect(l, f.d(r));
  PTI_DEM* dem = PTI_DEM::get_instance(&facade, 0);
  ASSERT_NE(dem, nullptr);
  PTI_DEM::RESULT result;
  PTI_DEM::CONNECTION_CALLBACKS none;
  ASSERT_TRUE(dem->estimate(result, f.d(r), none, -1));
  // Family 15: 70 + 50 * (3 + 4) = 420 ps max, 4/5 of it min.
  EXPECT_FLOAT_EQ(result.max_rise, 420e-12f);
  EXPECT_FLOAT_EQ(result.max_fall, 420e-12f);
  EXPECT_FLOAT_EQ(result.min_rise, 336e-12f);
  EXPECT_FLOAT_EQ(result.min_fall, 336e-12f);
}

TEST_F(PtiEstimate, CallbacksComeBeforeTheNetlist) {
  CDB_ATOM_NODE* a = f.lut("a", 0, 0, 1);
  CDB_ATOM_NODE* b = f.lut("b", 9, 9, 2);
  f.connect(a, f.in(b, 1));
  PTI_DEM* dem = PTI_DEM::get_instance(&facade, 0);
  PTI_DEM::RESULT result;
  const struct {
    short x1, y1, x2, y2;
    float max;
  } cases[] = {
      {0, 0, 1, 0, (70 + 50 + 30) * 1e-12f},  // pin B entry 30
      {4, 4, 4, 4, (80 + 30) * 1e-12f},       // one LAB position
  };
  // Each case replaces the netlist's (0, 0) to (9, 9) with its own positions; the first gives 70 +
  // 50 * 1 + 30 = 150 ps, far below the netlist's 18 steps.
  for (const auto& c : cases) {
    POSITIONS positions(c.x1, c.y1, c.x2, c.y2);
    ASSERT_TRUE(dem->estimate(result, f.in(b, 1), positions, -1));
    EXPECT_FLOAT_EQ(result.max_rise, c.max);
  }
  // A saved rotation to pin F changes the entry delay.
  PTI_DEM_MISC::save_pin_rotation(f.in(b, 1), DB_DATAF);
  POSITIONS positions(0, 0, 1, 0);
  ASSERT_TRUE(dem->estimate(result, f.in(b, 1), positions, -1));
  // On pin F the entry adds nothing: 70 + 50 * 1 = 120 ps.
  EXPECT_FLOAT_EQ(result.max_rise, 120e-12f);
  // No driver and no positions: nothing to estimate.
  PTI_DEM::CONNECTION_CALLBACKS none;
  EXPECT_FALSE(dem->estimate(result, f.in(b, 0), none, -1));
  // A failed estimate leaves the result at zero.
  EXPECT_EQ(result.max_rise, 0.0f);
}

TEST_F(PtiEstimate, AnnotatorWritesTheEstimateOnTheEdge) {
  CDB_ATOM_NODE* l = f.lut("l", 0, 0, 1);
  CDB_ATOM_NODE* r = f.reg("r", 1, 1);
  f.connect(l, f.d(r));
  TDB_NETLIST* tdb = f.build();
  // The build annotates from the placed locations: (0, 0) to (1, 1) is 2 steps, 70 + 50 * 2 = 170.
  EXPECT_EQ(tdb->get_ic_edge_to_iterm(f.d(r))->get_4_delays(0).max_rise, 70 + 50 * 2);
  r->set_eplace_location(3, 4);
  PTI_DELAY_ANNOTATOR annotator(&facade, true);
  annotator.m_reestimate_connections = true;
  // The last list names the connection whose estimate is written again, now from r's new location
  // (3, 4).
  annotator.rebuild_netlist_for_atoms({}, {}, {}, {}, {f.d(r)});
  EXPECT_EQ(tdb->get_ic_edge_to_iterm(f.d(r))->get_4_delays(0), (TDB_4_DELAYS{420, 336, 420, 336}));
  // The second corner is 0.6 of the first: 420 * 0.6 = 252 and 336 * 0.6 = 201.6, stored as 202.
  EXPECT_EQ(tdb->get_ic_edge_to_iterm(f.d(r))->get_4_delays(1), (TDB_4_DELAYS{252, 202, 252, 202}));
}

TEST_F(PtiEstimate, PlacedAtomsTakeTheirLabLocation) {
  CDB_ATOM_NODE* l = f.lut("l", 0, 0, 1);
  CDB_ATOM_NODE* r = f.reg("r", 9, 9);
  f.connect(l, f.d(r));
  PTI_DEM* dem = PTI_DEM::get_instance(&facade, 0);
  PTI_DEM::CONNECTION_CALLBACKS none;
  PTI_DEM::RESULT result;
  {
    FMAIN_LAB_MANAGER labs(15);
    labs.add_lab(0, 0);
    const int lab = labs.add_lab(1, 1);
    labs.add_atom_to_lab(r, lab, -1, -1);
    ASSERT_TRUE(dem->estimate(result, f.d(r), none, -1));
    // The LAB at (1, 1) is used instead of r's own (9, 9): 2 steps from (0, 0), 170 ps.
    EXPECT_FLOAT_EQ(result.max_rise, (70 + 50 * 2) * 1e-12f);
    // Moving the LAB moves its atoms; the annotator writes the new estimate.
    labs.set_lab_location(lab, 2.6f, 4.0f, 0);
    ASSERT_TRUE(dem->estimate(result, f.d(r), none, -1));
    // 2.6 counts as 3 here, since 70 + 50 * (3 + 4) gives the 420.
    EXPECT_FLOAT_EQ(result.max_rise, 420e-12f);
    TDB_NETLIST* tdb = f.build();
    EXPECT_EQ(tdb->get_ic_edge_to_iterm(f.d(r))->get_4_delays(0).max_rise, 420);
    // An excluded LAB offers no location: the estimated placement counts.
    labs.set_lab_excluded(lab, true);
    ASSERT_TRUE(dem->estimate(result, f.d(r), none, -1));
    // 18 = 9 + 9 steps, from (0, 0) to r's own placement at (9, 9).
    EXPECT_FLOAT_EQ(result.max_rise, (70 + 50 * 18) * 1e-12f);
    labs.set_lab_excluded(lab, false);
  }
  // Without the LAB manager the estimated placement counts again.
  ASSERT_TRUE(dem->estimate(result, f.d(r), none, -1));
  EXPECT_FLOAT_EQ(result.max_rise, (70 + 50 * 18) * 1e-12f);
}

TEST_F(PtiEstimate, AnnotatorRebuildsNewAndRemovesDeletedAtoms) {
  CDB_ATOM_NODE* l = f.lut("l", 0, 0, 1);
  CDB_ATOM_NODE* r = f.reg("r", 1, 1);
  TDB_NETLIST* tdb = f.build();
  CDB_ATOM_NODE* added = f.reg("added", 2, 2);
  f.connect(l, f.d(added));
  f.netlist.delete_atom_now(r);
  PTI_DELAY_ANNOTATOR annotator(&facade, true);
  // The first list holds atoms to build and the third the ids of atoms already deleted; r's cell
  // goes and added's edge is estimated over (0, 0) to (2, 2), 4 steps.
  annotator.rebuild_netlist_for_atoms({added}, {}, {r->get_id()}, {}, {});
  EXPECT_EQ(tdb->get_cell_from_atom_id(static_cast<int>(r->get_id())), nullptr);
  ASSERT_NE(tdb->get_ic_edge_to_iterm(f.d(added)), nullptr);
  EXPECT_EQ(tdb->get_ic_edge_to_iterm(f.d(added))->get_4_delays(0).max_rise, 70 + 50 * 4);
  tdb->verify();
}

}  // namespace
