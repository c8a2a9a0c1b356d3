// The fitter's view of the device grid: size and the physical location type of
// every (x, y), in element-kind numbers (644 LAB, 645 LUT-RAM capable LAB,
// 7 I/O, 557 DSP, 558 RAM).
#pragma once

class DEV_DEVICE;

class FITCC_DEVICE {
 public:
  explicit FITCC_DEVICE(const DEV_DEVICE& device) : m_device(device) {}
  int get_nx() const;
  int get_ny() const;
  // -1 outside the grid. The stand-in has one type per (x, y), whatever `z`.
  int get_physical_location_type(int x, int y, int z) const;

 private:
  const DEV_DEVICE& m_device;
};
