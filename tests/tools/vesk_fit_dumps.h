// The golden and revised Verilog dumps of a vesk_fit stage
// (vesk_dump_verilog_for_verification), read by yosys and compared by
// berkeley-abc, and a deliberately broken dump to show the check can fail.
// A design whose power-ups are don't-care is first given defined ones: the
// sequential check starts every register at its power-up, and a moved
// register's start state is only its golden one's image when that is defined.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "design/design_file.h"
#include "design/host_design.h"
#include "host_test/host_test.h"
#include "vesk_run_program.h"
#include "vesk_seq_check.h"
#include "vesk_test_support.h"
#include "vlgo/vlgo_netlist_writer.h"

// The BLIF with every latch's power-up set: all low, or a fixed random mix.
inline std::string with_power_ups(const std::string& blif, const std::string& copy, bool mixed) {
  std::ifstream in(blif);
  std::ofstream out(copy);
  std::mt19937 random(35);
  const std::regex latch(R"(^(\.latch\s+.*\s)[0-3]\s*$)");
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (std::regex_match(line, m, latch)) line = m[1].str() + (mixed && random() % 2 ? "1" : "0");
    out << line << "\n";
  }
  return copy;
}

// The design file `design` with the data input (port 20) of every
// `every`-th register that has one read inverted, written to `copy`; the
// register packer writes such inputs, and a pass that moves or copies a
// register must carry the inversion with it.
inline std::string with_inverted_register_inputs(const std::string& design, const std::string& copy, int every) {
  nlohmann::json file = nlohmann::json::parse(std::ifstream(design));
  int seen = 0;
  for (nlohmann::json& atom : file["atoms"]) {
    if (atom["type"] != "ff" || !atom.contains("inputs")) continue;
    for (nlohmann::json& input : atom["inputs"])
      if (input["port"] == 20 && input.contains("net") && seen++ % every == 0) input["inverted"] = true;
  }
  std::ofstream(copy) << file.dump(1);
  return copy;
}

// The stage's dump in the working directory whose name starts with `side`
// ("_golden_" or "_revised_"); "" when there is none.
inline std::string stage_dump(const std::string& side) {
  for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(".")) {
    const std::string name = entry.path().filename();
    if (name.rfind(side, 0) == 0 && entry.path().extension() == ".v") return name;
  }
  return "";
}

// Writes "_golden.blif" and "_revised.blif" from the stage's dumps in the
// working directory (those of stage `stage` when a run dumped several);
// false, with what yosys said, when one fails or a dump is missing.
inline bool dumps_to_blif(std::string* said, int stage = -1) {
  const std::string of_stage = stage < 0 ? "" : std::to_string(stage) + "_";
  int written = 0;
  for (const std::string& name : {stage_dump("_golden_" + of_stage), stage_dump("_revised_" + of_stage)}) {
    if (name.empty()) continue;
    const PROGRAM_RESULT yosys = yosys_write_blif({name}, "VESK_VERILOG", name.substr(0, name.find('_', 1)) + ".blif");
    if (yosys.status != 0) {
      *said = yosys.output;
      return false;
    }
    ++written;
  }
  if (written != 2) *said = "expected one golden and one revised dump";
  return written == 2;
}

// The stage's dumps are sequentially equivalent from their power-ups (a
// pass that moved, copied or merged registers renamed them), or the same text.
inline void expect_equivalent_dumps(int stage) {
  const std::string of_stage = std::to_string(stage) + "_";
  const std::string golden = stage_dump("_golden_" + of_stage), revised = stage_dump("_revised_" + of_stage);
  ASSERT_FALSE(golden.empty() || revised.empty()) << "no dumps of stage " << stage;
  if (file_contents(golden) == file_contents(revised)) return;
  std::string said;
  ASSERT_TRUE(dumps_to_blif(&said, stage)) << said;
  EXPECT_EQ(vesk_seq_equivalent("_golden.blif", "_revised.blif", 30), "equivalent");
}

