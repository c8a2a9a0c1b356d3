/*
 * Runs the optimisation stages of a dynamically loaded module on the current design and reports
 * what each stage changed. vesk_fit_run_stages resolves the module's entry point, then for each
 * stage opens a compile-report folder and takes a snapshot: timing, placement and LUT pin
 * rotations. It calls the entry, re-estimates delays when the design is not routed, and takes a
 * second snapshot. compare_timing and compare_atoms turn the two snapshots into a
 * VESK_FIT_STAGE_REPORT, which is printed along with the folder's tables. Each timing query builds
 * the timing netlist first when none exists.
 */
#include "vesk_fit_stages.h"

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "cdb/cdb_atom_netlist.h"
#include "design/host_design.h"
#include "fitcc/fitcc_env.h"
#include "fstep/fstep.h"
#include "pti/pti_delay_annotator.h"
#include "pti/pti_dem_misc.h"
#include "rdb/rdb_report.h"
#include "sta/sta.h"
#include "sta/sta_analysis.h"
#include "tdb/tdb_netlist.h"
#include "tdc/tdc_accessories.h"

namespace {

// The module's entry point as the fitter imports it.
enum VESK_STRATEGY_TYPE : int {};
// Passed by value through a function pointer into the module, so its field order and types must
// match the module's own declaration.
struct VESK_OPTIONS {
  int strategy;
  bool do_post_apl_ble_opts;
};
using VESK_ENTRY = bool (*)(VESK_STRATEGY_TYPE, VESK_OPTIONS);
// The Itanium-mangled name of vesk(VESK_STRATEGY_TYPE, VESK_OPTIONS), looked up with dlsym; any
// change to the entry's signature changes this name.
constexpr const char* VESK_ENTRY_SYMBOL = "_Z4vesk18VESK_STRATEGY_TYPE12VESK_OPTIONS";

// The fitter's stages, by strategy value, in the fitter's order.
constexpr std::pair<int, const char*> STAGES[] = {
    {16, "before BLE placement"},
    {1, "after BLE placement, before clustering"},
    {2, "after clustering"},
    {4, "after legalisation"},
    {8, "after the placer's quench"},
    {1024, "skew-based RACAD, the last stage before routing (its skews reach only a caller: --racad)"},
    {128, "early after routing"},
    {32, "after routing"},
    {64, "after routing, wire-LUT removal"},
    {256, "after routing, greedy skew"},
    {512, "after routing, global skew"},
};

// Timing at one moment, used for both sides of a stage.
struct TIMING {
  STA_WNS_MAP wns;  // per domain {cost, WNS, TNS}
  int worst_hold;   // over all timing endpoints; VESK_FIT_NO_SLACK when none
};

// Everything compared before and after a stage call; lut_pins is filled by take_snapshot after the
// brace initialisation.
struct SNAPSHOT {
  TIMING timing;
  FSTEP_SNAPSHOT placement;
  std::map<unsigned, std::vector<int>> lut_pins;  // LUT id -> the pin of each input
};

// Always the worst over all loaded corners: a post-route stage switches the
// analyser to all corners, and before/after must be measured alike.
TIMING measure_timing() {
  STA_ANALYSIS& analysis = STA_ANALYSIS::of(sta_get_current_netlist());
  const bool saved = analysis.all_corners();
  analysis.set_all_corners(true);
  TIMING timing{sta_get_wns_map(), VESK_FIT_NO_SLACK};
  // worst_hold starts at VESK_FIT_NO_SLACK (INT_MAX), so it stays "no slack" when there are no
  // endpoints; with endpoints at -12 and 30 it ends at -12.
  for (TDB_NODE* node : sta_get_timing_endpoints())
    timing.worst_hold = std::min(timing.worst_hold, sta_get_node_worst_hold_slack(node, true));
  analysis.set_all_corners(saved);
  return timing;
}

SNAPSHOT take_snapshot() {
  SNAPSHOT snapshot{measure_timing(), fstep_snapshot(*HOST_DESIGN::current()), {}};
  for (const CDB_ATOM_NODE* atom : HOST_DESIGN::current()->netlist()->nodes(CDB_TRAVERSE::FLATTEN)) {
    // Only combinational cells count as LUTs for the repin comparison.
    if (!atom->is_lcell_comb()) continue;
    std::vector<int>& pins = snapshot.lut_pins[atom->get_id()];
    // Pins are kept in iterm order, so compare_atoms detects a change in either pin order or input
    // count.
    for (const CDB_ATOM_ITERM* iterm : atom->iterms()) pins.push_back(PTI_DEM_MISC::get_saved_pin_rotation(iterm));
  }
  return snapshot;
}

// Returns "all" for the whole-design domain, else the name of the clock whose id is the domain's
// first element, or "clock <id>" when no clock matches.
std::string clock_name(const TDC_INCR_WNS_DOMAIN& domain) {
  if (domain.is_all_domains()) return "all";
  for (const TDB_CLOCK& clock : sta_get_current_netlist()->clocks())
    if (clock.id == domain[0]) return clock.name;
  return "clock " + std::to_string(domain[0]);
}

void compare_timing(const TIMING& before, const TIMING& after, VESK_FIT_STAGE_REPORT& report) {
  // The union of domains from both sides, so a clock that appears or vanishes during the stage
  // still gets a row.
  STA_WNS_MAP domains = before.wns;
  domains.insert(after.wns.begin(), after.wns.end());
  for (const auto& [domain, unused] : domains) {
    auto value = [&](const STA_WNS_MAP& map, int word) {
      auto it = map.find(domain);
      // Word 1 is WNS and word 2 is TNS; a side lacking the domain reports VESK_FIT_NO_SLACK,
      // printed as "-".
      return it == map.end() ? VESK_FIT_NO_SLACK : it->second[word];
    };
    report.clocks.push_back({clock_name(domain), value(before.wns, 1), value(after.wns, 1),
                             value(before.wns, 2), value(after.wns, 2)});
  }
  report.worst_hold_before = before.worst_hold;
  report.worst_hold_after = after.worst_hold;
}

// An atom whose LAB slot or location changed counts as moved.
void compare_atoms(const SNAPSHOT& before, const SNAPSHOT& after, VESK_FIT_STAGE_REPORT& report) {
  report.atoms_before = static_cast<int>(before.placement.size());
  report.atoms_after = static_cast<int>(after.placement.size());
  report.created = report.deleted = 0;
  // Counts by id: before {1,2,3} and after {2,3,4,5} give 2 created and 1 deleted.
  for (const auto& [id, placement] : after.placement) report.created += before.placement.count(id) == 0;
  for (const auto& [id, placement] : before.placement) report.deleted += after.placement.count(id) == 0;
  report.moved = fstep_count_moved(before.placement, after.placement);
  report.repinned = 0;
  for (const auto& [id, pins] : after.lut_pins) {
    auto it = before.lut_pins.find(id);
    // Only LUTs present on both sides are compared, so created LUTs never count as repinned.
    report.repinned += it != before.lut_pins.end() && it->second != pins;
  }
}

void print_report(const VESK_FIT_STAGE_REPORT& report) {
  std::printf("stage %d: %s in %.3f s\n", report.strategy, report.ok ? "done" : "failed",
              report.seconds);
  for (const VESK_FIT_CLOCK_TIMING& clock : report.clocks)
    std::printf("  %s: WNS %s -> %s, TNS %s -> %s\n", clock.clock.c_str(),
                vesk_fit_slack_text(clock.wns_before).c_str(), vesk_fit_slack_text(clock.wns_after).c_str(),
                vesk_fit_slack_text(clock.tns_before).c_str(), vesk_fit_slack_text(clock.tns_after).c_str());
  std::printf("  hold: worst %s -> %s\n", vesk_fit_slack_text(report.worst_hold_before).c_str(),
              vesk_fit_slack_text(report.worst_hold_after).c_str());
  std::printf("  atoms: %d -> %d (%d created, %d deleted, %d moved)\n", report.atoms_before,
              report.atoms_after, report.created, report.deleted, report.moved);
  std::printf("  LUTs with inputs on other pins: %d\n", report.repinned);
}

// The tables of the stage's report folder and of its sub-folders, printed and
// kept for the metrics; a sub-folder's tables are named "<folder>/<table>".
void collect_tables(const RDB_FOLDER& folder, const std::string& path, VESK_FIT_STAGE_REPORT& report) {
  for (const auto& table : folder.tables()) {
    const std::string name = path + table->get_name();
    std::printf("  %s%s", path.c_str(), table->to_text().c_str());
    std::vector<std::vector<std::string>> rows;
    for (const auto& row : table->rows()) rows.push_back(row->get_texts());
    report.tables.emplace_back(name, std::move(rows));
  }
  // Recurses with the path extended, so a table in sub-folder b of a gives the name "a/b/<table>".
  for (const auto& sub : folder.folders()) collect_tables(*sub, path + sub->get_name() + "/", report);
}

}  // namespace

