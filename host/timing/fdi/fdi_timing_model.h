// The device timing model: LUT cell-arc delays of the delay model, per
// corner, in seconds.
#pragma once

#include <array>
#include <memory>
#include <vector>

class FDI_CELL_DELAY {
 public:
  explicit FDI_CELL_DELAY(std::array<float, 8> values) : m_values(values) {}
  // edge 0 max rise, 1 max fall, 2 min rise, 3 min fall; point 0 slow corner,
  // 1 fast corner. Seconds.
  float get_delay(int edge, int point, int reserved) const;

 private:
  std::array<float, 8> m_values;  // edge-major per point: point * 4 + edge
};

class FDI_TIMING_MODEL {
 public:
  // Null for the invalid model (0). The family is the current device's when
  // `device` is the current device, else the generic one.
  static std::shared_ptr<const FDI_TIMING_MODEL> get_timing_model(int device, int die, int model, const void*,
                                                                   const void*, bool, bool, bool);
  explicit FDI_TIMING_MODEL(int family);
  int get_family() const { return m_family; }
  // The arc from LUT input `input` (0 = A) to output `output`; null when the
  // LUT has no such input.
  const FDI_CELL_DELAY* get_lut_arc_delay(unsigned input, unsigned output) const;

 private:
  int m_family;
  std::vector<FDI_CELL_DELAY> m_lut_arcs;
};