// The names of the registers a dump holds: they differ between the golden
// and revised dumps once a stage moved or copied a register, which only a
// sequential check compares.
inline std::set<std::string> dump_registers(const std::string& dump) {
  const std::string text = file_contents(dump);
  const std::regex reg(R"(always @\(posedge \S+ \) (\S+) +<=)");
  std::set<std::string> names;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), reg); it != std::sregex_iterator(); ++it)
    names.insert((*it)[1]);
  return names;
}

// Complements the mask of the LUT in front of the first register of the
// dump; false when the dump has no such LUT.
inline bool complement_first_register_lut(const std::string& dump) {
  std::string text = file_contents(dump);
  const std::regex reg(R"(always @\(posedge \S+ \) \S+ +<= (\S+) ;)");
  size_t z = std::string::npos;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), reg);
       it != std::sregex_iterator() && z == std::string::npos; ++it)
    z = text.find(".Z(" + (*it)[1].str() + " ))");
  if (z == std::string::npos) return false;
  const size_t mask = text.rfind("MASK(64'h", z);
  if (mask == std::string::npos) return false;
  for (size_t i = mask + 9; i < mask + 25; ++i) text[i] = "fedcba9876543210"[std::stoi(text.substr(i, 1), nullptr, 16)];
  std::ofstream(dump) << text;
  return true;
}

// The LUT instance lines of the revised dump that differ from the golden
// dump's line of the same instance: LUTs whose pins or mask changed.
inline std::vector<std::pair<std::string, std::string>> changed_lut_lines(const std::string& golden,
                                                                          const std::string& revised) {
  const std::regex lut(R"(^  VLGO_LUT #\(\.MASK\(64'h[0-9a-f]+\)\) (\S+ ) \(.*$)");
  const auto lines = [&lut](const std::string& file) {
    std::map<std::string, std::string> by_instance;
    std::istringstream in(file_contents(file));
    for (std::string line; std::getline(in, line);)
      if (std::smatch m; std::regex_match(line, m, lut)) by_instance[m[1]] = line;
    return by_instance;
  };
  const std::map<std::string, std::string> before = lines(golden);
  std::vector<std::pair<std::string, std::string>> changed;  // golden line, revised line
  for (const auto& [instance, line] : lines(revised))
    if (const auto it = before.find(instance); it != before.end() && it->second != line)
      changed.emplace_back(it->second, line);
  return changed;
}

// The design file `saved` read back and written as Verilog against the
// stage's revised dump `revised`: "" when both hold the same lines (the
// reader numbers atoms anew, so the order may differ), else what differs.
// A value lost by the file (a power-up, a mask, an inversion) shows here,
// where a timing comparison would not see it. Resets the process.
inline std::string reloaded_verilog_differs(const std::string& saved, const std::string& revised) {
  host_test::reset_process();
  std::string error;
  std::unique_ptr<HOST_DESIGN> loaded = design_read_json(saved, error);
  if (!loaded) return saved + " does not read: " + error;
  HOST_DESIGN::set_current(std::move(loaded));
  const std::string text = VLGO_NETLIST_WRITER::to_text(HOST_DESIGN::current()->netlist(), "VESK_VERILOG");
  host_test::reset_process();
  const auto lines = [](const std::string& verilog) {
    std::multiset<std::string> sorted;
    std::istringstream in(verilog);
    for (std::string line; std::getline(in, line);) sorted.insert(line);
    return sorted;
  };
  const std::multiset<std::string> reloaded = lines(text), dumped = lines(file_contents(revised));
  std::vector<std::string> only_reloaded, only_dumped;
  std::set_difference(reloaded.begin(), reloaded.end(), dumped.begin(), dumped.end(), std::back_inserter(only_reloaded));
  std::set_difference(dumped.begin(), dumped.end(), reloaded.begin(), reloaded.end(), std::back_inserter(only_dumped));
  if (only_reloaded.empty() && only_dumped.empty()) return "";
  return "reloaded only: " + (only_reloaded.empty() ? std::string("-") : only_reloaded.front()) +
         "\nrevised dump only: " + (only_dumped.empty() ? std::string("-") : only_dumped.front()) + " (" +
         std::to_string(only_reloaded.size()) + " and " + std::to_string(only_dumped.size()) + " lines)";
}
