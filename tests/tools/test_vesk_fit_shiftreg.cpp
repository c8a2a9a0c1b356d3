// Shift registers into MLAB columns through vesk_fit: the example converted
// at stage 1 and written out, then reloaded, placed and routed; the file
// reloads with the same netlist and timing as written.
#include <gtest/gtest.h>

#include <regex>

#include "design/design_file.h"
#include "design/host_design.h"
#include "host_test/atom_netlist_digest.h"
#include "vesk_fit_runs.h"
#include "vesk_run_program.h"
#include "vesk_test_support.h"

namespace {

PROGRAM_RESULT fit(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), VESK_FIT_PATH);
  return run_program(arguments);
}

std::string digest(const std::string& path) {
  std::string error;
  std::unique_ptr<HOST_DESIGN> design = design_read_json(path, error);
  return design ? host_test::atom_netlist_digest(*design->netlist()) : "unreadable: " + error;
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
    EXPECT_EQ(digest("again.json"), digest("out.json"));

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

}  // namespace
