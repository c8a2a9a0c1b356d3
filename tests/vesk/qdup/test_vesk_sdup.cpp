// Per-sector copies of the writeback register on a device with a 2 x 2
// sector grid: copies made at "Post APL BLE", loads moved after quench.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_atom_oterm.h"
#include "cfg/cfg.h"
#include "design/vesk_terminals.h"
#include "dev/clk_block_db.h"
#include "fitcc/fitcc_design.h"
#include "fmain/fmain_constraint.h"
#include "h/vesk_design.h"
#include "host_test/host_test.h"
#include "qdup/vesk_sdup.h"
#include "vesk_legal_fixture.h"

namespace {

// wb is built at (1,1) in SetUp, before any test adds loads, because every load takes wb as its
// driver.
struct SdupTest : ::testing::Test {
  static CDB_ATOM_NODE* at(CDB_ATOM_NODE* atom, float x, float y) {
    atom->set_eplace_location(x, y);
    return atom;
  }
  void SetUp() override {
    wb = at(f.b.reg("wb", f.b.input("d"), f.clk), 1, 1);
    // db supplies the sector regions that centre() and the expected constraint boxes are computed
    // from.
    db = CLK::obtain_block_db(f.b.device(), false);
    cfg_set_value("msg_debug_level.VESK", "2");
  }
  // Starts the design and marks wb as the writeback register.
  void start() {
    f.start(VESK_POST_APL_BLE);
    // The assignment comes after f.start and marks wb before any VESK_SDUP is built.
    vesk_add_string_assignment(wb->get_instance_name(), 37, 647, "ON");
  }
  // The centre of sector (i, j), where its copy goes.
  std::pair<float, float> centre(int i, int j) const {
    const CLK::REGION r = db->get_dygr_clock_region_for_sector(i, j);
    // This is the midpoint of the region's bounds; the division happens before the conversion to
    // float.
    return {float((r.xl + r.xh) / 2), float((r.yl + r.yh) / 2)};
  }
  static const CDB_ATOM_NODE* source_of(const CDB_ATOM_NODE* load) {
    return load->get_input_term_by_type(DB_DATA_IN)->get_source()->get_my_node();
  }

