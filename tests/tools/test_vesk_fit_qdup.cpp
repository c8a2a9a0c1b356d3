// vesk_fit with the early duplication pass at stage 1 and the duplicate
// rewiring at stage 8 on the public designs: the duplication table is
// printed, and the Verilog before and after each stage is equivalent once
// every register copy is folded into its original (yosys, berkeley-abc cec).
#include <gtest/gtest.h>

#include <filesystem>
#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "vesk_fit_runs.h"
#include "vesk_run_program.h"
#include "vesk_test_support.h"

namespace {

namespace fs = std::filesystem;

struct QDUP_CASE {
  std::string name;
  std::string design;
  std::vector<std::string> settings;
  std::vector<int> stages;
};

void PrintTo(const QDUP_CASE& c, std::ostream* out) { *out << c.name; }

std::string mcnc(const char* name) { return std::string(VESK_BENCHMARKS_DIR) + "/mcnc6/" + name + ".blif"; }

std::vector<QDUP_CASE> cases() {
  const std::vector<std::string> threshold = {"vesk_run_early_interleave=on", "vesk_early_hff_dup=on",
                                              "vesk_flop_dup_max_fanout=48"};
  // tseng's registers have fewer loads.
  std::vector<std::string> tseng = {"vesk_run_early_interleave=on", "vesk_early_hff_dup=on",
                                    "vesk_flop_dup_max_fanout=16"};
  // At this threshold a LUT copy on s298 worsens the WNS cost and is undone.
  const std::vector<std::string> revert = {"vesk_run_early_interleave=on", "vesk_early_hff_dup=on",
                                           "vesk_flop_dup_max_fanout=24", "vesk_enable_lut_dup=on"};
  std::vector<std::string> rewire = threshold;
  rewire.push_back("vesk_post_quench_dup_rewire=on");
  return {{"diffeq", mcnc("diffeq"), threshold, {1}},
          {"tseng", mcnc("tseng"), tseng, {1}},
          {"s298_revert", mcnc("s298"), revert, {1}},
          {"s298_rewire", mcnc("s298"), rewire, {1, 8}}};
}

std::vector<std::string> split(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> tokens;
  for (std::string t; in >> t;) tokens.push_back(t);
  return tokens;
}

// The original of a register copy: "<original>~DUP..." of the duplication
// passes, "<original>~<i>_<j>_EMULATION_WB_FLOP" of the sector copies; "" for
// any other name.
std::string original_of(const std::string& name) {
  const size_t mark = name.find("~DUP");
  if (mark != std::string::npos) return name.substr(0, mark);
  static const std::regex sector("(.*)~[0-9]+_[0-9]+_EMULATION_WB_FLOP");
  std::smatch m;
  return std::regex_match(name, m, sector) ? m[1].str() : "";
}

// Folds each register copy into its original in a BLIF written by yosys: the
// copy's latch goes and its output net takes the original's name. A copy
// whose latch differs from the original's (data, clock or initial value) is
// kept, so the comparison then fails.
std::string fold_copies(const std::string& blif) {
  std::vector<std::string> lines;
  std::map<std::string, std::vector<std::string>> latch_of;
  std::ifstream in(blif);
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
    const auto t = split(line);
    if (t.size() >= 3 && t[0] == ".latch") latch_of[t[2]] = t;
  }
  std::map<std::string, std::string> rename;
  for (const auto& [out, latch] : latch_of) {
    const std::string name = original_of(out);
    if (name.empty()) continue;
    auto original = latch_of.find(name);
    if (original == latch_of.end()) continue;
    std::vector<std::string> a = latch, b = original->second;
    a[2] = b[2] = "";
    if (a == b) rename[out] = original->first;
  }
  std::ostringstream folded;
  for (const std::string& line : lines) {
    auto t = split(line);
    if (t.size() >= 3 && t[0] == ".latch" && rename.contains(t[2])) continue;
    if (t.empty()) {
      folded << line << "\n";
    } else if ( t[0].rfind(".", 0) != 0 || t[0] == ".names" || t[0] == ".latch" || t[0] == ".outputs") {
      std::string out;
      for (std::string& token : t) {
        auto it = rename.find(token);
        out += (out.empty() ? "" : " ") + (it == rename.end() ? token : it->second);
      }
      folded << out << "\n";
    } else {
      folded << line << "\n";
    }
  }
  return folded.str();
}

// yosys writes the dump as BLIF; with `fold`, copies are folded into their originals.
std::string to_blif(const std::string& dump, const std::string& blif, bool fold) {
  fs::copy_file(dump, blif + ".v", fs::copy_options::overwrite_existing);
  const PROGRAM_RESULT yosys = yosys_write_blif({blif + ".v"}, "VESK_VERILOG", blif);
  if (yosys.status != 0) return yosys.output;
  if (fold) {
    const std::string text = fold_copies(blif);
    std::ofstream(blif) << text;
  }
  return "";
}

class VeskFitQdup : public ::testing::TestWithParam<QDUP_CASE> {};

