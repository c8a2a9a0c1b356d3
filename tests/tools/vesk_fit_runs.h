// Running vesk_fit from a test: the example designs, "--set" keys, the
// per-clock WNS of a stage's report, the netlist of a written design and a
// design of clock sectors for the emulation flow.
#pragma once

#include <fstream>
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

// "sectors.json": the emulation flow's writeback register wb (d -> wb) on a
// device of 2 x 2 clock sectors, with a register load in each sector driving
// an output; `register_attribute` (JSON text, may be empty) goes into every
// register, and wb reads d inverted when asked.
inline void write_sector_design(const std::string& register_attribute, bool wb_reads_inverted) {
  const std::string attribute = register_attribute.empty() ? "" : register_attribute + ", ";
  std::string atoms =
      R"({"name": "clk", "type": "io_pad", "outputs": [{"port": 9, "net": "clk", "global": true}], "eplace": [0, 0]},
         {"name": "d", "type": "io_pad", "outputs": [{"port": 9, "net": "d"}], "eplace": [0, 1]},
         {"name": "wb", "type": "ff", )" + attribute + R"("inputs": [{"port": 20, "net": "d")" +
      (wb_reads_inverted ? R"(, "inverted": true)" : "") +
      R"(}, {"port": 7, "net": "clk", "global": 1}], "outputs": [{"port": 10, "net": "wb"}], "eplace": [1, 1]})";
  const std::pair<int, int> spots[] = {{2, 0}, {2, 3}, {6, 1}, {5, 3}};
  for (int i = 0; i < 4; ++i) {
    const std::string n = std::to_string(i);
    atoms += ",\n{\"name\": \"l" + n + "\", \"type\": \"ff\", " + attribute +
             "\"inputs\": [{\"port\": 20, \"net\": \"wb\"}, {\"port\": 7, \"net\": \"clk\", \"global\": 1}], " +
             "\"outputs\": [{\"port\": 10, \"net\": \"l" + n + "\"}], \"eplace\": [" + std::to_string(spots[i].first) +
             ", " + std::to_string(spots[i].second) + "]}";
    atoms += ",\n{\"name\": \"o" + n + "\", \"type\": \"io_pad\", \"inputs\": [{\"port\": 20, \"net\": \"l" + n +
             "\"}], \"eplace\": [7, " + n + "]}";
  }
  std::ofstream("sectors.json") << R"({"vesk_design": 1, "name": "sectors",
    "device": {"family": 28, "ny": 4, "columns": ["IO", "LAB", "LAB", "LAB", "LAB", "LAB", "LAB", "IO"],
               "clock_sectors": [2, 2]},
    "clocks": [{"name": "clk", "net": "clk", "period_ps": 2000}],
    "assignments": [{"target": "wb", "type": 37, "variable": 647, "value": "ON"}],
    "atoms": [)" << atoms << "]}\n";
}
