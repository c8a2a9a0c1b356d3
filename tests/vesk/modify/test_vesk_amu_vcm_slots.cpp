// Registers on in-routing slots through the modification context after
// routing: set_gid into and out of a slot, and a slot taken for a clock.
#include <algorithm>

#include "cdb/cdb_hier.h"
#include "host_test/host_test.h"
#include "lchip/lchip_vimo_manager.h"
#include "orvik/orvik_incremental_router.h"
#include "vesk_vcm_fixture.h"

namespace {

using FIXTURE = VESK_VCM_FIXTURE;

// A line-register slot of the LAB at (x, y) that is free and that no route
// passes.
unsigned free_line_slot(VCM& vcm, int x, int y) {
  const DYGR_ROUTE_INFO& routes = *VESK_DESIGN::Get()->m_route_info;
  const DYGR_ROUTE_TILE* tile = routes.get_tile(x, y);
  for (int k = 0; k < tile->num_lines; ++k) {
    const unsigned gid = DYGR_ROUTE_INFO::gid_of_index(size_t(tile->first_line_register + k));
    if (vcm.get_vimo_legality()->is_slot(gid) && !vcm.get_vimo_legality()->is_placed(gid) &&
        vcm.get_incr_router()->get_element_occupancy(gid) == 0)
      return gid;
  }
  return DEV_ILLEGAL_GLOBAL_ID;
}

// r2 (data and clock only, no loads) goes onto a line slot of its LAB and back.
TEST(AmuVcmSlots, SetGidMovesARegisterIntoAndOutOfASlot) {
  FIXTURE f;
  const FIXTURE::STATE first = f.state();
  VCM& vcm = *f.amu->m_vcm;
  const unsigned site = f.r2->get_location_index();
  const unsigned slot = free_line_slot(vcm, 4, 3);
  ASSERT_NE(slot, DEV_ILLEGAL_GLOBAL_ID);

  f.amu->set_gid(f.r2, slot, true);
  EXPECT_TRUE(f.api->has_vcm_pending_changes());
  VCM_RESULT result = f.amu->implement_vcm_changes(nullptr);
  ASSERT_EQ(result.status, VCM_STATUS_SUCCESS) << (result.messages.empty() ? "" : result.messages[0]);
  EXPECT_EQ(f.r2->get_location_index(), slot);
  EXPECT_TRUE(vcm.get_vimo_legality()->is_placed(slot));
  EXPECT_TRUE(sta_incr_check_slack());

  // Its old site is free again among the register sites of the LAB.
  const auto sites = f.amu->find_all_locations_at_xy(f.r2, {4u, 3u});
  EXPECT_TRUE(std::any_of(sites.begin(), sites.end(), [site](const auto& s) { return s.first == site; }));
  f.amu->set_gid(f.r2, site, true);
  result = f.amu->implement_vcm_changes(nullptr);
  ASSERT_EQ(result.status, VCM_STATUS_SUCCESS) << (result.messages.empty() ? "" : result.messages[0]);
  EXPECT_FALSE(vcm.get_vimo_legality()->is_placed(slot));
  EXPECT_TRUE(sta_incr_check_slack());

  f.amu->restore_vcm_checkpoint(0);
  f.expect_state(first);
}

TEST(AmuVcmSlots, AClockTakesASlotUntilTheRestore) {
  FIXTURE f;
  VCM& vcm = *f.amu->m_vcm;
  const unsigned slot = free_line_slot(vcm, 2, 2);
  ASSERT_NE(slot, DEV_ILLEGAL_GLOBAL_ID);
  f.amu->place_vimo_register_vcm(slot, f.clk, false);
  EXPECT_TRUE(vcm.get_vimo_legality()->is_placed(slot));
  EXPECT_TRUE(f.api->has_vcm_pending_changes());
  f.amu->restore_vcm_checkpoint(0);
  EXPECT_FALSE(vcm.get_vimo_legality()->is_placed(slot));
}

}  // namespace

namespace {

// A clock seen inside a hierarchy is the net outside its boundary; a boundary
// without a driver leaves the clock as given, which a slot then refuses as
// hierarchical.
TEST(AmuVcmSlots, AClockInsideAHierarchyIsTheNetOutside) {
  FIXTURE f;
  VCM& vcm = *f.amu->m_vcm;
  const unsigned slot = free_line_slot(vcm, 2, 2);
  ASSERT_NE(slot, DEV_ILLEGAL_GLOBAL_ID);
  // A black box whose input port carries `outside` (or nothing) inside.
  const auto boundary = [&f](const std::string& name, CDB_ATOM_OTERM* outside) {
    CDB_ATOM_NODE* box = f.netlist->create_node(CDB_ATOM_BLACKBOX, name);
    box->create_child_netlist();
    CDB_ATOM_ITERM* in = box->create_input_term(DB_DATA_IN);
    if (outside) f.netlist->connect(outside, in);
    CDB_ATOM_OTERM* inside =
        box->get_child_netlist()->create_node(CDB_ATOM_PORT, name + "|in")->create_output_term(DB_COMB_OUT);
    CDB_ATOM_NETLIST::set_hier_equivalent(in, inside);
    return inside;
  };
  f.amu->place_vimo_register_vcm(slot, boundary("clk_in", f.clk), false);
  EXPECT_TRUE(vcm.get_vimo_legality()->is_placed(slot));
  f.amu->restore_vcm_checkpoint(0);

  host_test::THROWING_INTERNAL_ERRORS throwing;
  try {
    f.amu->place_vimo_register_vcm(slot, boundary("undriven", nullptr), false);
    ADD_FAILURE() << "no internal error";
  } catch (const host_test::INTERNAL_ERROR& error) {
    EXPECT_EQ(error.expression, "!::cdb_is_hierarchical(clk_oterm->get_my_node())");
  }
  EXPECT_FALSE(vcm.get_vimo_legality()->is_placed(slot));
}

}  // namespace
