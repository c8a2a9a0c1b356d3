/*
 * Splits a device's grid into clock sectors and halves each sector into left and right row-clock
 * regions. It maps device coordinates to both, and uses the route graph to link row clocks with
 * their regions.
 */
#include "dev/clk_block_db.h"

#include <cstdint>

#include "dev/dev_description.h"
#include "dev/dev_device.h"
#include "msg/msg.h"

namespace CLK {

namespace {
// First coordinate of part k when `size` is split into `parts`.
int split(int size, int parts, int k) { return static_cast<int>(int64_t(size) * k / parts); }
}  // namespace

BLOCK_DB::BLOCK_DB(const DEV_DEVICE_DESCRIPTION& description)
    : m_nx(description.clock_sectors_x),
      m_ny(description.clock_sectors_y),
      m_device_nx(description.nx()),
      m_device_ny(description.ny) {
  for (int i = 0; i < m_nx; ++i) {
    for (int j = 0; j < m_ny; ++j) {
      // Sector (i, j) runs from the start of part i to one before the start of part i + 1, so 10
      // columns in 3 parts give 0-2, 3-5 and 6-9; pushing in i-major order makes the index i * ny
      // + j.
      m_sectors.emplace_back(i, j,
                             REGION{split(m_device_nx, m_nx, i), split(m_device_ny, m_ny, j),
                                    split(m_device_nx, m_nx, i + 1) - 1,
                                    split(m_device_ny, m_ny, j + 1) - 1});
    }
  }
}

REGION BLOCK_DB::get_dygr_clock_region_for_sector(int i, int j) const {
  MSG_ASSERT(i >= 0 && i < m_nx && j >= 0 && j < m_ny, "CLK");
  return m_sectors[size_t(i) * m_ny + j].get_region();
}

const SECTOR* BLOCK_DB::get_clk_sector_containing_device_coord(int x, int y) const {
  if (x < 0 || x >= m_device_nx || y < 0 || y >= m_device_ny) return nullptr;
  // Each loop advances to the last part that starts at or below the coordinate, so x = 7 in the
  // 3-part split stops at i = 2.
  int i = 0, j = 0;
  while (split(m_device_nx, m_nx, i + 1) <= x) ++i;
  while (split(m_device_ny, m_ny, j + 1) <= y) ++j;
  return &m_sectors[size_t(i) * m_ny + j];
}

std::pair<int, int> BLOCK_DB::get_sector_containing_device_coord(int x, int y) const {
  const SECTOR* sector = get_clk_sector_containing_device_coord(x, y);
  return sector ? std::pair{sector->get_i(), sector->get_j()} : std::pair{-1, -1};
}

REGION BLOCK_DB::get_half_sector_region(int region) const {
  MSG_ASSERT(region >= 0 && region < get_num_half_sector_regions(), "CLK");
  // Id / 2 is the sector and the parity picks the half: a sector over x 3-5 has middle 4, so the
  // even region covers 3-4 and the odd one covers 5-5.
  REGION box = m_sectors[size_t(region / 2)].get_region();
  const int middle = (box.xl + box.xh) / 2;
  if (region % 2 == 0) {
    box.xh = middle;
  } else {
    box.xl = middle + 1;
  }
  return box;
}

int BLOCK_DB::get_half_sector_region_containing_device_coord(int x, int y) const {
  const SECTOR* sector = get_clk_sector_containing_device_coord(x, y);
  if (!sector) return -1;
  const int region = 2 * (sector->get_i() * m_ny + sector->get_j());
  // Coordinates up to the left half's right edge are in the even region; those beyond it are in
  // the odd one.
  return x <= get_half_sector_region(region).xh ? region : region + 1;
}

std::vector<unsigned> get_row_clocks_of_region(const DEV_DEVICE* device, int region) {
  const REGION box = device->get_clock_block_db()->get_half_sector_region(region);
  const DYGR_ROUTE_INFO* route_info = device->get_die_info()->get_route_info();
  std::vector<unsigned> row_clocks;
  // Candidates come from the region's lower-left corner, and each is kept only when it maps back
  // to this region.
  for (unsigned gid : route_info->get_route_gids_at(box.xl, box.yl)) {
    if (get_row_clock_region(device, gid) == region) row_clocks.push_back(gid);
  }
  return row_clocks;
}

int get_row_clock_region(const DEV_DEVICE* device, unsigned gid) {
  const DYGR_ROUTE_ELEMENT* element = device->get_die_info()->get_route_info()->get_route_element(gid);
  if (!element || element->get_element_enum() != DEV_ELEMENT_ROW_CLOCK) return -1;
  return device->get_clock_block_db()->get_half_sector_region_containing_device_coord(element->get_x(),
                                                                                       element->get_y());
}

BLOCK_DB* obtain_block_db(const DEV_DEVICE* device, bool periphery) {
  MSG_ASSERT(device != nullptr, "CLK");
  // Periphery requests fail this assertion.
  MSG_ASSERT(!periphery, "CLK");
  return device->get_clock_block_db();
}

}  // namespace CLK
