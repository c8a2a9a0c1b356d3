#include "pti/pti_delay_model.h"

#include <cmath>
#include <cstdlib>

namespace {
// LUT arcs follow the shape 245, 245, 151, 145, 86, 48 (pin A slowest).
constexpr PTI_FAMILY_DELAYS k_tables[] = {
    // family lut A..H                              tco tsu th carry dsp  ramco ramsu ramth base hop intra ded clkbuf io
    {15, {245, 245, 151, 145, 86, 48, 48, 48}, 110, 60, 40, 25, 900, 400, 90, 50, 70, 50, 80, 20, 40, 200},
    {28, {220, 220, 136, 130, 77, 43, 43, 43}, 95, 50, 35, 20, 780, 350, 80, 45, 60, 42, 70, 15, 35, 180},
    {48, {200, 200, 124, 119, 70, 40, 40, 40}, 85, 45, 30, 18, 700, 320, 70, 40, 55, 38, 65, 15, 30, 170},
    {50, {260, 260, 160, 154, 91, 51, 51, 51}, 120, 65, 45, 28, 950, 420, 95, 55, 75, 55, 85, 25, 45, 220},
};
constexpr PTI_FAMILY_DELAYS k_generic = {0, {245, 245, 151, 145, 86, 48, 48, 48}, 110, 60, 40, 25, 900, 400, 90, 50, 70, 50, 80, 20, 40, 200};

constexpr int k_lut_pin_entry[] = {30, 30, 20, 20, 10, 0};
}  // namespace

const PTI_FAMILY_DELAYS& pti_family_delays(int family) {
  for (const auto& t : k_tables)
    if (t.family == family) return t;
  return k_generic;
}

int pti_distance_delay(const PTI_FAMILY_DELAYS& d, int x1, int y1, int x2, int y2) {
  return d.ic_base + d.ic_per_hop * (std::abs(x2 - x1) + std::abs(y2 - y1));
}

int pti_lut_pin_entry_delay(int index) { return index >= 0 && index < 6 ? k_lut_pin_entry[index] : 0; }

int pti_min_of_max(int max_delay) { return max_delay * 4 / 5; }

int pti_scale_delay(int delay, double scale) { return static_cast<int>(std::lround(delay * scale)); }
