// The fitter's view of the device grid: size and the physical location type of
// every (x, y). Types use the element-kind numbers: 644 LAB cell, 645 LAB
// cell that can hold LUT-RAM, 7 I/O.
#pragma once

#include <vector>

class FITCC_DEVICE {
 public:
  // A grid of LAB cells; callers mark other columns with set_column_type.
  FITCC_DEVICE(int nx, int ny);
  int get_nx() const { return m_nx; }
  int get_ny() const { return m_ny; }
  // -1 outside the grid. `z` is accepted for the fitter's signature; the
  // stand-in has one type per (x, y).
  int get_physical_location_type(int x, int y, int z) const;
  void set_column_type(int x, int type);

 private:
  int m_nx;
  int m_ny;
  std::vector<int> m_column_types;
};

constexpr int FITCC_LOCATION_LAB = 644;
constexpr int FITCC_LOCATION_MLAB = 645;
constexpr int FITCC_LOCATION_IO = 7;