  VESK_LEGAL_FIXTURE f{DEV_FAMILY_SOLBRIGHT, 30};
  CDB_ATOM_NODE* wb = nullptr;
  CLK::BLOCK_DB* db = nullptr;
};

// Every coordinate from -1 to 40 on both axes is checked. A null sector from the first lookup must
// line up with (-1,-1) from the second, so coordinates off the grid must agree as well.
TEST(ClockSectors, BothLookupsNameTheSameSectorForEveryCoordinate) {
  DESIGN_BUILDER b(DEV_FAMILY_SOLBRIGHT, 30);
  const CLK::BLOCK_DB* db = CLK::obtain_block_db(b.device(), false);
  ASSERT_EQ(db->get_nx(), 2);
  ASSERT_EQ(db->get_ny(), 2);
  for (int x = -1; x <= 40; ++x)
    for (int y = -1; y <= 40; ++y) {
      const CLK::SECTOR* s = db->get_clk_sector_containing_device_coord(x, y);
      const auto p = db->get_sector_containing_device_coord(x, y);
      const std::pair<int, int> want = s ? std::pair{s->get_i(), s->get_j()} : std::pair{-1, -1};
      EXPECT_EQ(want, p) << x << "," << y;
    }
}

// There are five loads. l_far is at the centre of sector (1,1), l_side 0.5 right of the centre of
// (1,0), and l_home at (2,1) beside wb. l_none is unplaced and l_off is at (500,500), off the
// grid.
TEST_F(SdupTest, CopiesPerSectorThenLoadsMoveToTheCopyOfTheirSector) {
  const auto far = centre(1, 1);
  const auto side = centre(1, 0);
  CDB_ATOM_NODE* l_far = at(f.b.reg("l_far", wb, f.clk), far.first, far.second);
  CDB_ATOM_NODE* l_side = at(f.b.reg("l_side", wb, f.clk), side.first + 0.5f, side.second);
  CDB_ATOM_NODE* l_home = at(f.b.reg("l_home", wb, f.clk), 2, 1);
  CDB_ATOM_NODE* l_none = f.b.reg("l_none", wb, f.clk);  // no estimated position
  CDB_ATOM_NODE* l_off = at(f.b.reg("l_off", wb, f.clk), 500, 500);  // outside the sector grid
  start();
  host_test::MESSAGE_CAPTURE capture;
  {
    VESK_SDUP sdup(nullptr, TDC_INCR_WNS_DOMAIN());
    sdup.collect_writeback_flops();
    ASSERT_EQ(sdup.writeback_flop(), wb);
    sdup.create_sector_copies();
    ASSERT_EQ(sdup.sector_flops().size(), 4u);
    for (const auto& [sector, copy] : sdup.sector_flops()) {
      EXPECT_NE(copy->get_string_hpath().find("EMULATION_WB_FLOP"), std::string::npos);
      EXPECT_EQ(source_of(copy), source_of(wb));
      EXPECT_EQ(std::pair(copy->m_eplace_x, copy->m_eplace_y), centre(sector.first, sector.second));
      const CLK::REGION r = db->get_dygr_clock_region_for_sector(sector.first, sector.second);
      // Each copy is locked to its sector's region, with xh - 1 and yh - 1 as the expected upper
      // corner.
      const FMAIN_LOCKED_CONSTRAINT box = VESK_DESIGN::Get()->m_fitcc_design->get_atom_location_constraint(
          copy->get_id()).get_locked_constraint(15);
      EXPECT_EQ(box, FMAIN_LOCKED_CONSTRAINT(r.xl, r.yl, r.xh - 1, r.yh - 1));
    }
  }
  EXPECT_TRUE(capture.contains("Sector sizes: 2, 2"));
  // After quench: the copy in the master's sector goes, the loads move.
  VESK_SDUP sdup(nullptr, TDC_INCR_WNS_DOMAIN());
  sdup.collect_writeback_flops();
  // In the second run the master itself stands for its own sector, (0,0).
  EXPECT_EQ(sdup.sector_flops().at({0, 0}), wb);
  ASSERT_TRUE(sdup.check_sector_copies());
  ASSERT_TRUE(sdup.reconnect_fanout());
  sdup.report_sectors();
  EXPECT_EQ(source_of(l_far), sdup.sector_flops().at({1, 1}));
  EXPECT_EQ(source_of(l_side), sdup.sector_flops().at({1, 0}));
  EXPECT_EQ(source_of(l_home), wb);
  EXPECT_EQ(source_of(l_none), wb);
  EXPECT_EQ(source_of(l_off), wb);
  EXPECT_TRUE(capture.contains("Location not found for flop l_none"));
  EXPECT_TRUE(capture.contains("No writeback flop for the sector (-1, -1) of l_off; it stays on the master"));
  // Five is the number of loads built here, although three of them, l_home, l_none and l_off, are
  // still driven by wb.
  EXPECT_TRUE(capture.contains("Total reconnections done : 5"));
}

// No copies were made before check_sector_copies, so it fails and names a missing sector.
// reconnect_fanout is never called, so l_far stays on wb.
TEST_F(SdupTest, AMissingSectorCopyStopsBeforeAnyMove) {
  const auto far = centre(1, 1);
  CDB_ATOM_NODE* l_far = at(f.b.reg("l_far", wb, f.clk), far.first, far.second);
  start();
  host_test::MESSAGE_CAPTURE capture;
  VESK_SDUP sdup(nullptr, TDC_INCR_WNS_DOMAIN());
  sdup.collect_writeback_flops();
  EXPECT_FALSE(sdup.check_sector_copies());
  EXPECT_TRUE(capture.contains("Missing writeback flop in Sector (0, 1)"));
  EXPECT_EQ(source_of(l_far), wb);
}

// Giving wb a location after start makes create_sector_copies raise the internal error checked
// below, so the master must be unplaced when copies are made.
TEST_F(SdupTest, APlacedMasterIsAnInternalError) {
  at(f.b.reg("l", wb, f.clk), 2, 2);
  start();
  wb->set_location(0, 0);
  VESK_SDUP sdup(nullptr, TDC_INCR_WNS_DOMAIN());
  sdup.collect_writeback_flops();
  host_test::THROWING_INTERNAL_ERRORS throwing;
  try {
    sdup.create_sector_copies();
    ADD_FAILURE() << "no internal error";
  } catch (const host_test::INTERNAL_ERROR& error) {
    EXPECT_EQ(error.expression, "gid == DEV_ILLEGAL_GLOBAL_ID");
  }
}

// run() returns true under both settings and the digest is unchanged, so neither run touched the
// design.
TEST_F(SdupTest, SwitchedOffOrWithoutAMasterNothingHappens) {
  at(f.b.reg("l", wb, f.clk), 30, 1);
  start();
  const std::string before = f.digest();
  EXPECT_TRUE(VESK_SDUP(nullptr, TDC_INCR_WNS_DOMAIN()).run());  // vesk_emulation_flow off
  cfg_set_value("vesk_emulation_flow", "on");
  EXPECT_TRUE(VESK_SDUP(nullptr, TDC_INCR_WNS_DOMAIN()).run());  // no flow: no strategy's work
  EXPECT_EQ(f.digest(), before);
}

}  // namespace
