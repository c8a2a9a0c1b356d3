// vesk_fit's stage report of a shift-register conversion: a JSON design of
// three lines on family 28, each pre0, pre1, x[0..15][b], post0, post1 under
// "core" (b = 5, 6, 7). With two registers kept in front of and behind the
// memory, x[0][b] heads each chain and x[1..15][b] are replaced: one row per
// line, in two-level bus notation.
#include <gtest/gtest.h>

#include "vesk_run_program.h"
#include "vesk_test_support.h"

namespace {

TEST(VeskFitShiftregReport, TwoLevelBusNamesAgainstTheirDataColumns) {
  SCOPED_TEMP_WORKING_DIRECTORY dir;
  const std::string design = std::string(VESK_SOURCE_DIR) + "/tests/data/shiftreg/bus_names28.json";
  const PROGRAM_RESULT r =
      run_program({VESK_FIT_PATH, design, "--stage", "1", "--post-apl-ble-opts", "--set", "msg_debug_level.VESK=2",
                   "--set", "vesk_shift_reg_placement_aware_extra_regs=off"},
                  dir.path().string());
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(has(r.output, "Inferred shift register of depth 15, width 3")) << r.output;
  const std::string table =
      "  Stage 1 Physical Synthesis Optimizations/Shift Registers Replaced by RAM\n"
      "  Register Name    ; RAM Name\n"
      "  core|x[1..15][5] ; core|x[0][5]~sr_lutram_dout0\n"
      "  core|x[1..15][6] ; core|x[0][5]~sr_lutram_dout1\n"
      "  core|x[1..15][7] ; core|x[0][5]~sr_lutram_dout2\n";
  EXPECT_TRUE(has(r.output, table)) << r.output;
}

}  // namespace
