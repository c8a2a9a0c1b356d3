// Text reports of the analyser: the Tcl command subset, the critical path and
// fmax per clock and corner.
#include <algorithm>
#include <set>

#include "msg/msg.h"
#include "sta/sta.h"
#include "sta/sta_state.h"

// Echoes every command at debug level. A prefix test (rfind at 0) accepts only commands that start
// with "report_timing". For each WNS-map entry it prints the domain key's word 2 with value words
// 1 (WNS) and 2 (TNS), then returns true; any other command returns false.
bool sta_tcl_cmd(const std::string& command) {
  msg_local_vdebug_no_checking_impl("STA", "tcl> %s", command.c_str());
  if (command.rfind("report_timing", 0) != 0) return false;
  for (const auto& [domain, values] : sta_get_wns_map())
    msg_local_vdebug_no_checking_impl("STA", "Clock %d: WNS %d ps, TNS %d ps", domain[2], values[1], values[2]);
  return true;
}

// The all-corners setting is widened only for this report and put back at the end. The scan keeps
// the endpoint and clock with the smallest setup slack; the strict comparison keeps the first one
// found when slacks tie.
void sta_report_critical_path(const char* tag, bool all_corners) {
  STA_ANALYSIS& analysis = STA_ANALYSIS::of(sta_get_current_netlist());
  const bool saved = analysis.all_corners();
  analysis.set_all_corners(saved || all_corners);
  analysis.incremental_update();
  TDB_NETLIST* tdb = sta_get_current_netlist();
  const TDB_NODE* endpoint = nullptr;
  // No slack below TDB_NOTHING_MEASURED leaves endpoint null, and then nothing is printed.
  int worst = TDB_NOTHING_MEASURED, clock = -1;
  for (const TDB_NODE* node : tdb->get_valid_nodes()) {
    if (!analysis.is_endpoint(*node)) continue;
    for (int k = 0; k < analysis.num_clocks(); ++k) {
      const int s = analysis.node_slacks(*node, k).setup;
      if (s < worst) endpoint = node, worst = s, clock = k;
    }
  }
  if (endpoint) {
    // From the endpoint back along the fan-in of equal slack to the launch
    // (a keeper or an input), each node once.
    std::vector<const TDB_NODE*> path{endpoint};
    std::set<const TDB_NODE*> seen{endpoint};
    const TDB_NODE* node = endpoint;
    // Only the endpoint's own step follows data fan-ins; every later step takes all fan-in types.
    int filter = TDB_EDGE_FANIN_TYPE_DATA;
    while (node) {
      const TDB_NODE* next = nullptr;
      for (const TDB_EDGE* e : node->fanin_edges(filter)) {
        const TDB_NODE* src = e->get_src_node();
        // A keeper source is accepted even when already seen, for example the endpoint register
        // feeding itself; a seen non-keeper is skipped so a loop is not walked twice.
        if (analysis.is_broken(*e) || (seen.count(src) && !src->is_keeper())) continue;
        const int s = src->is_keeper() ? worst : analysis.node_slacks(*src, clock).setup;
        if (s == worst && !analysis.in_clock_network(src->get_id())) {
          next = src;
          break;
        }
      }
      if (next) path.push_back(next), seen.insert(next);
      // The walk ends at a keeper (the launch) or when no fan-in carries the worst slack.
      node = next && !next->is_keeper() ? next : nullptr;
      filter = TDB_EDGE_FANIN_TYPE_ALL;
    }
    msg_local_vdebug_no_checking_impl(tag, "Critical path of clock %d, slack %d ps:", clock, worst);
    // The path was gathered endpoint first, so it is printed in reverse to start at the launch.
    for (auto it = path.rbegin(); it != path.rend(); ++it)
      msg_local_vdebug_no_checking_impl(tag, "  %s", (*it)->get_string_name().c_str());
  }
  analysis.set_all_corners(saved);
}

void sta_print_fmax(TDB_NETLIST* tdb, const std::string& title) {
  STA_ANALYSIS& analysis = STA_ANALYSIS::of(tdb);
  analysis.incremental_update();
  msg_local_vdebug_no_checking_impl("STA", "%s", title.c_str());
  for (const TDB_CLOCK& clock : tdb->clocks()) {
    for (const auto& [model, corner] : tdb->get_corner_manager().models_and_corners()) {
      int wns = TDB_NOTHING_MEASURED;
      for (const TDB_NODE* node : tdb->get_valid_nodes())
        if (analysis.is_endpoint(*node)) wns = std::min(wns, analysis.node_slacks(*node, corner, clock.id).setup);
      if (wns == TDB_NOTHING_MEASURED) continue;
      // The path delay is the period minus WNS in ps, and 1e6/ps gives MHz: a period of 10000 and
      // a WNS of -2000 give 12000, which prints 83.33 MHz. A non-positive path prints 0.
      const int path = clock.period - wns;
      msg_local_vdebug_no_checking_impl("STA", "  %s at %s: %.2f MHz", clock.name.c_str(), model->get_name().c_str(),
                                        path > 0 ? 1e6 / path : 0.0);
    }
  }
}
