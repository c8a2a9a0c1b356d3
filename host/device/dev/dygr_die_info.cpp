/*
 * Builds one die's place blocks, routing elements and floorplan from a device description, and
 * names a gid by asking the place blocks, then the routing elements.
 */
#include "dev/dygr_die_info.h"

#include <algorithm>

#include "dev/dev_description.h"

// Scanning left to right keeps the I/O xs sorted.
DYGR_FLOORPLAN_INFO::DYGR_FLOORPLAN_INFO(const DEV_DEVICE_DESCRIPTION& description) {
  for (int x = 0; x < description.nx(); ++x) {
    if (description.columns[x] == DEV_COLUMN_KIND::IO) m_io_column_xs.push_back(x);
  }
}

unsigned DYGR_FLOORPLAN_INFO::get_num_io_columns_between(int x1, int x2) const {
  // Bounds are inclusive in either order: (5, 2) counts I/O columns at x 2 through 5.
  const int lo = std::min(x1, x2), hi = std::max(x1, x2);
  return static_cast<unsigned>(
      std::count_if(m_io_column_xs.begin(), m_io_column_xs.end(), [&](int x) { return lo <= x && x <= hi; }));
}

// The route info starts empty; the route builder fills it from the description and clock regions.
DYGR_DIE_INFO::DYGR_DIE_INFO(const DEV_DEVICE_DESCRIPTION& description, const CLK::BLOCK_DB& clock_block_db)
    : m_place_info(description), m_floorplan_info(description) {
  dygr_build_route_elements(m_route_info, description, clock_block_db);
}

std::string DYGR_DIE_INFO::get_location_name(unsigned gid) const {
  if (const DYGR_PLACE_BLOCK* block = m_place_info.get_place_block(gid)) return block->get_name();
  if (const DYGR_ROUTE_ELEMENT* element = m_route_info.get_route_element(gid)) {
    return element->get_location_name();
  }
  return "?";
}