std::string vesk_fit_slack_text(int ps) { return ps == VESK_FIT_NO_SLACK ? "-" : std::to_string(ps) + " ps"; }

int vesk_fit_worst_wns() {
  if (!sta_get_current_netlist()) tdc_create_timing_netlist(*HOST_DESIGN::current());
  int worst = VESK_FIT_NO_SLACK;
  // The minimum includes the "all" domain's WNS; with no domains the result is VESK_FIT_NO_SLACK.
  for (const auto& [domain, values] : measure_timing().wns) worst = std::min(worst, values[1]);
  return worst;
}

std::vector<std::pair<std::string, int>> vesk_fit_wns_per_clock() {
  if (!sta_get_current_netlist()) tdc_create_timing_netlist(*HOST_DESIGN::current());
  std::vector<std::pair<std::string, int>> clocks;
  for (const auto& [domain, values] : measure_timing().wns) clocks.emplace_back(clock_name(domain), values[1]);
  return clocks;
}

std::vector<std::pair<std::string, int>> vesk_fit_critical_path_per_clock() {
  if (!sta_get_current_netlist()) tdc_create_timing_netlist(*HOST_DESIGN::current());
  std::vector<std::pair<std::string, int>> paths;
  for (const auto& [domain, values] : measure_timing().wns) {
    // The whole-design domain has no period, and a missing WNS would give a meaningless path
    // length.
    if (domain.is_all_domains() || values[1] == VESK_FIT_NO_SLACK) continue;
    for (const TDB_CLOCK& clock : sta_get_current_netlist()->clocks())
      if (clock.id == domain[0]) paths.emplace_back(clock.name, clock.period - values[1]);
  }
  return paths;
}

