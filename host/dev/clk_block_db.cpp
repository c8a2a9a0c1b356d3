/*
 * Splits a device's columns and rows into near-equal clock sectors and maps device coordinates
 * back to the sector that holds them.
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
  // Each loop advances to the last part that starts at or below the coordinate; the bounds check
  // above guarantees that it stops.
  int i = 0, j = 0;
  while (split(m_device_nx, m_nx, i + 1) <= x) ++i;
  while (split(m_device_ny, m_ny, j + 1) <= y) ++j;
  return &m_sectors[size_t(i) * m_ny + j];
}

std::pair<int, int> BLOCK_DB::get_sector_containing_device_coord(int x, int y) const {
  const SECTOR* sector = get_clk_sector_containing_device_coord(x, y);
  return sector ? std::pair{sector->get_i(), sector->get_j()} : std::pair{-1, -1};
}

BLOCK_DB* obtain_block_db(const DEV_DEVICE* device, bool periphery) {
  MSG_ASSERT(device != nullptr, "CLK");
  // Only the core clock network exists, so periphery requests fail this assertion.
  MSG_ASSERT(!periphery, "CLK");
  return device->get_clock_block_db();
}

}  // namespace CLK
