// Device ports of the port map: after routing, a mapped input lands on the
// pin its route ends at and an output on the element its net starts on;
// the bundle's utility reads the gids back out of the stored values.
#include <gtest/gtest.h>

#include "../../routing/route/route_fixture.h"
#include "dev/cut_dev_dygr_dbcm_util.h"
#include "dev/dbcm_bundle.h"
#include "dev/dmgr_utility.h"
#include "u2b2/u2b2.h"
#include "u2b2/u2b2_test_hooks.h"

namespace {

class U2b2DevicePorts : public RouteTest {
 protected:
  // The element kinds of the gids stored for a terminal.
  template <class TERM>
  std::vector<int> port_kinds(const TERM* term) const {
    const DBCM_BUNDLE* bundle = DBCM_BUNDLE_SINGLETON::get_bundle();
    const auto util = cut_dev_obtain_dygr_dbcm_util(nullptr, bundle->get_device());
    const DYGR_ROUTE_INFO* routes = bundle->get_device()->get_die_info()->get_route_info();
    std::vector<int> kinds;
    for (DBCM_PORT_VALUE value : bundle->get_port_map_db()->get(U2B2_LOGICAL_PORT_FACTORY::create(term), 1))
      kinds.push_back(routes->get_route_element(util->get_top_level_dygr_port_gid(value))->get_element_enum());
    return kinds;
  }
};

TEST_F(U2b2DevicePorts, RoutedTerminalsLandOnTheirPinAndOutput) {
  EXPECT_EQ(DBCM_BUNDLE_SINGLETON::get_bundle(), nullptr);  // no current device yet
  DESIGN_BUILDER b{route_fixture_description()};
  CDB_ATOM_OTERM* clk = clock(b, "clk", 0, 0, 0);
  CDB_ATOM_NODE* pad = b.input("pad");
  b.place_pad(pad, 0, 1, 1);
  CDB_ATOM_NODE* a = lut(b, "a", {pad}, 1, 1, 0);
  CDB_ATOM_NODE* r = reg(b, "r", a, clk, 2, 1, 1);
  HOST_DESIGN* design = b.make_current();
  U2B2_PORT_MAP_DB& db = U2B2_PORT_MAP_DB::instance();
  db.map_atom(a);
  EXPECT_TRUE(db.get(U2B2_LOGICAL_PORT_FACTORY::create(in(a, 0)), 1).empty());  // not routed yet

  tdc_create_timing_netlist(*design);
  ASSERT_TRUE(route_design(*design).routed);
  db.map_atom(a);
  db.map_atom(r);
  EXPECT_EQ(port_kinds(in(a, 0)), std::vector<int>{DEV_ELEMENT_TLP});
  EXPECT_EQ(port_kinds(a->get_single_oterm()), std::vector<int>{DEV_ELEMENT_OUTPUT});
  EXPECT_EQ(port_kinds(r->get_input_term_by_type(DB_DATA_IN)), std::vector<int>{DEV_ELEMENT_TLP});
  // Only the top-level view has values.
  EXPECT_TRUE(db.get(U2B2_LOGICAL_PORT_FACTORY::create(in(a, 0)), 0).empty());
}

TEST_F(U2b2DevicePorts, ValuesOfAnotherKindOrUnknownGidsNameNoPort) {
  DESIGN_BUILDER b{route_fixture_description()};
  b.make_current();
  const auto util = cut_dev_obtain_dygr_dbcm_util(b.device()->get_die_info(), b.device());
  const unsigned wire = DYGR_ROUTE_INFO::gid_of_index(10);
  EXPECT_EQ(util->get_top_level_dygr_port_gid(dbcm_top_level_port_value(wire)), wire);
  EXPECT_EQ(util->get_top_level_dygr_port_gid(dbcm_top_level_port_value(3)), 3u);  // a place block
  EXPECT_EQ(util->get_top_level_dygr_port_gid(wire), 0xFFFFFFFFu);                 // no kind
  EXPECT_EQ(util->get_top_level_dygr_port_gid(dbcm_top_level_port_value(0xFFFFFFFFu)), 0xFFFFFFFFu);
  EXPECT_EQ(util->get_top_level_dygr_port_gid(dbcm_top_level_port_value(0x7FFFFFFFu)), 0xFFFFFFFFu);
}

}  // namespace
