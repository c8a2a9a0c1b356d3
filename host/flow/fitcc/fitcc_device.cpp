/*
 * Forwards grid size and per-location type queries to the referenced device.
 */
#include "fitcc/fitcc_device.h"

#include "dev/dev_device.h"

int FITCC_DEVICE::get_nx() const { return m_device.get_nx(); }
int FITCC_DEVICE::get_ny() const { return m_device.get_ny(); }

int FITCC_DEVICE::get_physical_location_type(int x, int y, int) const {
  // Coordinates outside 0..n-1 return -1 before the device is asked.
  if (x < 0 || y < 0 || x >= get_nx() || y >= get_ny()) return -1;
  return m_device.get_location_type(x, y);
}
