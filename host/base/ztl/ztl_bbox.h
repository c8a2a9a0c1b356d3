// Axis-aligned bounding box of the template library: a low and a high corner.
#pragma once

#include <array>

namespace ZTL {

struct DEFAULT_COORDINATE_SPACE {};

template <int DIM, typename T, typename SPACE = DEFAULT_COORDINATE_SPACE>
class BBOX {
 public:
  BBOX() = default;
  BBOX(const std::array<T, DIM>& lo, const std::array<T, DIM>& hi) : m_lo(lo), m_hi(hi) {}

  T lo(int dim) const { return m_lo[dim]; }
  T hi(int dim) const { return m_hi[dim]; }
  bool operator==(const BBOX&) const = default;

 private:
  std::array<T, DIM> m_lo{};
  std::array<T, DIM> m_hi{};
};

}  // namespace ZTL
