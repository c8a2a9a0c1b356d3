/*
 * Looks up the module's RACAD export by symbol and calls it on the current design to fill a map
 * from clock edge to skew in ps. It prints how many edges were skewed and the range of skews. It
 * then temporarily adds each skew to all four delays of its edge on every corner, re-times and
 * prints the WNS per clock. The saved delays are then restored and the design re-timed, so the
 * stages' timing is left as it was.
 */
#include "vesk_fit_racad.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <map>
#include <vector>

#include "sta/sta.h"
#include "tdb/tdb_edge.h"
#include "tdb/tdb_netlist.h"
#include "vesk_fit_stages.h"
#include "ztl/ztl_hash_lite.h"

namespace {

using VESK_RACAD_ENTRY = bool (*)(ZTL_HASH_LITE<TDB_EDGE*, int>&, bool);
// The module symbol is looked up by this exact string and cast to VESK_RACAD_ENTRY, so the export
// must match that signature.
constexpr const char* VESK_RACAD_SYMBOL = "_Z10vesk_racadR13ZTL_HASH_LITEIP8TDB_EDGEiEb";

void print_wns(const char* title) {
  std::printf("%s\n", title);
  for (const auto& [clock, wns] : vesk_fit_wns_per_clock())
    std::printf("  %s: WNS %s\n", clock.c_str(), vesk_fit_slack_text(wns).c_str());
}

}  // namespace

int vesk_fit_racad() {
  // A null symbol means the module or the export is not available, and that gives status 2.
  auto racad = reinterpret_cast<VESK_RACAD_ENTRY>(vesk_fit_module_symbol(VESK_RACAD_SYMBOL));
  if (!racad) return 2;
  ZTL_HASH_LITE<TDB_EDGE*, int> skews;
  const bool ok = racad(skews, true);
  // The extremes start at the opposite limits, so the first skew sets both. They are printed only
  // when the map is non-empty.
  int smallest = std::numeric_limits<int>::max();
  int largest = std::numeric_limits<int>::min();
  for (const auto& [edge, skew] : skews) {
    smallest = std::min(smallest, skew);
    largest = std::max(largest, skew);
  }
  if (skews.empty())
    std::printf("RACAD: %s, no clock skews\n", ok ? "done" : "failed");
  else
    std::printf("RACAD: %s, %zu clock edges skewed, skews %d to %d ps\n", ok ? "done" : "failed",
                static_cast<std::size_t>(skews.size()), smallest, largest);
  // With no skews there is nothing to apply or re-time.
  if (skews.empty()) return ok ? 0 : 1;

  TDB_NETLIST* netlist = sta_get_current_netlist();
  const int corners = netlist->get_num_corners();
  // The re-timing below edits no edge, so the map's edges stay valid.
  std::map<TDB_EDGE*, std::vector<TDB_4_DELAYS>> saved;
  for (const auto& [edge, skew] : skews) {
    std::vector<TDB_4_DELAYS>& delays = saved[edge];
    for (int corner = 0; corner < corners; ++corner) {
      delays.push_back(edge->get_4_delays(corner));
      TDB_4_DELAYS skewed = delays.back();
      // All four delays shift by the same skew. For example, a skew of 30 turns max_rise 100 and
      // min_fall 80 into 130 and 110.
      for (int* delay : {&skewed.max_rise, &skewed.min_rise, &skewed.max_fall, &skewed.min_fall}) *delay += skew;
      edge->set_4_delays(skewed, corner);
    }
  }
  sta_full_update_timing(true);
  print_wns("With the RACAD skews:");
  for (const auto& [edge, delays] : saved)
    for (int corner = 0; corner < corners; ++corner) edge->set_4_delays(delays[corner], corner);
  // Re-timing after the restore leaves the timing data matching the original delays for any later
  // user.
  sta_full_update_timing(true);
  return ok ? 0 : 1;
}
