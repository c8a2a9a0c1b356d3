#include <gtest/gtest.h>

#include "cdb/cdb_atom_node.h"
#include "dev/dygr_place_info.h"
#include "fmain/fmain_vpr_facade.h"
#include "lblk/lblk_limits.h"
#include "place/lab_manager.h"
#include "route/route_place.h"
#include "route_fixture.h"

namespace {

// A register created without a location (as retiming before placement
// leaves it) and an unplaced output pad: each goes to the legal free site
// nearest its connections, clocks left out, and then routes.
TEST_F(RouteTest, AtomsWithoutLocationArePlacedNearTheirConnectionsBeforeRouting) {
  DESIGN_BUILDER b(route_fixture_description());
  CDB_ATOM_OTERM* clk = clock(b, "clk", 0, 0, 0);
  CDB_ATOM_NODE* pad = b.input("in");
  b.place_pad(pad, 6, 2, 0);
  CDB_ATOM_NODE* l = lut(b, "l", {pad}, 4, 2, 0);
  CDB_ATOM_NODE* r = b.reg("r", l, clk);
  CDB_ATOM_NODE* out = b.output("out", r);
  HOST_DESIGN* design = b.make_current();
  std::vector<CDB_ATOM_NODE*> placed;
  std::string error;
  ASSERT_TRUE(route_place_unplaced(*design, placed, error)) << error;
  EXPECT_EQ(placed, (std::vector<CDB_ATOM_NODE*>{r, out}));
  const DYGR_PLACE_INFO& place = *design->device()->get_die_info()->get_place_info();
  EXPECT_EQ(r->get_location_index(), place.get_lab_slot_gid(4, 2, 1)) << "next to its LUT";
  const DYGR_PLACE_BLOCK* pad_block = place.get_place_block(out->get_location_index());
  EXPECT_EQ(pad_block->get_x(), 6) << "the I/O column nearest to its register";
  EXPECT_EQ(pad_block->get_y(), 2);
  EXPECT_EQ(pad_block->get_z(), 1) << "the first free pad";
  EXPECT_EQ(design->facade().get_lab_mgr()->lab_of_atom(r), design->facade().get_lab_mgr()->lab_of_atom(l));
  EXPECT_TRUE(route_design(*design).routed);
}

TEST_F(RouteTest, AnAtomWithoutALegalFreeSiteIsNamed) {
  LBLK_LIMITS limits;
  limits.m_lab_clocks = 0;
  host_test::LBLK_LIMITS_OVERRIDE override(limits);
  DESIGN_BUILDER b(route_fixture_description());
  CDB_ATOM_OTERM* clk = clock(b, "clk", 0, 0, 0);
  CDB_ATOM_NODE* l = lut(b, "l", {clk->get_my_node()}, 4, 2, 0);
  CDB_ATOM_NODE* first = b.lut("first", {l}, 0x2);  // has a site, but comes before the refused one
  b.reg("r", first, clk);
  HOST_DESIGN* design = b.make_current();
  std::vector<CDB_ATOM_NODE*> placed;
  std::string error;
  EXPECT_FALSE(route_place_unplaced(*design, placed, error));
  EXPECT_EQ(error, "atom 'r' has no legal free site to be placed on before routing");
  // All or none.
  EXPECT_TRUE(placed.empty());
  EXPECT_EQ(first->get_location_index(), DEV_ILLEGAL_GLOBAL_ID);
  EXPECT_LT(design->facade().get_lab_mgr()->lab_of_atom(first), 0);
}

}  // namespace
