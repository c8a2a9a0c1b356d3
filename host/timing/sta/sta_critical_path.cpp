#include "sta/sta_critical_path.h"

#include <algorithm>

#include "sta/sta.h"
#include "sta/sta_analysis.h"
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
  analysis.set_all_corners(true);
  const int cpd = sta_critical_path_delay(netlist);
  analysis.set_all_corners(saved);
  return cpd;
}

int sta_get_node_worst_setup_slack(TDB_NODE* node) {
  int slack = 0x7fffffff;
  for (const auto& [domain, values] : sta_get_node_wns_map(node, true)) slack = std::min(slack, values[1]);
  return slack;
}