TEST_P(VeskFitQdup, CopiesAreReportedAndFoldToTheOriginalDesign) {
  const QDUP_CASE& c = GetParam();
  if (!fs::exists(c.design)) GTEST_SKIP() << "design not found at " << c.design;
  SCOPED_TEMP_WORKING_DIRECTORY cwd;
  std::vector<std::string> argv = {VESK_FIT_PATH, c.design};
  for (int s : c.stages) argv.insert(argv.end(), {"--stage", std::to_string(s)});
  for (const std::string& s : c.settings) argv.insert(argv.end(), {"--set", s});
  argv.insert(argv.end(), {"--set", "vesk_dump_verilog_for_verification=on", "--set", "msg_debug_level.VESK=2",
                           "--set", "vesk_rtm_min_success_rate=-1", "--metrics", "metrics.json"});
  const PROGRAM_RESULT r = run_program(argv);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output.find("Internal Error"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("QDUP i=1  Found"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("  Register Duplication\n  Node"), std::string::npos) << r.output;
  EXPECT_NE(file_contents("metrics.json").find("\"Register Duplication\""), std::string::npos);
  if (c.stages.back() == 8) {
    EXPECT_NE(r.output.find("DUP_REWIRE: Redistributing among"), std::string::npos);
  }
  if (c.name == "s298_revert") {
    // A LUT copy that worsened the WNS cost was undone: the cost is back where it was.
    const size_t undone = r.output.find("QDUP after revert wns: ");
    ASSERT_NE(undone, std::string::npos) << r.output;
    int before = 0, after = 0, diff = 0;
    const size_t line = r.output.find("QDUP before wns ", undone);
    ASSERT_EQ(std::sscanf(r.output.c_str() + line, "QDUP before wns %d after wns %d diff %d", &before, &after, &diff), 3);
    EXPECT_EQ(after, before);
    EXPECT_EQ(diff, 0);
  }

  if (!equivalence_tools_on_path()) GTEST_SKIP() << "yosys or berkeley-abc is not installed";
  for (int s : c.stages) {
    std::string golden, revised;
    for (const fs::directory_entry& entry : fs::directory_iterator(".")) {
      const std::string name = entry.path().filename();
      if (name.rfind("_golden_" + std::to_string(s) + "_", 0) == 0) golden = name;
      if (name.rfind("_revised_" + std::to_string(s) + "_", 0) == 0) revised = name;
    }
    ASSERT_FALSE(golden.empty() || revised.empty()) << s;
    ASSERT_EQ(to_blif(golden, "g.blif", true), "");
    ASSERT_EQ(to_blif(revised, "r.blif", true), "");
    std::string said;
    EXPECT_TRUE(abc_equivalent("cec", "g.blif", "r.blif", &said)) << "stage " << s << ": " << said;
  }
  if (c.name != "s298_rewire") return;
  // The check can fail: one copy fed from another register's data is caught.
  ASSERT_EQ(to_blif("_golden_1_VESK_Post_APL-BLE.v", "g.blif", true), "");
  ASSERT_EQ(to_blif("_revised_1_VESK_Post_APL-BLE.v", "broken.blif", false), "");
  std::string text = file_contents("broken.blif");
  std::string other_d;
  std::istringstream scan(text);
  for (std::string line; std::getline(scan, line);) {
    const auto t = split(line);
    if (t.size() >= 3 && t[0] == ".latch" && t[2].find("~DUP") == std::string::npos) other_d = t[1];
  }
  std::istringstream in(text);
  std::string broken;
  bool done = false;
  for (std::string line; std::getline(in, line);) {
    const auto t = split(line);
    if (!done && t.size() >= 3 && t[0] == ".latch" && t[2].find("~DUP") != std::string::npos && t[1] != other_d) {
      line.replace(line.find(t[1]), t[1].size(), other_d);
      done = true;
    }
    broken += line + "\n";
  }
  ASSERT_TRUE(done);
  std::ofstream("broken.blif") << broken;
  std::ofstream("broken_folded.blif") << fold_copies("broken.blif");
  std::string said;
  EXPECT_FALSE(abc_equivalent("cec", "g.blif", "broken_folded.blif", &said)) << said;
}

INSTANTIATE_TEST_SUITE_P(Designs, VeskFitQdup, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return info.param.name; });

// The writeback register of the emulation flow on a device of 2 x 2 clock
// sectors: one copy per sector at stage 1, loads served by their sector's
// copy at stage 8, equivalent once the copies are folded into the master.
TEST(VeskFitSectorCopies, OneCopyPerSectorAndLoadsByTheirSector) {
  SCOPED_TEMP_WORKING_DIRECTORY cwd;
  write_sector_design("", false);
  const PROGRAM_RESULT r = run_program({VESK_FIT_PATH, "sectors.json", "--stage", "1", "--stage", "8", "--set",
                                        "vesk_emulation_flow=on", "--set", "msg_debug_level.VESK=2", "--set",
                                        "vesk_dump_verilog_for_verification=on"});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("Sector sizes: 2, 2"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("Flop : wb~1_1_EMULATION_WB_FLOP, Sector: (1, 1)"), std::string::npos) << r.output;
  for (const char* line : {"Number of Reconnections in Sector (0, 1): 1", "Number of Reconnections in Sector (1, 0): 1",
                           "Number of Reconnections in Sector (1, 1): 1", "Total reconnections done : 4"})
    EXPECT_NE(r.output.find(line), std::string::npos) << line << "\n" << r.output;
  if (!equivalence_tools_on_path()) GTEST_SKIP() << "yosys or berkeley-abc is not installed";
  ASSERT_EQ(to_blif("_golden_8_VESK_Post_Quench.v", "g.blif", true), "");
  ASSERT_EQ(to_blif("_revised_8_VESK_Post_Quench.v", "r.blif", true), "");
  std::string said;
  EXPECT_TRUE(abc_equivalent("cec", "g.blif", "r.blif", &said)) << said;
}

}  // namespace
