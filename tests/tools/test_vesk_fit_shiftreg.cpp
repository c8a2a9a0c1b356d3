// Shift registers into MLAB columns through vesk_fit: the example converted
// at stage 1 and written out, then reloaded, placed and routed; the file
// reloads with the same netlist and timing as written.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "vesk_fit_runs.h"
#include "vesk_run_program.h"
#include "vesk_test_support.h"

namespace {

PROGRAM_RESULT fit(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), VESK_FIT_PATH);
  return run_program(arguments);
}


TEST(VeskFitShiftreg, TheConvertedExampleReloadsAndRoutes) {
  for (const char* family : {"48", "28"}) {
    SCOPED_TRACE(std::string("family ") + family);
    SCOPED_TEMP_WORKING_DIRECTORY cwd;
    const PROGRAM_RESULT converted = fit({example("shiftreg"), "--family", family, "--stage", "1",
                                          "--post-apl-ble-opts", "--assign", "485=on", "-o", "out.json"});
    ASSERT_EQ(converted.status, 0) << converted.output;
    ASSERT_TRUE(has(converted.output, "Shift Registers Replaced by RAM")) << converted.output;
    // The last WNS the run printed (its host steps' after the stage) is the
    // written design's.
    const std::regex wns(R"(WNS (-?\d+) ps -> (-?\d+) ps)");
    std::string written_wns;
    for (auto it = std::sregex_iterator(converted.output.begin(), converted.output.end(), wns);
         it != std::sregex_iterator(); ++it)
      written_wns = (*it)[2];

    const PROGRAM_RESULT resaved = fit({"out.json", "-o", "again.json"});
    ASSERT_EQ(resaved.status, 0) << resaved.output;
    EXPECT_EQ(design_digest("again.json"), design_digest("out.json"));

    // Stage 1 without the post-APL-BLE list changes nothing: its report
    // gives the reloaded design's timing.
    const PROGRAM_RESULT reloaded = fit({"out.json", "--stage", "1"});
    ASSERT_EQ(reloaded.status, 0) << reloaded.output;
    EXPECT_TRUE(has(reloaded.output, "clk: WNS " + written_wns + " ps -> " + written_wns + " ps")) << reloaded.output;

    const PROGRAM_RESULT routed = fit({"out.json", "--route", "--stage", "32"});
    ASSERT_EQ(routed.status, 0) << routed.output;
    EXPECT_TRUE(has(routed.output, "lutram: ")) << routed.output;
    EXPECT_TRUE(has(routed.output, "atoms without a location before routing")) << "the columns get sites";
    EXPECT_TRUE(has(routed.output, "routing: routed in")) << routed.output;
  }
}

// The example as a design file whose device keeps one LUT-RAM capable LAB
// column, which holds the lines' registers: a candidate that would find no
// capable LAB stays registers (converted, its columns would find no site
// before routing), the others convert and their columns keep the ALEs they
// need through the clustering, so the design routes.
TEST(VeskFitShiftreg, CandidatesWithoutCapableLabsStayRegisters) {
  SCOPED_TEMP_WORKING_DIRECTORY cwd;
  const PROGRAM_RESULT base = fit({example("shiftreg"), "--assign", "485=on", "-o", "base.json"});
  ASSERT_EQ(base.status, 0) << base.output;
  std::string text = file_contents("base.json");
  const size_t open = text.find("\"columns\": [");
  ASSERT_NE(open, std::string::npos);
  const size_t close = text.find(']', open);
  const size_t first = text.find("\"MLAB\"", open);
  ASSERT_LT(first, close) << "the device has a LUT-RAM capable column";
  for (size_t at = text.find("\"MLAB\"", first + 1); at < close; at = text.find("\"MLAB\"", at))
    text.replace(at, 6, "\"LAB\"");
  std::ofstream("few.json") << text;
  const PROGRAM_RESULT r = fit({"few.json", "--stage", "1", "--post-apl-ble-opts", "--assign", "485=on", "--set",
                                "msg_debug_level.VESK=2", "--route"});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(has(r.output, "No free LUT-RAM capable LAB for ")) << r.output;
  EXPECT_TRUE(std::regex_search(r.output, std::regex("Shift registers: .*, [1-9]\\d* converted,"))) << r.output;
  // Said at the default level too: how many stay registers, and why.
  int skipped = 0;
  for (size_t at = r.output.find("No free LUT-RAM capable LAB for "); at != std::string::npos;
       at = r.output.find("No free LUT-RAM capable LAB for ", at + 1))
    ++skipped;
  EXPECT_TRUE(has(r.output, "Info (VESK): " + std::to_string(skipped) + " shift register" + (skipped == 1 ? "" : "s") +
                                " left as registers: no free LUT-RAM capable LAB for " +
                                (skipped == 1 ? "its" : "their") + " columns\n"))
      << r.output;
  EXPECT_FALSE(has(r.output, "no legal free site")) << r.output;
  EXPECT_TRUE(has(r.output, "routing: routed in")) << r.output;
}

// A file where the project's folder should go (a read-only working folder
// is the same case): the run ends normally, every shift register stays
// registers, and one warning names the folder.
TEST(VeskFitShiftreg, AFolderThatCannotBeMadeLeavesTheRegisters) {
  SCOPED_TEMP_WORKING_DIRECTORY cwd;
  std::ofstream("shiftreg_db") << "in the way\n";
  const PROGRAM_RESULT r =
      fit({example("shiftreg"), "--stage", "1", "--post-apl-ble-opts", "--assign", "485=on", "-o", "out.json"});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(std::regex_search(r.output, std::regex(R"(Warning \(VESK\): Cannot write shiftreg_db/mifs: \d+ shift )"
                                                     R"(registers left as registers)")))
      << r.output;
  EXPECT_FALSE(has(r.output, "Shift Registers Replaced by RAM")) << r.output;
  EXPECT_FALSE(has(file_contents("out.json"), R"("type": "lutram")")) << "no column is made";
}

// The recipe without the project setting converts nothing and says why
// without any debug setting.
TEST(VeskFitShiftreg, WithoutTheProjectSettingItSaysWhy) {
  SCOPED_TEMP_WORKING_DIRECTORY cwd;
  const PROGRAM_RESULT r = fit({example("shiftreg"), "--stage", "1", "--ini",
                                std::string(VESK_SOURCE_DIR) + "/examples/recipes/shiftreg.ini"});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(has(r.output, "Info (VESK): No shift register converted to memory: the project setting 485 "
                            "(shift-register inference) is off; --assign 485=on turns it on"))
      << r.output;
}

}  // namespace
