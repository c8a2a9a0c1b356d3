// MLAB columns before and in routing: a column a pre-route stage left at a
// BLE position on its model register's gid is placed at fragment 0 of the
// nearest LUT-RAM capable LAB, and routes by the column pin model (data and
// read address on the ALE's data pins, enables and write address on its
// control pins), even with five address bits.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "dev/dev_description.h"
#include "dev/dygr_place_info.h"
#include "fmain/fmain_vpr_facade.h"
#include "place/lab_manager.h"
#include "route/route_place.h"
#include "route_fixture.h"

namespace {

struct COLUMN_DESIGN {
  CDB_ATOM_NODE* head = nullptr;
  CDB_ATOM_NODE* column = nullptr;
};

// A column of five address bits from pads, its data from a placed register,
// left on that register's gid at BLE position (4, 2).
COLUMN_DESIGN build(DESIGN_BUILDER& b) {
  COLUMN_DESIGN f;
  CDB_ATOM_OTERM* clk = b.clock("clk", 2000);
  b.place_pad(clk->get_my_node(), 0, 0, 0);
  int pads = 1;
  auto pad = [&](const std::string& name) {
    CDB_ATOM_NODE* p = b.input(name);
    b.place_pad(p, pads / 16 ? 6 : 0, pads % 16 / 4, pads % 4);
    ++pads;
    return p;
  };
  f.head = b.reg("h", pad("d"), clk);
  b.place(f.head, 2, 1, 1);
  DESIGN_COLUMN spec{.clk = clk, .ena = pad("e"), .data = f.head, .write_enable = DESIGN_PIN::vcc(),
                     .address_bits = 5, .words = 32};
  for (int k = 0; k < 5; ++k) {
    spec.write_address.push_back(pad(fmt::format("w{}", k)));
    spec.read_address.push_back(pad(fmt::format("r{}", k)));
  }
  f.column = b.column("col", spec);
  f.column->set_location(f.head->get_location_index(), f.head->get_location_element());
  f.column->set_eplace_location(4, 2);
  b.output("o", f.column);
  return f;
}

TEST_F(RouteTest, AColumnIsPlacedAtTheNearestLutRamLabAndRoutes) {
  DEV_DEVICE_DESCRIPTION description = route_fixture_description();
  description.columns[4] = DEV_COLUMN_KIND::MLAB;
  description.columns[2] = DEV_COLUMN_KIND::LAB;
  DESIGN_BUILDER b(description);
  const COLUMN_DESIGN f = build(b);
  HOST_DESIGN* design = b.make_current();
  std::vector<CDB_ATOM_NODE*> placed;
  std::string error;
  ASSERT_TRUE(route_place_unplaced(*design, placed, error)) << error;
  const DYGR_PLACE_INFO& place = *design->device()->get_die_info()->get_place_info();
  EXPECT_EQ(f.column->get_location_index(), place.get_lab_slot_gid(4, 2, 0));
  EXPECT_GE(design->facade().get_lab_mgr()->lab_of_atom(f.column), 0);
  EXPECT_EQ(f.head->get_location_index(), place.get_lab_slot_gid(2, 1, 1)) << "the register keeps its site";
  const ROUTE_REPORT report = route_design(*design);
  EXPECT_TRUE(report.routed) << report.error;
}

TEST_F(RouteTest, AColumnWithoutALutRamLabIsNamed) {
  DEV_DEVICE_DESCRIPTION description = route_fixture_description();
  for (DEV_COLUMN_KIND& kind : description.columns)
    if (kind == DEV_COLUMN_KIND::MLAB) kind = DEV_COLUMN_KIND::LAB;
  DESIGN_BUILDER b(description);
  build(b);
  HOST_DESIGN* design = b.make_current();
  std::vector<CDB_ATOM_NODE*> placed;
  std::string error;
  EXPECT_FALSE(route_place_unplaced(*design, placed, error));
  EXPECT_EQ(error, "atom 'col' has no legal free site to be placed on before routing");
}

}  // namespace