bool vesk_fit_is_stage(int stage) {
  return std::any_of(std::begin(STAGES), std::end(STAGES), [&](const auto& s) { return s.first == stage; });
}

std::string vesk_fit_stage_help() {
  std::string text;
  for (const auto& [stage, what] : STAGES) {
    const std::string number = std::to_string(stage);
    // Right-aligns the number in 8 columns, so 1024 is preceded by 4 spaces.
    text += std::string(8 - number.size(), ' ') + number + "  " + what + "\n";
  }
  return text;
}

VESK_FIT_ENDPOINTS vesk_fit_count_endpoints() {
  if (!sta_get_current_netlist()) tdc_create_timing_netlist(*HOST_DESIGN::current());
  const STA_ENDPOINT_COUNT count = sta_count_endpoints();
  return {count.endpoints, count.unconstrained};
}

void* vesk_fit_module_symbol(const char* symbol) {
  // RTLD_NOW resolves all of the module's symbols at load time, so a missing dependency fails here
  // rather than mid-stage; RTLD_LOCAL keeps its symbols out of later lookups.
  void* module = dlopen(VESK_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
  void* found = module ? dlsym(module, symbol) : nullptr;
  if (!found) std::fprintf(stderr, "vesk_fit: cannot load %s of the module %s: %s\n", symbol, VESK_MODULE_PATH, dlerror());
  return found;
}

int vesk_fit_run_stages(const std::vector<int>& stages,
                        std::vector<VESK_FIT_STAGE_REPORT>& reports, bool post_apl_ble_opts) {
  // An empty stage list returns success without loading the module.
  if (stages.empty()) return 0;
  auto entry = reinterpret_cast<VESK_ENTRY>(vesk_fit_module_symbol(VESK_ENTRY_SYMBOL));
  if (!entry) return 2;
  if (!sta_get_current_netlist()) tdc_create_timing_netlist(*HOST_DESIGN::current());
  int status = 0;
  for (int stage : stages) {
    RDB_REPORT* compile_report = HOST_DESIGN::current()->fitcc_env().get_cmp()->get_report();
    // Opened before the call so that the tables the stage writes land in this folder; it stays
    // open until collect_tables has read it.
    RDB_FOLDER* folder = compile_report->open_folder("Stage " + std::to_string(stage));
    // Snapshotted after the folder opens but before the clock starts, so measuring time is
    // excluded from seconds.
    const SNAPSHOT before = take_snapshot();
    const auto start = std::chrono::steady_clock::now();
    // The stage number goes in the strategy argument; the options' strategy field is always 0.
    const bool ok = entry(static_cast<VESK_STRATEGY_TYPE>(stage), VESK_OPTIONS{0, post_apl_ble_opts});
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    // The stage ends with the delays its placement is committed with.
    if (!HOST_DESIGN::current()->is_routed()) pti_reestimate_unplaced_connections();
    const SNAPSHOT after = take_snapshot();
    // Value-initialised so every count starts at zero before the comparisons fill it.
    VESK_FIT_STAGE_REPORT report{};
    report.strategy = stage;
    report.ok = ok;
    report.seconds = seconds.count();
    compare_timing(before.timing, after.timing, report);
    compare_atoms(before, after, report);
    print_report(report);
    collect_tables(*folder, "", report);
    compile_report->close_folder();
    reports.push_back(std::move(report));
    // A failing stage sets status 1 but does not stop the later stages.
    if (!ok) status = 1;
  }
  return status;
}
