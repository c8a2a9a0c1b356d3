#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "vesk_run_program.h"

namespace {

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(VeskFitBlif, LoadsPacksAndPlacesABlifFileWithProgress) {
  const PROGRAM_RESULT r =
      run_program({VESK_FIT_PATH, std::string(VESK_SOURCE_DIR) + "/examples/carry.blif"});
  EXPECT_EQ(r.status, 0) << r.output;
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

}  // namespace
