/*
 * Runs vesk_fit on BLIF netlists through run_program and checks its output. The cases are a packed
 * and placed example with progress lines, an oversized .names reported with its file and line,
 * timing through a combinational loop, a gated clock and a falling-edge register, and names with a
 * byte that is not UTF-8 surviving a write to JSON and a reload. Each netlist is written into the
 * system temporary directory and removed at the end of its test.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "vesk_run_program.h"
#include "vesk_test_support.h"

namespace {

TEST(VeskFitBlif, LoadsPacksAndPlacesABlifFileWithProgress) {
  const PROGRAM_RESULT r =
      run_program({VESK_FIT_PATH, std::string(VESK_SOURCE_DIR) + "/examples/carry.blif"});
  EXPECT_EQ(r.status, 0) << r.output;
  // Each fragment only has to appear somewhere in the output, in any order.
  for (const char* part :
       {"] Reading ", "] Packing 83 LUTs and 64 registers into LABs", "] Placing ",
        "] Design loaded", "design 'carry'", "  ff: 64\n", "  clk: 2000 ps\n"})
    EXPECT_TRUE(has(r.output, part)) << part << "\n" << r.output;
}

TEST(VeskFitBlif, BadBlifNamesFileAndLine) {
  const std::string path = (std::filesystem::temp_directory_path() / "vesk_fit_bad.blif").string();
  std::ofstream(path) << ".model t\n.inputs a\n.outputs y\n.names a b c d e f g y\n1111111 1\n";
  const PROGRAM_RESULT r = run_program({VESK_FIT_PATH, path});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(has(r.output, path + ":4: '.names' for 'y' has 7 inputs; the device's LUTs have 6"))
      << r.output;
  std::filesystem::remove(path);
}

TEST(VeskFitBlif, TimesALoopAGatedClockAndAFallingEdgeRegister) {
  // l1 and l2 form a loop; q1 sits on clk gated by en, q2 on clk's falling edge.
  const std::string path = (std::filesystem::temp_directory_path() / "vesk_fit_loopy.blif").string();
  // gclk = clk & en, l1 = a & l2, l2 = l1 | q2 and d1 = !l2. q1 latches d1 on gclk's rising edge
  // and q2 latches q1 on clk's falling edge. l1 and l2 feed each other, and l2 enters l1 as its
  // second input, DATAB.
  std::ofstream(path) << ".model loopy\n.inputs clk en a\n.outputs y z\n"
                         ".names clk en gclk\n11 1\n.names a l2 l1\n11 1\n.names l1 q2 l2\n1- 1\n-1 1\n"
                         ".names l2 d1\n0 1\n.latch d1 q1 re gclk 0\n.latch q1 q2 fe clk 0\n"
                         ".names l2 y\n1 1\n.names q2 z\n1 1\n.end\n";
  const PROGRAM_RESULT r = run_program({VESK_FIT_PATH, path, "--stage", "8"});
  EXPECT_EQ(r.status, 0) << r.output;
  for (const char* part :
       {"Warning (STA): Combinational loop through 2 atoms: l1, l2; timing is broken at l2|OUT_9 -> l1|DATAB",
        "clocks: 1\n  clk: 2000 ps\n", "timing endpoints: 4 (0 unconstrained)", "stage 8: done", "  clk: WNS "})
    EXPECT_TRUE(has(r.output, part)) << part << "\n" << r.output;
  EXPECT_FALSE(has(r.output, "Internal Error")) << r.output;
  std::filesystem::remove(path);
}

TEST(VeskFitBlif, NamesThatAreNotUtf8AreWrittenAndReadBack) {
  const auto dir = std::filesystem::temp_directory_path();
  const std::string path = (dir / "vesk_fit_bytes.blif").string(), out = (dir / "vesk_fit_bytes.json").string();
  // Byte 0xff makes the input name "a\xff" invalid as UTF-8; it is used as both the pad and the
  // latch's data input.
  std::ofstream(path) << ".model t\n.inputs clk a\xff\n.outputs y\n.latch a\xff y re clk 0\n.end\n";
  const PROGRAM_RESULT first = run_program({VESK_FIT_PATH, path, "-o", out});
  ASSERT_EQ(first.status, 0) << first.output;
  const PROGRAM_RESULT second = run_program({VESK_FIT_PATH, out});
  EXPECT_EQ(second.status, 0) << second.output;
  // The reloaded design must print the same summary from "atoms:" onward, so the name survived the
  // round trip.
  EXPECT_EQ(second.output.substr(second.output.find("atoms:")), first.output.substr(first.output.find("atoms:")));
  std::filesystem::remove(path);
  std::filesystem::remove(out);
}

}  // namespace
