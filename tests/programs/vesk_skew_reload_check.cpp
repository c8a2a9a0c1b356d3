// The reload check of a skew stage: the design a vesk_fit run wrote with
// -o, loaded again and timed, against what the run reported. Per clock the
// WNS and TNS after the run's last stage must equal those before the
// reload run's first stage, and so must the worst hold slack; every clock pin
// the skew value dump lists must hold its setting in the written design (a
// register's clock-delay setting, the row-clock setting of a block pin or a
// DIM_FF register), and every register or block clock pin the design holds
// on a non-zero setting must be listed. Used by tests/tools and
// scripts/skew_flow_qor.sh.
// Usage: vesk_skew_reload_check RUN_METRICS RELOAD_METRICS DESIGN.json [DUMP]
// (without DUMP, or when it does not exist, only the timing is compared).
// Prints each difference and "reload check: same" or "reload check:
// DIFFERENT"; exit status 0, 1, or 2 when a file cannot be read.
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <utility>

#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_netlist.h"
#include "cdb/cdb_atom_node.h"
#include "cga/cga.h"
#include "design/design_file.h"
#include "design/host_design.h"
#include "lchip/lchip_vimo_manager.h"
#include "redb/cdb_re_routing.h"

namespace {

using JSON = nlohmann::json;

struct TIMING {
  std::map<std::string, std::pair<JSON, JSON>> clocks;  // WNS, TNS
  JSON worst_hold;
};

bool read_json(const char* path, JSON& out) {
  std::ifstream in(path);
  if (!in) return false;
  out = JSON::parse(in, nullptr, false);
  return !out.is_discarded() && out.contains("stages") && !out["stages"].empty();
}

// The timing after the last stage (`after`) or before the first.
TIMING stage_timing(const JSON& metrics, bool after) {
  const JSON& stage = after ? metrics["stages"].back() : metrics["stages"].front();
  const char* when = after ? "after" : "before";
  TIMING timing;
  for (const JSON& clock : stage["timing"])
    timing.clocks[clock["clock"].get<std::string>()] = {clock[std::string("wns_") + when + "_ps"],
                                                        clock[std::string("tns_") + when + "_ps"]};
  timing.worst_hold = stage[std::string("worst_hold_") + when + "_ps"];
  return timing;
}

int compare_timing(const TIMING& run, const TIMING& reload) {
  int differences = 0;
  for (const auto& [clock, wns_tns] : run.clocks) {
    auto it = reload.clocks.find(clock);
    if (it == reload.clocks.end()) {
      std::printf("%s: timed in the run, not after the reload\n", clock.c_str());
      ++differences;
    } else if (it->second != wns_tns) {
      std::printf("%s: run WNS %s ps, TNS %s ps; reloaded WNS %s ps, TNS %s ps\n", clock.c_str(),
                  wns_tns.first.dump().c_str(), wns_tns.second.dump().c_str(), it->second.first.dump().c_str(),
                  it->second.second.dump().c_str());
      ++differences;
    }
  }
  if (reload.clocks.size() != run.clocks.size()) {
    std::printf("clocks: %zu in the run, %zu after the reload\n", run.clocks.size(), reload.clocks.size());
    ++differences;
  }
  if (run.worst_hold != reload.worst_hold) {
    std::printf("hold: run worst %s ps, reloaded %s ps\n", run.worst_hold.dump().c_str(),
                reload.worst_hold.dump().c_str());
    ++differences;
  }
  return differences;
}

// What a clock pin holds in the design: the register's clock-delay setting
// index and the setting of the row clock it is routed on.
struct HELD {
  int datum = 0;
  int row = 0;
};

bool is_block(const CDB_ATOM_NODE* atom) {
  return atom->is_ram() || atom->is_lutram() || atom->is_mac() || atom->is_fp_mac();
}

// By the pin's timing-node name, as the dump names it.
std::map<std::string, HELD> held_settings(const HOST_DESIGN& design) {
  std::map<std::string, HELD> held;
  const CDB_RE_ROUTING* routing = design.routing();
  for (CDB_ATOM_NODE* atom : design.netlist()->nodes(CDB_TRAVERSE::FLATTEN)) {
    if (!atom->is_ff() && !is_block(atom)) continue;
    for (const CDB_ATOM_ITERM* pin : atom->iterms()) {
      const bool clock = atom->is_ff() ? pin->is_used_as(DB_CLOCK)
                                       : pin->is_connected() && pin->is_global() &&
                                             (pin->is_used_as(DB_CLOCK) || pin->is_used_as(DB_CLK0) ||
                                              pin->is_used_as(DB_CLK1));
      if (!clock) continue;
      HELD h;
      if (atom->is_ff()) h.datum = cga_get_clock_delay_index(atom);
      if (routing) {
        const int rowclock = lchip_routed_rowclock(*routing, *design.device(), pin).first;
        if (rowclock != -1) h.row = routing->get_rowclock_setting(rowclock);
      }
      held[atom->get_name() + "|" + pin->get_wysiwyg_port_name()] = h;
    }
  }
  return held;
}

// The dump's entries: pin name -> (setting index, cell mode).
bool read_dump(const char* path, std::map<std::string, std::pair<int, std::string>>& out) {
  std::ifstream in(path);
  if (!in) return false;
  const std::regex first(R"(clock-name:(.*), flop-ID:-?\d+)");
  const std::regex second(R"(skew-value:(\d+),  real_value:-?\d+,  cell-mode:(\S+))");
  std::string line, name;
  std::smatch m;
  while (std::getline(in, line)) {
    if (std::regex_match(line, m, first))
      name = m[1];
    else if (std::regex_match(line, m, second))
      out[name] = {std::stoi(m[1]), m[2]};
  }
  return true;
}

bool row_clocked(const std::string& mode) {
  return mode == "DIM_FF" || mode == "TAV_LATRAM" || mode == "TAV_RAM" || mode == "TAV_DSP" || mode == "FP_MAC";
}

int compare_settings(const std::map<std::string, std::pair<int, std::string>>& dump,
                     const std::map<std::string, HELD>& held) {
  int differences = 0;
  for (const auto& [name, entry] : dump) {
    const auto& [index, mode] = entry;
    auto it = held.find(name);
    if (it == held.end()) {
      std::printf("%s: the dump lists setting %d (%s); no such clock pin in the design\n", name.c_str(), index,
                  mode.c_str());
      ++differences;
      continue;
    }
    const int holds = row_clocked(mode) ? it->second.row : it->second.datum;
    if (holds != index) {
      std::printf("%s: the dump lists setting %d (%s); the design holds %d\n", name.c_str(), index, mode.c_str(),
                  holds);
      ++differences;
    }
  }
  for (const auto& [name, h] : held) {
    if ((h.datum == 0 && h.row == 0) || dump.count(name)) continue;
    std::printf("%s: the design holds clock-delay setting %d and row-clock setting %d; the dump lists none\n",
                name.c_str(), h.datum, h.row);
    ++differences;
  }
  return differences;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: %s RUN_METRICS RELOAD_METRICS DESIGN.json [DUMP]\n", argv[0]);
    return 2;
  }
  JSON run, reload;
  if (!read_json(argv[1], run) || !read_json(argv[2], reload)) {
    std::fprintf(stderr, "cannot read the stage reports of %s and %s\n", argv[1], argv[2]);
    return 2;
  }
  int differences = compare_timing(stage_timing(run, true), stage_timing(reload, false));
  std::map<std::string, std::pair<int, std::string>> dump;
  if (argc == 5 && read_dump(argv[4], dump)) {
    std::string error;
    std::unique_ptr<HOST_DESIGN> design = design_read_json(argv[3], error);
    if (!design) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 2;
    }
    HOST_DESIGN* current = design.get();
    HOST_DESIGN::set_current(std::move(design));
    differences += compare_settings(dump, held_settings(*current));
  } else {
    std::printf("settings: no skew value dump\n");
  }
  std::printf("reload check: %s\n", differences == 0 ? "same" : "DIFFERENT");
  return differences == 0 ? 0 : 1;
}
