/*
 * Reports the clocks of the netlist the analyser currently holds, with each clock's declared
 * period and a Tmin derived from the analyser's WNS map, and lists which clocks reach a given
 * node. Every query resolves the netlist at call time, so answers follow whatever netlist is
 * current, and with none the lists come back empty.
 */
#include "tdc/tdc_clock_util.h"

#include "sta/sta.h"
#include "sta/sta_analysis.h"

namespace {
TDC_CLOCK_UTIL g_clock_util;
}

TDC_CLOCK_UTIL* tdc_get_clock_util() { return &g_clock_util; }

std::vector<TDC_CLOCK_RECORD> TDC_CLOCK_UTIL::get_clocks() const {
  std::vector<TDC_CLOCK_RECORD> out;
  TDB_NETLIST* tdb = sta_get_current_netlist();
  if (!tdb) return out;
  const STA_WNS_MAP map = sta_get_wns_map(tdb);
  for (const TDB_CLOCK& clock : tdb->clocks()) {
    // The entry looked up is the one keyed with this clock's id in all four places of the key.
    auto it = map.find({clock.id, clock.id, clock.id, clock.id});
    // Tmin is the period minus the stored value at index 1: period 5000 with -300 gives 5300, with
    // 200 gives 4800; a clock with no map entry gets 0.
    const int tmin = it == map.end() ? 0 : clock.period - it->second[1];
    out.push_back({clock.id, clock.name, clock.period, tmin, clock.period});
  }
  return out;
}

std::vector<int> TDC_CLOCK_UTIL::get_clock_ids() const {
  std::vector<int> out;
  if (TDB_NETLIST* tdb = sta_get_current_netlist())
    for (const TDB_CLOCK& clock : tdb->clocks()) out.push_back(clock.id);
  return out;
}

bool TDC_CLOCK_UTIL::get_clock(int id, TDC_CLOCK_RECORD& out) const {
  // Each call rebuilds the whole list, WNS map included, so one lookup costs as much as
  // get_clocks.
  for (const TDC_CLOCK_RECORD& r : get_clocks())
    if (r.id == id) {
      out = r;
      return true;
    }
  return false;
}

std::vector<int> TDC_CLOCK_UTIL::get_clocks_of_node(const TDB_NODE* node) const {
  std::vector<int> out;
  if (!node || node->is_deleted()) return out;
  STA_ANALYSIS& analysis = STA_ANALYSIS::of(node->get_netlist());
  // Brings the analysis up to date first so has_clock sees edits made since the last update.
  analysis.incremental_update();
  // k runs over the analysis's clock indices, which is why the result comes out ascending.
  for (int k = 0; k < analysis.num_clocks(); ++k)
    if (analysis.has_clock(node->get_id(), k)) out.push_back(k);
  return out;
}
