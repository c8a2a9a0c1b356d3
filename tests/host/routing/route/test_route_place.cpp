#include <gtest/gtest.h>

#include "cdb/cdb_atom_node.h"
#include "dev/dygr_place_info.h"
#include "fmain/fmain_vpr_facade.h"
#include "lblk/lblk_limits.h"
#include "place/lab_manager.h"
#include "route/route_place.h"
#include "route_fixture.h"

namespace {

// in (pad) -> l (LUT at 4, 2) -> r (register) -> out (pad); the input pad
// placed when `pad_placed`, r and out unplaced.
struct UNPLACED_DESIGN {
  explicit UNPLACED_DESIGN(bool pad_placed) : b(route_fixture_description()) {
    CDB_ATOM_OTERM* clk = b.clock("clk", 2000);
    b.place_pad(clk->get_my_node(), 0, 0, 0);
    pad = b.input("in");
    if (pad_placed) b.place_pad(pad, 6, 2, 0);
    l = b.lut("l", {pad}, 0x6);
    b.place(l, 4, 2, 0);
    r = b.reg("r", l, clk);
    out = b.output("out", r);
    design = b.make_current();
  }
  DESIGN_BUILDER b;
  CDB_ATOM_NODE *pad, *l, *r, *out;
  HOST_DESIGN* design;
};

// A register created without a location (as retiming before placement
// leaves it) and an unplaced output pad: each goes to the legal free site
// nearest its connections, clocks left out, and then routes.
TEST_F(RouteTest, AtomsWithoutLocationArePlacedNearTheirConnectionsBeforeRouting) {
  UNPLACED_DESIGN d(true);
  HOST_DESIGN* design = d.design;
  CDB_ATOM_NODE *l = d.l, *r = d.r, *out = d.out;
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

// Before the first stage only pads and blocks are placed: the steps between
// the stages place LUTs and registers.
TEST_F(RouteTest, PadsAndBlocksAlone) {
  UNPLACED_DESIGN d(false);
  std::vector<CDB_ATOM_NODE*> placed;
  std::string error;
  ASSERT_TRUE(route_place_unplaced(*d.design, placed, error, ROUTE_PLACE_KINDS::PADS_AND_BLOCKS)) << error;
  EXPECT_EQ(placed, (std::vector<CDB_ATOM_NODE*>{d.pad, d.out}));
  EXPECT_EQ(d.r->get_location_index(), DEV_ILLEGAL_GLOBAL_ID);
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
