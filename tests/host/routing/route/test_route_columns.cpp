// MLAB columns before and in routing: a column a pre-route stage left at a
// BLE position on its model register's gid is placed at fragment 0 of the
// nearest LUT-RAM capable LAB, and routes by the column pin model (data and
// read address on the ALE's data pins, enables and write address on its
// control pins), even with five address bits. Columns go to the nearest
// LUT-RAM capable LAB that takes them by the column rules, and a memory
// wider than one LAB spills into the next. The clustering between stages
// leaves the ALEs those columns will take to them.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <map>

#include "dev/dev_description.h"
#include "dev/dygr_place_info.h"
#include "fmain/fmain_vpr_facade.h"
#include "fstep/fstep.h"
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


// The fixture grid with LUT-RAM capable LABs at x = 1 and 4 and plain ones at 2.
DEV_DEVICE_DESCRIPTION column_grid() {
  DEV_DEVICE_DESCRIPTION description = route_fixture_description();
  description.columns[1] = DEV_COLUMN_KIND::MLAB;
  description.columns[2] = DEV_COLUMN_KIND::LAB;
  description.columns[4] = DEV_COLUMN_KIND::MLAB;
  return description;
}

// Pads in turn on the I/O columns, 16 to a column.
struct PADS {
  DESIGN_BUILDER& b;
  int count = 0;
  CDB_ATOM_NODE* input(const std::string& name) { return place(b.input(name)); }
  CDB_ATOM_NODE* output(const std::string& name, DESIGN_SOURCE driver) { return place(b.output(name, driver)); }
  CDB_ATOM_NODE* place(CDB_ATOM_NODE* pad) {
    b.place_pad(pad, count / 16 ? 6 : 0, count % 16 / 4, count % 4);
    ++count;
    return pad;
  }
};

// `count` columns of one memory named name0..: three address bits, the write
// address from pads of their own, the read address and the data from pads;
// each at BLE position (x, y) without a site, its output on a pad.
std::vector<CDB_ATOM_NODE*> memory(DESIGN_BUILDER& b, PADS& pads, CDB_ATOM_OTERM* clk, const std::string& name,
                                   int count, float x, float y) {
  DESIGN_COLUMN spec{.clk = clk, .data = pads.input(name + "_d"), .write_enable = DESIGN_PIN::vcc(),
                     .address_bits = 3, .words = 8, .width = count};
  for (int k = 0; k < 3; ++k) {
    spec.write_address.push_back(pads.input(fmt::format("{}_w{}", name, k)));
    spec.read_address.push_back(pads.input(fmt::format("{}_r{}", name, k)));
  }
  std::vector<CDB_ATOM_NODE*> columns;
  for (int c = 0; c < count; ++c) {
    spec.index = c;
    CDB_ATOM_NODE* column = b.column(name + std::to_string(c), spec);
    column->set_eplace_location(x, y);
    pads.output(name + std::to_string(c) + "_o", column);
    columns.push_back(column);
  }
  return columns;
}

struct SITE {
  int x, y, slot;
  bool operator==(const SITE&) const = default;
};

void PrintTo(const SITE& s, std::ostream* out) { *out << "(" << s.x << ", " << s.y << ") slot " << s.slot; }

SITE site_of(const CDB_ATOM_NODE* atom) {
  const DYGR_PLACE_INFO& place = *HOST_DESIGN::current()->device()->get_die_info()->get_place_info();
  const DYGR_PLACE_BLOCK* block = place.get_place_block(atom->get_location_index());
  return block ? SITE{block->get_x(), block->get_y(), block->get_z()} : SITE{-1, -1, -1};
}

