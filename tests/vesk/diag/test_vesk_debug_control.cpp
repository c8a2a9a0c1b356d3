// LAB legality, the analyser's report commands, the corner and the fitter's
// incremental timing, as a developer drives them at a breakpoint.
#include <gtest/gtest.h>

#include "diag/vesk_debug_control.h"
#include "fitcc/fitcc_env.h"
#include "fmain/fmain_vpr_facade.h"
#include "place/lab_manager.h"
#include "vesk_diag_fixture.h"

namespace {

using LINES = std::vector<std::string>;

// The LAB that holds the LUT l; a LAB is legal when its check prints one line naming it.
TEST(VeskDebugControl, LabLegality) {
  VESK_DIAG_FIXTURE f;
  const int lab = f.design->facade().get_lab_mgr()->lab_of_atom(f.l);
  EXPECT_EQ(printed([&] { EXPECT_TRUE(vesk_is_lab_legal(lab)); }), LINES{"LAB " + std::to_string(lab) + " LEGAL"});
  EXPECT_TRUE(vesk_is_ble_netlist_legal());
  // An id with no LAB returns false and says so, rather than being checked.
  EXPECT_EQ(printed([] { EXPECT_FALSE(vesk_is_lab_legal(-1)); }), LINES{"No LAB -1"});
  // Once the design context is gone while the fixture's design remains, both checks fail with "No
  // design" before any LAB is looked up.
  vesk_delete_design();
  EXPECT_EQ(printed([&] { EXPECT_FALSE(vesk_is_lab_legal(lab)); }), LINES{"No design"});
  EXPECT_EQ(printed([] { EXPECT_FALSE(vesk_is_ble_netlist_legal()); }), LINES{"No design"});
}

// Only the analyser's own report commands run; any other text is reported
// as unknown and does nothing else.
TEST(VeskDebugControl, AnalyserCommands) {
  VESK_DIAG_FIXTURE f;
  // At STA debug level 2 the report lines reach the captured messages.
  cfg_set_value("msg_debug_level.STA", "2");
  const LINES report = printed([] { vesk_run_sta_tcl_cmd("report_timing"); });
  ASSERT_GE(report.size(), 2u);
  EXPECT_EQ(report[0], "tcl> report_timing");
  // rfind with position 0 is a prefix test: the first report line must start with the clock's WNS.
  EXPECT_EQ(report[1].rfind("Clock 0: WNS ", 0), 0u) << report[1];
  // Text chained after a known command makes the whole line unknown, so report_timing does not run
  // either.
  EXPECT_EQ(printed([] { vesk_run_sta_tcl_cmd("exec touch hacked; report_timing"); }),
            (LINES{"tcl> exec touch hacked; report_timing", "Command not known: exec touch hacked; report_timing"}));
}

TEST(VeskDebugControl, CornerSwitch) {
  VESK_DIAG_FIXTURE f;
  const TDB_CORNER_MANAGER& corners = f.tdb->get_corner_manager();
  // The slow corner is current at the start; switching to the fast one moves the current index to
  // 1.
  EXPECT_EQ(printed([] { vesk_debug_set_corner("Timing model slow_85c"); }),
            LINES{"Current corner already set to Timing model slow_85c"});
  EXPECT_EQ(printed([] { vesk_debug_set_corner("Timing model fast_0c"); }),
            LINES{"Changed corner to Timing model fast_0c"});
  EXPECT_EQ(corners.get_current_corner_index(), 1);
  // A name that is not an exact debug string leaves the corner at index 1.
  for (const char* unknown : {"fast_0c", "Timing model typ_25c"}) {  // not the debug string; not loaded
    EXPECT_EQ(printed([&] { vesk_debug_set_corner(unknown); }), LINES{std::string("Corner ") + unknown + " not found"});
    EXPECT_EQ(corners.get_current_corner_index(), 1);
  }
}

TEST(VeskDebugControl, PostFitTimingSetUpAgain) {
  VESK_DIAG_FIXTURE f;
  FITCC_ENV* env = FITAPI_FITCC::get_ptr_to_fitcc_env();
  // Each run of the post-fit setup counts as one netlist modification.
  const int before = env->netlist_modifications();
  vesk_debug_run_post_fit_dat();
  EXPECT_EQ(env->netlist_modifications(), before + 1);
  TDC_INCR* utility =
      env->get_tdc_utility_or_create_if_necessary(0, 3, {}, false, false, false, false, nullptr, true, false);
  ASSERT_NE(utility, nullptr);
  // A second run must return the same utility pointer for the same arguments.
  vesk_debug_run_post_fit_dat();  // kept, not made again
  EXPECT_EQ(env->get_tdc_utility_or_create_if_necessary(0, 3, {}, false, false, false, false, nullptr, true, false),
            utility);
}

}  // namespace
