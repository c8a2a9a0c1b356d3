// Candidate LABs around an atom's LAB: the radius, the order and the filters.
#include <gtest/gtest.h>

#include "cga/cga.h"
#include "dup/vesk_cluster_gen.h"
#include "fitcc/fitcc_design.h"
#include "fitcc/fitcc_env.h"
#include "fmain/fmain_constraint.h"
#include "h/vesk_design.h"
#include "host_test/host_test.h"
#include "place/lab_manager.h"
#include "util/vesk_message.h"
#include "vesk_legal_fixture.h"

namespace {

// An atom in the LAB at (2,2); LABs at Manhattan distances 1 (2,3), 3 (5,2)
// and 4 (6,2) from it.
struct ClusterTest : ::testing::Test {
  // The shared register atom sits in slot 1 of the LAB at (2,2) and takes its data from d; each
  // test adds its other atoms before start() begins the stage, except the location change in the
  // no-position test.
  ClusterTest() : f(DEV_FAMILY_SOLBRIGHT, 30) {
    d = f.b.input("d");
    atom = f.b.reg("atom", d, f.clk);
    f.b.place(atom, 2, 2, 1);
  }
  void start() {
    // lab_at is called for each of the three points so their LABs are there when the generator
    // scans at distances 1, 3 and 4.
    f.start(VESK_POST_QUENCH);
    for (auto [x, y] : {std::pair{2, 3}, {5, 2}, {6, 2}}) f.lab_at(x, y);
  }
  // "(x,y) key" per candidate, in order.
  std::vector<std::string> candidates(CDB_ATOM_NODE* partner = nullptr) {
    // next() is pulled until it returns null; %g prints whole coordinates and keys without
    // decimals, so a key of 1 reads "1".
    VESK_CLUSTER_GEN gen(atom, partner);
    std::vector<std::string> out;
    while (const VESK_CLUSTER_CANDIDATE* c = gen.next()) out.push_back(vesk_format("(%g,%g) %g", c->x, c->y, c->key));
    return out;
  }
  // Every added register shares d and the fixture clock, so only its place and slot tell it apart.
  CDB_ATOM_NODE* reg_in(const std::string& name, int x, int y, int slot) {
    CDB_ATOM_NODE* r = f.b.reg(name, d, f.clk);
    f.b.place(r, x, y, slot);
    return r;
  }

