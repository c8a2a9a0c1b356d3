/*
 * Turns each clock domain's worst setup slack into a critical path delay, period minus WNS, and
 * keeps the largest, or 0 without domains.
 */
#include "sta/sta_critical_path.h"

#include <algorithm>

#include "sta/sta.h"
#include "sta/sta_analysis.h"
#include "sta/sta_state.h"
#include "tdb/tdb_netlist.h"

int sta_critical_path_delay(TDB_NETLIST* netlist) {
  int cpd = 0;
  for (const auto& [domain, values] : sta_get_wns_map(netlist)) {
    if (domain.is_all_domains()) continue;
    for (const TDB_CLOCK& clock : netlist->clocks())
      if (clock.id == domain[0]) cpd = std::max(cpd, clock.period - values[1]);
  }
  return cpd;
}

int sta_critical_path_delay_all_corners(TDB_NETLIST* netlist) {
  STA_ANALYSIS& analysis = STA_ANALYSIS::of(netlist);
  const bool saved = analysis.all_corners();
  // The corner setting is restored afterwards, so the caller's view of the analysis is unchanged.
  analysis.set_all_corners(true);
  const int cpd = sta_critical_path_delay(netlist);
  analysis.set_all_corners(saved);
  return cpd;
}

// The node's WNS map without building it: the router asks this of every
// sink at every iteration.
int sta_get_node_worst_setup_slack(TDB_NODE* node) {
  int slack = TDB_NOTHING_MEASURED;
  if (!node || node->is_deleted()) return slack;
  const STA_ANALYSIS& analysis = sta_updated_analysis(node->get_netlist());
  // Keeps TDB_NOTHING_MEASURED unless some clock reports a lower setup slack.
  for (int k = 0; k < analysis.num_clocks(); ++k) slack = std::min(slack, analysis.node_slacks(*node, k).setup);
  return slack;
}
