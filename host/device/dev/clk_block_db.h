// The clock-block database of a device: its grid of clock sectors.
#pragma once

#include <memory>
#include <utility>
#include <vector>

class DEV_DEVICE;
struct DEV_DEVICE_DESCRIPTION;

namespace CLK {

// A box in device coordinates, corners included.
struct REGION {
  int xl, yl, xh, yh;
};

class SECTOR {
 public:
  SECTOR(int i, int j, REGION region) : m_i(i), m_j(j), m_region(region) {}
  int get_i() const { return m_i; }
  int get_j() const { return m_j; }
  const REGION& get_region() const { return m_region; }

 private:
  int m_i, m_j;
  REGION m_region;
};

// Sectors (i, j), 0 <= i < nx, 0 <= j < ny, split the grid into near-equal
// boxes. Each sector splits into a left and a right half-sector region, the
// reach of a row clock; region ids are (i x ny + j) x 2 + half.
class BLOCK_DB {
 public:
  explicit BLOCK_DB(const DEV_DEVICE_DESCRIPTION& description);
  int get_nx() const { return m_nx; }
  int get_ny() const { return m_ny; }
  // The box of sector (i, j); an out-of-range sector is an internal error.
  REGION get_dygr_clock_region_for_sector(int i, int j) const;
  // The sector (i, j) holding the device coordinate; (-1, -1) outside the grid.
  std::pair<int, int> get_sector_containing_device_coord(int x, int y) const;
  // The sector holding the device coordinate; null outside the grid.
  const SECTOR* get_clk_sector_containing_device_coord(int x, int y) const;

  int get_num_half_sector_regions() const { return 2 * m_nx * m_ny; }
  // The box of a half-sector region; an unknown id is an internal error.
  REGION get_half_sector_region(int region) const;
  // The half-sector region holding the device coordinate; -1 outside the grid.
  int get_half_sector_region_containing_device_coord(int x, int y) const;

 private:
  int m_nx, m_ny;
  int m_device_nx, m_device_ny;
  std::vector<SECTOR> m_sectors;  // i-major
};

// The row clocks of a half-sector region, in creation order.
std::vector<unsigned> get_row_clocks_of_region(const DEV_DEVICE* device, int region);
// The half-sector region a row clock serves; -1 for any other gid.
int get_row_clock_region(const DEV_DEVICE* device, unsigned gid);

// The database of `device`, owned by the device. The stand-in models only the
// core clock network: `periphery` must be false.
BLOCK_DB* obtain_block_db(const DEV_DEVICE* device, bool periphery);

}  // namespace CLK
