#include <gtest/gtest.h>

#include "../../routing/route/route_fixture.h"
#include "dev/dygr_place_info.h"
#include "dev/dygr_route_layout.h"
#include "fmain/fmain_vpr_facade.h"
#include "fstep/fstep.h"
#include "lblk/lblk_limits.h"
#include "place/lab_manager.h"
#include "place/place_db.h"

namespace {

class FstepTest : public RouteTest {
 protected:
  static FMAIN_LAB_MANAGER& labs() { return *HOST_DESIGN::current()->facade().get_lab_mgr(); }
  static const DYGR_PLACE_INFO& place() { return *HOST_DESIGN::current()->device()->get_die_info()->get_place_info(); }
  static int lab_at(int x, int y) {
    const int lab = labs().fetch_lab_id_at_location(x, y);
    return lab >= 0 ? lab : labs().add_lab(x, y);
  }
  // The LAB site the atom's slot is in; (-1, -1) for none.
  static std::pair<int, int> site_of(const CDB_ATOM_NODE* atom) {
    int ale = -1, x = -1, y = -1;
    const int lab = labs().lab_of_atom(atom, &ale);
    if (lab < 0 || ale < 0 || !labs().get_lab_site(lab, x, y)) return {-1, -1};
    return {x, y};
  }
};

// A register the stage moved in the LAB manager only: the commit gives it
// that slot's gid, PLACE_DB follows, its data input loses the dedicated path
// its old half-ALE gave it, and the router routes from the new place.
TEST_F(FstepTest, TheCommitMakesTheLabSlotTheGid) {
  DESIGN_BUILDER b(route_fixture_description());
  CDB_ATOM_OTERM* clk = clock(b, "clk", 0, 0, 0);
  CDB_ATOM_NODE* pad = b.input("in");
  b.place_pad(pad, 0, 1, 1);
  CDB_ATOM_NODE* l = lut(b, "l", {pad}, 1, 1, 0);
  CDB_ATOM_NODE* r = reg(b, "r", l, clk, 1, 1, 1);
  CDB_ATOM_NODE* out = b.output("out", r);
  b.place_pad(out, 6, 2, 0);
  r->get_input_term_by_type(DB_DATA_IN)->set_dedicated_path(true);
  HOST_DESIGN* design = b.make_current();
  const unsigned old_gid = r->get_location_index();
  labs().add_atom_to_lab(r, lab_at(4, 2), 0, 1);

  const FSTEP_RESULT result = fstep_commit(*design);
  EXPECT_EQ(result.moved, 1);
  const unsigned gid = place().get_lab_slot_gid(4, 2, 1);
  EXPECT_EQ(r->get_location_index(), gid);
  EXPECT_EQ(PLACE_DB::get()->get_atom(gid), r);
  EXPECT_EQ(PLACE_DB::get()->get_atom(old_gid), nullptr);
  EXPECT_EQ(r->m_eplace_x, 4.0f);
  EXPECT_FALSE(r->get_input_term_by_type(DB_DATA_IN)->uses_dedicated_path());
  EXPECT_EQ(fstep_commit(*design).moved, 0) << "a second commit finds nothing to do";
  EXPECT_TRUE(route_design(*design).routed);
}

// Clustering after a stage: an atom whose coordinates the stage moved while
// its slot stayed goes to the LAB at its coordinates; a created register
// without coordinates goes beside the driver of its data; an atom in no
// LAB on a free slot's gid joins that slot.
TEST_F(FstepTest, ClusteringPlacesWhatTheStageMovedOrCreated) {
  DESIGN_BUILDER b(route_fixture_description());
  CDB_ATOM_OTERM* clk = clock(b, "clk", 0, 0, 0);
  CDB_ATOM_NODE* pad = b.input("in");
  b.place_pad(pad, 0, 1, 1);
  CDB_ATOM_NODE* l = lut(b, "l", {pad}, 1, 1, 0);
  CDB_ATOM_NODE* moved = reg(b, "moved", l, clk, 1, 1, 1);
  CDB_ATOM_NODE* m = lut(b, "m", {moved}, 2, 2, 0);
  CDB_ATOM_NODE* created = b.reg("created", m, clk);
  b.place_pad(b.output("out", created), 6, 2, 0);
  HOST_DESIGN* design = b.make_current();
  FSTEP_SNAPSHOT before = fstep_snapshot(*design);
  before.erase(created->get_id());
  moved->set_eplace_location(4.0f, 1.0f);
  // m leaves the LAB manager, its gid stays: a file without "lab" reads so.
  labs().remove_atom_from_lab(m);
  before[m->get_id()].lab = -1;

  const FSTEP_RESULT result = fstep_cluster_and_legalise(*design, before);
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(site_of(moved), std::make_pair(4, 1));
  EXPECT_EQ(site_of(m), std::make_pair(2, 2));
  EXPECT_EQ(labs().lab_slots(lab_at(2, 2))[0], m) << "its own slot";
  EXPECT_EQ(site_of(created), std::make_pair(2, 2)) << "beside the driver of its data";
  EXPECT_EQ(result.moved, 1);
  EXPECT_EQ(result.placed, 1);
  fstep_commit(*design);
  EXPECT_TRUE(labs().verify());
  const ROUTE_REPORT report = route_design(*design);
  EXPECT_TRUE(report.routed) << report.error;
}

// An ALE the stage made illegal loses what the stage brought in, not what
// was there; the atom goes to the nearest legal LAB.
TEST_F(FstepTest, LegalisationEvictsWhatTheStageBroughtIn) {
  LBLK_LIMITS limits;
  limits.m_ale_input_sources = 3;
  host_test::LBLK_LIMITS_OVERRIDE override(limits);
  DESIGN_BUILDER b(route_fixture_description());
  std::vector<CDB_ATOM_NODE*> pads;
  for (int i = 0; i < 4; ++i) {
    pads.push_back(b.input("in" + std::to_string(i)));
    b.place_pad(pads.back(), 0, 1 + i / 4, i % 4);
  }
  CDB_ATOM_NODE* kept = lut(b, "kept", {pads[0], pads[1]}, 2, 1, 0);
  CDB_ATOM_NODE* brought = lut(b, "brought", {pads[2], pads[3]}, 2, 2, 0);
  b.output("o1", kept);
  b.output("o2", brought);
  HOST_DESIGN* design = b.make_current();
  const FSTEP_SNAPSHOT before = fstep_snapshot(*design);
  labs().add_atom_to_lab(brought, lab_at(2, 1), 0, 3);

  const FSTEP_RESULT result = fstep_cluster_and_legalise(*design, before);
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(result.evicted, 1);
  EXPECT_EQ(site_of(kept), std::make_pair(2, 1));
  EXPECT_NE(site_of(brought), std::make_pair(2, 1));
  EXPECT_NE(site_of(brought).first, -1);
}

// The LAB legality rules count an ALE's outside data sources against the
// input pins the router has for it, on every family.
TEST_F(FstepTest, TheLabRulesAndTheRouterCountTheSameAlePins) {
  for (const DEV_FAMILY_ENUM family : {DEV_FAMILY_GENERIC_8, DEV_FAMILY_BRENLOW20KT, DEV_FAMILY_MORROWDALE,
                                       DEV_FAMILY_VARNEL, DEV_FAMILY_SOLBRIGHT, DEV_FAMILY_GENERIC_61})
    EXPECT_EQ(lblk_limits_for_family(family).m_ale_input_sources,
              dygr_lab_pins_per_ale(family) - 2 * DYGR_CONTROL_PINS_PER_HALF)
        << family;
}

}  // namespace
