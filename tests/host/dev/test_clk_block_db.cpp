/*
 * Checks the clock block database built for a device: obtain_block_db returns one database per
 * device, its clock sectors split the grid into regions that together hold every coordinate, and
 * coordinates or sector indices outside the grid give -1, null or an internal error.
 */
#include <gtest/gtest.h>

#include "dev/clk_block_db.h"
#include "dev_fixture.h"

namespace {

TEST_F(DevTest, SectorsTileTheGridAndContainTheirCoordinates) {
  DEV_DEVICE_DESCRIPTION d = dev_small_description();
  d.columns.push_back(DEV_COLUMN_KIND::LAB);  // 7 x 3: uneven splits
  d.clock_sectors_x = 3;
  d.clock_sectors_y = 2;
  const DEV_DEVICE* device = dev_create_device(d);
  CLK::BLOCK_DB* db = CLK::obtain_block_db(device, false);
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(CLK::obtain_block_db(device, false), db);
  ASSERT_EQ(db->get_nx(), 3);
  ASSERT_EQ(db->get_ny(), 2);

  const CLK::REGION first = db->get_dygr_clock_region_for_sector(0, 0);
  const CLK::REGION last = db->get_dygr_clock_region_for_sector(2, 1);
  // Uneven splits give 7 columns widths of 2, 2 and 3, and give 3 rows heights of 1 and 2.
  EXPECT_EQ((std::vector<int>{first.xl, first.yl, first.xh, first.yh}), (std::vector<int>{0, 0, 1, 0}));
  EXPECT_EQ((std::vector<int>{last.xl, last.yl, last.xh, last.yh}), (std::vector<int>{4, 1, 6, 2}));

  for (int x = 0; x < 7; ++x) {
    for (int y = 0; y < 3; ++y) {
      const auto [i, j] = db->get_sector_containing_device_coord(x, y);
      const CLK::REGION r = db->get_dygr_clock_region_for_sector(i, j);
      EXPECT_TRUE(r.xl <= x && x <= r.xh && r.yl <= y && y <= r.yh) << x << " " << y;
      const CLK::SECTOR* sector = db->get_clk_sector_containing_device_coord(x, y);
      ASSERT_NE(sector, nullptr);
      EXPECT_EQ(sector->get_i(), i);
      EXPECT_EQ(sector->get_j(), j);
    }
  }
}

TEST_F(DevTest, CoordinatesOutsideTheGridHaveNoSector) {
  CLK::BLOCK_DB* db = CLK::obtain_block_db(dev_create_device(dev_small_description()), false);
  EXPECT_EQ(db->get_sector_containing_device_coord(6, 0), (std::pair{-1, -1}));
  EXPECT_EQ(db->get_sector_containing_device_coord(0, -1), (std::pair{-1, -1}));
  EXPECT_EQ(db->get_clk_sector_containing_device_coord(-1, 0), nullptr);

  host_test::THROWING_INTERNAL_ERRORS throwing;
  // The fixture's description has 2 x 2 sectors, so sector column 2 does not exist.
  EXPECT_THROW(db->get_dygr_clock_region_for_sector(2, 0), host_test::INTERNAL_ERROR);
  EXPECT_THROW(CLK::obtain_block_db(nullptr, false), host_test::INTERNAL_ERROR);
}

}  // namespace
