// The die of a device: its place blocks, routing elements and floorplan.
#pragma once

#include <string>
#include <vector>

#include "dev/dygr_place_info.h"
#include "dev/dygr_route_info.h"

struct DEV_DEVICE_DESCRIPTION;
namespace CLK {
class BLOCK_DB;
}

class DYGR_FLOORPLAN_INFO {
 public:
  explicit DYGR_FLOORPLAN_INFO(const DEV_DEVICE_DESCRIPTION& description);
  // The x of every I/O column, left to right.
  const std::vector<int>& get_io_column_xs() const { return m_io_column_xs; }
  // The number of I/O columns with x1 <= x <= x2 (the bounds in either order).
  unsigned get_num_io_columns_between(int x1, int x2) const;

 private:
  std::vector<int> m_io_column_xs;
};

class DYGR_DIE_INFO {
 public:
  DYGR_DIE_INFO(const DEV_DEVICE_DESCRIPTION& description, const CLK::BLOCK_DB& clock_block_db);

  DYGR_PLACE_INFO* get_place_info() { return &m_place_info; }
  const DYGR_PLACE_INFO* get_place_info() const { return &m_place_info; }
  DYGR_ROUTE_INFO* get_route_info() { return &m_route_info; }
  const DYGR_ROUTE_INFO* get_route_info() const { return &m_route_info; }
  const DYGR_FLOORPLAN_INFO* get_floorplan_info() const { return &m_floorplan_info; }

  // The printable name of a place block or routing element; "?" for -1 and unknown gids.
  std::string get_location_name(unsigned gid) const;

 private:
  DYGR_PLACE_INFO m_place_info;
  DYGR_ROUTE_INFO m_route_info;
  DYGR_FLOORPLAN_INFO m_floorplan_info;
};