  VESK_LEGAL_FIXTURE f;
  CDB_ATOM_NODE* d;
  CDB_ATOM_NODE* atom;
};

TEST_F(ClusterTest, LabsWithinTheRadiusNearestFirstNeverTheAtomsOwn) {
  // The limit is inclusive: at a maximum of 3, (5,2) at distance 3 stays and (6,2) at 4 goes.
  start();
  EXPECT_EQ(candidates(), (std::vector<std::string>{"(2,3) 1", "(5,2) 3", "(6,2) 4"}));
  VESK_LEGAL_FIXTURE::set_option("vesk_cluster_gen_max_distance", "3");
  EXPECT_EQ(candidates(), (std::vector<std::string>{"(2,3) 1", "(5,2) 3"}));
  f.lab_mgr->set_lab_modifiable(f.lab_at(2, 3), false);
  EXPECT_EQ(candidates(), std::vector<std::string>{"(5,2) 3"});
}

TEST_F(ClusterTest, TheHullWalkIsNotAvailableYetAndSaysSo) {
  // With the hull option on, the same three radius candidates still come back; the note shows only
  // at debug level 2.
  start();
  VESK_LEGAL_FIXTURE::set_option("vesk_cluster_gen_use_convex_hull", "on");
  VESK_LEGAL_FIXTURE::set_option("msg_debug_level.VESK", "2");
  host_test::MESSAGE_CAPTURE capture;
  EXPECT_EQ(candidates().size(), 3u);
  EXPECT_TRUE(capture.contains("Cluster generator: the convex-hull walk is not available, radius scan used"));
}

TEST_F(ClusterTest, AnAtomWithoutLabOrPositionHasNoCandidates) {
  CDB_ATOM_NODE* loose = f.b.reg("loose", d, f.clk);
  // loose is never placed, so its generator has nothing from its first call.
  start();
  VESK_CLUSTER_GEN unplaced(loose, nullptr);
  EXPECT_EQ(unplaced.next(), nullptr);
  atom->set_eplace_location(-1, 2);
  EXPECT_TRUE(candidates().empty());
}

TEST_F(ClusterTest, LutRamLabsConstraintBoxesAndRegions) {
  CDB_ATOM_NODE* ram = f.b.lutram("ram", f.clk, d, {d});
  f.b.place(ram, 4, 2, 0);
  CDB_ATOM_NODE* partner = f.b.lut("partner", {d}, 0x2);
  f.b.place(partner, 2, 2, 0);
  f.b.constrain(partner, {0, 0, 5, 5});
  // ram is placed at (4,2), so that LAB exists yet is never offered; the box {0,0,5,5} keeps (5,2)
  // at x 5 and drops (6,2).
  start();
  // The LUT-RAM's LAB (4,2) never shows; the partner's box ends at x 5.
  EXPECT_EQ(candidates(partner), (std::vector<std::string>{"(2,3) 1", "(5,2) 3"}));
}

TEST_F(ClusterTest, TwoAtomsOfDifferentRegionsHaveNoCandidates) {
  CDB_ATOM_NODE* partner = f.b.lut("partner", {d}, 0x2);
  f.b.place(partner, 2, 2, 0);
  // stranger, of region 1, is placed at (5,2), so that LAB holds an atom of another region than
  // atom's.
  CDB_ATOM_NODE* stranger = reg_in("stranger", 5, 2, 2);
  f.b.region(0, {0, 0, 8, 5}, true);
  f.b.region(1, {0, 0, 8, 5}, true);
  f.b.constrain_to_region(atom, 0);
  f.b.constrain_to_region(partner, 1);
  f.b.constrain_to_region(stranger, 1);
  start();
  // atom in region 0 and partner in region 1 share no candidate, though both regions span the same
  // box.
  EXPECT_TRUE(candidates(partner).empty());
  // Alone, the atom keeps out of LABs holding atoms of another region.
  EXPECT_EQ(candidates(), (std::vector<std::string>{"(2,3) 1", "(6,2) 4"}));
}

TEST_F(ClusterTest, ARegionOfSeveralRectanglesAdmitsPointsInsideOne) {
  f.b.region(-2, {0, 0, 8, 5});
  start();
  f.design->fitcc_env().get_xacto_region_list()->set_region(-2, {false, {0, 0, 8, 5}, {{0, 3, 3, 5}, {6, 0, 6, 5}}});
  f.design->fitcc_env().get_design()->set_atom_location_constraint(atom->get_id(),
                                                                   FMAIN_LOCATION_CONSTRAINT::in_region(-2));
  // (2,3) lies in the rectangle {0,3,3,5}, (6,2) in {6,0,6,5}, and (5,2) in neither, so it drops
  // although the bounding box holds it.
  EXPECT_EQ(candidates(), (std::vector<std::string>{"(2,3) 1", "(6,2) 4"}));
}

TEST_F(ClusterTest, InAPlaceFixUpARegisterNeedsRoomForItsClockAndPulseWidth) {
  // (5,2) already holds a pair of width 3; the atom brings a second one.
  CDB_ATOM_OTERM* other = f.b.clock("other", 2000);
  CDB_ATOM_NODE* wide = f.b.reg("wide", d, other);
  f.b.place(wide, 5, 2, 1);
  start();
  cga_current_interface()->set_enum_data(wide, CGA_ENUM_DATA_CLOCK_DELAY, 3);
  cga_current_interface()->set_enum_data(atom, CGA_ENUM_DATA_CLOCK_DELAY, 3);
  // Outside a place fix-up the clock-delay values are not checked: all three LABs remain.
  EXPECT_EQ(candidates().size(), 3u);
  VESK_DESIGN::Get()->m_recompile_place_fixup = true;
  EXPECT_EQ(candidates(), (std::vector<std::string>{"(2,3) 1", "(6,2) 4"}));
  EXPECT_FALSE(vesk_cluster_accepts_register(atom, f.lab_at(5, 2)));
  // With atom's value lowered from 3 to 2, the LAB at (5,2) accepts it again.
  cga_current_interface()->set_enum_data(atom, CGA_ENUM_DATA_CLOCK_DELAY, 2);
  EXPECT_TRUE(vesk_cluster_accepts_register(atom, f.lab_at(5, 2)));
}

}  // namespace
