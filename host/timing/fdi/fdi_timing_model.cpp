/*
 * Builds one model per family: for each of eight LUT inputs, the delay model's input delay is
 * scaled to two standard corners and converted from ps to seconds. The results are handed out by
 * input index.
 */
#include "fdi/fdi_timing_model.h"

#include "dev/dev_device.h"
#include "dev/dmgr_utility.h"
#include "pti/pti_delay_model.h"
#include "tdb/tdb_corner.h"

float FDI_CELL_DELAY::get_delay(int edge, int point, int) const {
  // Edges outside 0..3 or points outside 0..1 give 0 rather than reading past the eight stored
  // values.
  if (edge < 0 || edge > 3 || point < 0 || point > 1) return 0.0f;
  return m_values[point * 4 + edge];
}

std::shared_ptr<const FDI_TIMING_MODEL> FDI_TIMING_MODEL::get_timing_model(int device, int, int model, const void*,
                                                                           const void*, bool, bool, bool) {
  if (model == DEV_TIMING_MODEL_INVALID) return nullptr;
  const DEV_DEVICE* current = DMGR_UTILITY::get_current_device();
  const bool same = current && current->get_basic_info()->get_device_enum() == device;
  // No current device, or a device other than the current one, gets family 0.
  return std::make_shared<const FDI_TIMING_MODEL>(same ? current->get_family() : 0);
}

FDI_TIMING_MODEL::FDI_TIMING_MODEL(int family) : m_family(family) {
  const PTI_FAMILY_DELAYS& d = pti_family_delays(family);
  const auto corners = tdb_standard_timing_models(2);
  for (int input = 0; input < 8; ++input) {
    std::array<float, 8> values{};
    for (int point = 0; point < 2; ++point) {
      // Point 0 and point 1 take corners[0] and corners[1]. Rise and fall share one value: the
      // scaled max for edges 0 and 1, and the min derived from it for edges 2 and 3, each times
      // 1e-12.
      const int max = pti_scale_delay(d.lut_input[input], corners[point].get_delay_scale());
      const int min = pti_min_of_max(max);
      const float v[4] = {max * 1e-12f, max * 1e-12f, min * 1e-12f, min * 1e-12f};
      for (int edge = 0; edge < 4; ++edge) values[point * 4 + edge] = v[edge];
    }
    m_lut_arcs.emplace_back(values);
  }
}

const FDI_CELL_DELAY* FDI_TIMING_MODEL::get_lut_arc_delay(unsigned input, unsigned) const {
  // Inputs 8 and above get null; the output argument is not used.
  return input < m_lut_arcs.size() ? &m_lut_arcs[input] : nullptr;
}
