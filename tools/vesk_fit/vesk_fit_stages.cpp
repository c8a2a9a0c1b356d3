#include "vesk_fit_stages.h"

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>

#include "cdb/cdb_atom_netlist.h"
#include "design/host_design.h"
#include "sta/sta.h"
#include "tdb/tdb_netlist.h"
#include "tdc/tdc_accessories.h"

namespace {

// The module's entry point as the fitter imports it.
enum VESK_STRATEGY_TYPE : int {};
struct VESK_OPTIONS {
  int strategy;
  bool do_post_apl_ble_opts;
};
using VESK_ENTRY = bool (*)(VESK_STRATEGY_TYPE, VESK_OPTIONS);
constexpr const char* VESK_ENTRY_SYMBOL = "_Z4vesk18VESK_STRATEGY_TYPE12VESK_OPTIONS";

struct TIMING {
  STA_WNS_MAP wns;  // per domain {cost, WNS, TNS}
  int worst_hold;   // over all timing endpoints; 0x7fffffff when none
};

struct SNAPSHOT {
  TIMING timing;
  std::map<unsigned, unsigned> locations;  // atom id -> location index
};

TIMING measure_timing() {
  TIMING timing{sta_get_wns_map(), 0x7fffffff};
  for (TDB_NODE* node : sta_get_timing_endpoints())
    timing.worst_hold = std::min(timing.worst_hold, sta_get_node_worst_hold_slack(node, true));
  return timing;
}

SNAPSHOT take_snapshot() {
  SNAPSHOT snapshot{measure_timing(), {}};
  for (const CDB_ATOM_NODE* atom : HOST_DESIGN::current()->netlist()->nodes(CDB_TRAVERSE::FLATTEN))
    snapshot.locations[atom->get_id()] = atom->get_location_index();
  return snapshot;
}

std::string clock_name(const TDC_INCR_WNS_DOMAIN& domain) {
  if (domain.is_all_domains()) return "all";
  for (const TDB_CLOCK& clock : sta_get_current_netlist()->clocks())
    if (clock.id == domain[0]) return clock.name;
  return "clock " + std::to_string(domain[0]);
}

std::string slack_text(int ps) { return ps == 0x7fffffff ? "-" : std::to_string(ps) + " ps"; }

void report_timing(const TIMING& before, const TIMING& after) {
  STA_WNS_MAP domains = before.wns;
  domains.insert(after.wns.begin(), after.wns.end());
  for (const auto& [domain, unused] : domains) {
    auto value = [&](const STA_WNS_MAP& map, int word) {
      auto it = map.find(domain);
      return it == map.end() ? 0x7fffffff : it->second[word];
    };
    std::printf("  %s: WNS %s -> %s, TNS %s -> %s\n", clock_name(domain).c_str(),
                slack_text(value(before.wns, 1)).c_str(), slack_text(value(after.wns, 1)).c_str(),
                slack_text(value(before.wns, 2)).c_str(), slack_text(value(after.wns, 2)).c_str());
  }
  std::printf("  hold: worst %s -> %s\n", slack_text(before.worst_hold).c_str(),
              slack_text(after.worst_hold).c_str());
}

void report_changes(const SNAPSHOT& before, const SNAPSHOT& after) {
  int created = 0, deleted = 0, moved = 0;
  for (const auto& [id, location] : after.locations) {
    auto it = before.locations.find(id);
    if (it == before.locations.end())
      ++created;
    else if (it->second != location)
      ++moved;
  }
  for (const auto& [id, location] : before.locations) deleted += after.locations.count(id) == 0;
  std::printf("  atoms: %zu -> %zu (%d created, %d deleted, %d moved)\n", before.locations.size(),
              after.locations.size(), created, deleted, moved);
}

}  // namespace

int vesk_fit_run_stages(const std::vector<int>& stages) {
  if (stages.empty()) return 0;
  void* module = dlopen(VESK_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
  VESK_ENTRY entry =
      module ? reinterpret_cast<VESK_ENTRY>(dlsym(module, VESK_ENTRY_SYMBOL)) : nullptr;
  if (!entry) {
    std::fprintf(stderr, "vesk_fit: cannot load the module %s: %s\n", VESK_MODULE_PATH, dlerror());
    return 2;
  }
  if (!sta_get_current_netlist()) tdc_create_timing_netlist(*HOST_DESIGN::current());
  int status = 0;
  for (int stage : stages) {
    const SNAPSHOT before = take_snapshot();
    const auto start = std::chrono::steady_clock::now();
    const bool ok = entry(static_cast<VESK_STRATEGY_TYPE>(stage), VESK_OPTIONS{0, false});
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    const SNAPSHOT after = take_snapshot();
    std::printf("stage %d: %s in %.3f s\n", stage, ok ? "done" : "failed", seconds.count());
    report_timing(before.timing, after.timing);
    report_changes(before, after);
    if (!ok) status = 1;
  }
  return status;
}