TEST_F(RouteTest, AColumnTakesTheNearestSiteTheColumnRulesAllow) {
  // What already sits in LAB (1, 1) before the column at `x`, `y` is placed.
  enum class IN_LAB { NOTHING, REGISTER_IN_ALE_0, COLUMN_OF_ANOTHER_MEMORY, COLUMN_OF_THE_SAME_MEMORY };
  const struct {
    const char* what;
    float x, y;
    IN_LAB in_lab;
    SITE expected;
  } cases[] = {
      {"a capable LAB before a nearer plain one", 2, 1, IN_LAB::NOTHING, {1, 1, 0}},
      {"the nearest capable LAB on the other side", 3.6f, 2, IN_LAB::NOTHING, {4, 2, 0}},
      {"a register keeps the column out of its ALE", 1, 1, IN_LAB::REGISTER_IN_ALE_0, {1, 1, 6}},
      {"another memory's write address keeps it out of the LAB", 1, 1.2f, IN_LAB::COLUMN_OF_ANOTHER_MEMORY,
       {1, 2, 0}},
      {"a column of its own memory shares the LAB", 1, 1, IN_LAB::COLUMN_OF_THE_SAME_MEMORY, {1, 1, 6}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    host_test::reset_process();
    DESIGN_BUILDER b(column_grid());
    PADS pads{b};
    CDB_ATOM_OTERM* clk = b.clock("clk", 2000);
    pads.place(clk->get_my_node());
    const int width = c.in_lab == IN_LAB::COLUMN_OF_THE_SAME_MEMORY ? 2 : 1;
    const std::vector<CDB_ATOM_NODE*> columns = memory(b, pads, clk, "m", width, c.x, c.y);
    if (c.in_lab == IN_LAB::REGISTER_IN_ALE_0) b.place(b.reg("r", pads.input("rd"), clk), 1, 1, 1);
    if (c.in_lab == IN_LAB::COLUMN_OF_ANOTHER_MEMORY) b.place(memory(b, pads, clk, "other", 1, 1, 1)[0], 1, 1, 0);
    if (c.in_lab == IN_LAB::COLUMN_OF_THE_SAME_MEMORY) b.place(columns[0], 1, 1, 0);
    HOST_DESIGN* design = b.make_current();
    std::vector<CDB_ATOM_NODE*> placed;
    std::string error;
    ASSERT_TRUE(route_place_unplaced(*design, placed, error)) << error;
    EXPECT_EQ(site_of(columns.back()), c.expected);
  }
}

TEST_F(RouteTest, AMemoryWiderThanOneLabSpillsIntoTheNextCapableLabAndRoutes) {
  DESIGN_BUILDER b(column_grid());
  PADS pads{b};
  CDB_ATOM_OTERM* clk = b.clock("clk", 2000);
  pads.place(clk->get_my_node());
  const std::vector<CDB_ATOM_NODE*> columns = memory(b, pads, clk, "m", DYGR_ALES_PER_LAB + 4, 1, 1);
  HOST_DESIGN* design = b.make_current();
  std::vector<CDB_ATOM_NODE*> placed;
  std::string error;
  ASSERT_TRUE(route_place_unplaced(*design, placed, error)) << error;
  std::map<std::pair<int, int>, int> per_lab;
  for (const CDB_ATOM_NODE* column : columns) {
    const SITE site = site_of(column);
    EXPECT_EQ(site.slot % DYGR_FRAGS_PER_ALE, 0) << column->get_name();
    ++per_lab[{site.x, site.y}];
  }
  const std::map<std::pair<int, int>, int> expected{{{1, 1}, DYGR_ALES_PER_LAB}, {{1, 0}, 4}};
  EXPECT_EQ(per_lab, expected);
  const ROUTE_REPORT report = route_design(*design);
  EXPECT_TRUE(report.routed) << report.error;
}

}  // namespace

// The clustering after a stage keeps the ALEs that columns still without a
// site will take: registers the stage made beside a memory as wide as a LAB
// go to another LAB, and the memory keeps its LAB whole.
TEST_F(RouteTest, ClusteringLeavesTheAlesOfColumnsWithoutASite) {
  DESIGN_BUILDER b(column_grid());
  PADS pads{b};
  CDB_ATOM_OTERM* clk = b.clock("clk", 2000);
  pads.place(clk->get_my_node());
  const std::vector<CDB_ATOM_NODE*> columns = memory(b, pads, clk, "m", DYGR_ALES_PER_LAB, 1, 1);
  std::vector<CDB_ATOM_NODE*> registers;
  for (int k = 0; k < 4; ++k) {
    registers.push_back(b.reg(fmt::format("r{}", k), pads.input(fmt::format("r{}_d", k)), clk));
    registers.back()->set_eplace_location(1, 1);
    pads.output(fmt::format("r{}_o", k), registers.back());
  }
  HOST_DESIGN* design = b.make_current();
  FSTEP_SNAPSHOT before = fstep_snapshot(*design);
  for (const CDB_ATOM_NODE* reg : registers) before.erase(reg->get_id());

  const FSTEP_RESULT result = fstep_cluster_and_legalise(*design, before);
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(result.placed, 4);
  fstep_commit(*design);
  std::vector<CDB_ATOM_NODE*> placed;
  std::string error;
  ASSERT_TRUE(route_place_unplaced(*design, placed, error)) << error;
  std::map<std::pair<int, int>, int> per_lab;
  for (const CDB_ATOM_NODE* column : columns) ++per_lab[{site_of(column).x, site_of(column).y}];
  const std::map<std::pair<int, int>, int> expected{{{1, 1}, DYGR_ALES_PER_LAB}};
  EXPECT_EQ(per_lab, expected);
  for (const CDB_ATOM_NODE* reg : registers)
    EXPECT_NE(std::make_pair(site_of(reg).x, site_of(reg).y), std::make_pair(1, 1)) << reg->get_name();
  const ROUTE_REPORT report = route_design(*design);
  EXPECT_TRUE(report.routed) << report.error;
}
