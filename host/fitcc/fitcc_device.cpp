/*
 * Keeps one location type per column, all LAB at first, so every y of a column reports the same
 * type. A negative width gives an empty grid.
 */
#include "fitcc/fitcc_device.h"

#include "msg/msg.h"

FITCC_DEVICE::FITCC_DEVICE(int nx, int ny)
    : m_nx(nx), m_ny(ny), m_column_types(nx > 0 ? nx : 0, FITCC_LOCATION_LAB) {}

int FITCC_DEVICE::get_physical_location_type(int x, int y, int) const {
  if (x < 0 || y < 0 || x >= m_nx || y >= m_ny) return -1;
  return m_column_types[x];
}

void FITCC_DEVICE::set_column_type(int x, int type) {
  MSG_ASSERT(x >= 0 && x < m_nx, "FITCC");
  m_column_types[x] = type;
}
