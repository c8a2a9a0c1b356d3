/*
 * Tests the clock block database of small devices: sector lookup for each coordinate, half-sector
 * regions that split each sector into a left and a right half, and the row clocks of each region,
 * which drive the clock taps inside it. A half-sector region's index is twice its sector's index i
 * * ny + j, plus the half. Lookups outside the grid give -1, null or an internal error.
 */
#include <gtest/gtest.h>

#include <map>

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
  // The fixture's default is 2 x 2 sectors, so sector column 2 is out of range.
  EXPECT_THROW(db->get_dygr_clock_region_for_sector(2, 0), host_test::INTERNAL_ERROR);
  EXPECT_THROW(CLK::obtain_block_db(nullptr, false), host_test::INTERNAL_ERROR);
}

TEST_F(DevTest, HalfSectorRegionsSplitEverySectorIntoLeftAndRight) {
  DEV_DEVICE_DESCRIPTION d = dev_small_description();
  d.columns.push_back(DEV_COLUMN_KIND::LAB);  // 7 x 3 in 2 x 2 sectors: 3 and 4 columns wide
  const CLK::BLOCK_DB* db = CLK::obtain_block_db(dev_create_device(d), false);
  // Four sectors with two halves each.
  ASSERT_EQ(db->get_num_half_sector_regions(), 8);
  // Sector (1, 0) has index 1 * 2 + 0 = 2, so its halves are regions 4 and 5; it spans columns 3
  // to 6 of row 0, split into 3 to 4 and 5 to 6.
  const CLK::REGION left = db->get_half_sector_region(4);  // sector (1, 0)
  const CLK::REGION right = db->get_half_sector_region(5);
  EXPECT_EQ((std::vector<int>{left.xl, left.yl, left.xh, left.yh}), (std::vector<int>{3, 0, 4, 0}));
  EXPECT_EQ((std::vector<int>{right.xl, right.yl, right.xh, right.yh}), (std::vector<int>{5, 0, 6, 0}));
  for (int x = 0; x < 7; ++x) {
    for (int y = 0; y < 3; ++y) {
      const int region = db->get_half_sector_region_containing_device_coord(x, y);
      const CLK::REGION r = db->get_half_sector_region(region);
      EXPECT_TRUE(r.xl <= x && x <= r.xh && r.yl <= y && y <= r.yh) << x << " " << y;
      const auto [i, j] = db->get_sector_containing_device_coord(x, y);
      EXPECT_EQ(region / 2, i * db->get_ny() + j);
    }
  }
  // Column 7 is just past the grid.
  EXPECT_EQ(db->get_half_sector_region_containing_device_coord(7, 0), -1);
}

TEST_F(DevTest, RowClocksFeedTheClockTapsOfTheirRegion) {
  const DEV_DEVICE* device = dev_create_device(dev_small_description());
  const CLK::BLOCK_DB* db = CLK::obtain_block_db(device, false);
  const DYGR_ROUTE_INFO* route = device->get_die_info()->get_route_info();
  std::map<unsigned, int> row_clocks_per_tap;
  for (int region = 0; region < db->get_num_half_sector_regions(); ++region) {
    const std::vector<unsigned> row_clocks = CLK::get_row_clocks_of_region(device, region);
    ASSERT_EQ(row_clocks.size(), 6u);
    const CLK::REGION box = db->get_half_sector_region(region);
    for (unsigned row_clock : row_clocks) {
      EXPECT_EQ(CLK::get_row_clock_region(device, row_clock), region);
      for (auto it = route->begin_fanout_gids(row_clock); it != route->end_fanout_gids(row_clock); ++it) {
        const DYGR_ROUTE_ELEMENT* tap = route->get_route_element(*it);
        EXPECT_EQ(tap->get_element_enum(), DEV_ELEMENT_CLOCK);
        EXPECT_TRUE(box.xl <= tap->get_x() && tap->get_x() <= box.xh && box.yl <= tap->get_y() &&
                    tap->get_y() <= box.yh);
        ++row_clocks_per_tap[*it];
      }
    }
  }
  // There is one tap per tile, and each is reached by six row clocks; since every row clock
  // reaches only taps in its own box, those six are all the row clocks of the tap's region.
  EXPECT_EQ(row_clocks_per_tap.size(), size_t(device->get_nx() * device->get_ny()));
  for (const auto& [tap, count] : row_clocks_per_tap) EXPECT_EQ(count, 6);

  const unsigned global_clock = route->find_route_element(0, 0, "GCLK7");
  ASSERT_NE(global_clock, DEV_ILLEGAL_GLOBAL_ID);
  // 48 fanouts, as many as the row clocks of all 8 regions together; the global clock is not a row
  // clock, so its region is -1.
  EXPECT_EQ(route->end_fanout_gids(global_clock) - route->begin_fanout_gids(global_clock), 8 * 6);
  EXPECT_EQ(CLK::get_row_clock_region(device, global_clock), -1);
}

}  // namespace
