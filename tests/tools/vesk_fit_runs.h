// Running vesk_fit from a test: the example designs, "--set" keys, the
// per-clock WNS of a stage's report and the netlist of a written design.
#pragma once

#include <memory>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "design/design_file.h"
#include "design/host_design.h"
#include "host_test/atom_netlist_digest.h"

inline std::string example(const char* name) { return std::string(VESK_SOURCE_DIR) + "/examples/" + name + ".blif"; }

inline std::vector<std::string> with_keys(std::vector<std::string> argv, const std::vector<std::string>& keys) {
  for (const std::string& key : keys) {
    argv.push_back("--set");
    argv.push_back(key);
  }
  return argv;
}

// Per clock of the stage's report: WNS before and after.
inline std::vector<std::pair<int, int>> clock_wns(const std::string& output) {
  std::vector<std::pair<int, int>> out;
  const std::regex timing(R"(\S+: WNS (-?\d+) ps -> (-?\d+) ps)");
  for (auto it = std::sregex_iterator(output.begin(), output.end(), timing); it != std::sregex_iterator(); ++it)
    out.emplace_back(std::stoi((*it)[1]), std::stoi((*it)[2]));
  return out;
}

// The atom netlist digest of a design file.
inline std::string design_digest(const std::string& path) {
  std::string error;
  std::unique_ptr<HOST_DESIGN> design = design_read_json(path, error);
  return design ? host_test::atom_netlist_digest(*design->netlist()) : "unreadable: " + error;
}
