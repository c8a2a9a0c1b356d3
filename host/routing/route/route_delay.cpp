/*
 * Prices a routed path element by element in slow-corner picoseconds and spreads one sink's chain
 * of such prices over its hops at a scaled corner. route_install_sink_timing feeds the per-element
 * values into route_hop_delays.
 */
#include "route/route_delay.h"

#include "dev/dygr_route_info.h"
#include "pti/pti_connection.h"

int route_element_delay(const PTI_FAMILY_DELAYS& delays, const DYGR_ROUTE_ELEMENT& element,
                        const DYGR_ROUTE_ELEMENT* from) {
  switch (element.get_element_enum()) {
    case DEV_ELEMENT_OUTPUT: return delays.ic_base;
    case DEV_ELEMENT_WIRE_H1:
    case DEV_ELEMENT_WIRE_H4:
    case DEV_ELEMENT_WIRE_V1:
    case DEV_ELEMENT_WIRE_V4: return delays.ic_per_hop * element.get_span();
    case DEV_ELEMENT_TLP:
      if (!from) return delays.intra_lab;
      // The output element already charged ic_base, so the pin takes only the rest and output plus
      // pin cost intra_lab in all. From any other element the pin adds nothing.
      return from->get_element_enum() == DEV_ELEMENT_OUTPUT ? delays.intra_lab - delays.ic_base : 0;
    default: return 0;
  }
}

int route_source_delay(const PTI_FAMILY_DELAYS& delays, const DYGR_ROUTE_ELEMENT* source_slot) {
  return source_slot ? delays.ic_base : 0;
}

int route_sink_entry_delay(const CDB_ATOM_ITERM* sink) {
  return pti_lut_pin_entry_delay(pti_sink_lut_pin(sink));
}

std::vector<TDB_RE_HOP> route_hop_delays(const std::vector<int>& slow_max, double scale) {
  std::vector<TDB_RE_HOP> hops(slow_max.size());
  int total = 0, max_before = 0, min_before = 0;
  for (size_t k = 0; k < slow_max.size(); ++k) {
    total += slow_max[k];
    // Each hop is the difference of scaled running totals, so the shares always add up to the
    // scaled total, whatever rounding the scaling does. Example: slow_max {100, 200} gives totals
    // 100 and 300, and at scale 1 the shares are 100 and 200.
    const int max_now = pti_scale_delay(total, scale);
    const int min_now = pti_scale_delay(pti_min_of_max(total), scale);
    const TDB_4_DELAYS share{max_now - max_before, min_now - min_before, max_now - max_before,
                             min_now - min_before};
    tdb_edge_to_re_hop_order(share, hops[k].delays);
    max_before = max_now;
    min_before = min_now;
  }
  return hops;
}
