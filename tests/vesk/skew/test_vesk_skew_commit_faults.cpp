// The end of a run of skew steps on the routed family-28 pipeline: a run
// that had nothing to commit (no step of it prepared tables) writes nothing,
// re-times nothing and reports no commit; a global run outside the change
// manager writes the settings nearest to the values it kept.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cfg/cfg.h"
#include "core/vesk_flow.h"
#include "skew/vesk_skew_core.h"
#include "skew/vesk_skew_state.h"
#include "sta/sta.h"
#include "tdc/tdc_accessories.h"
#include "vesk_test_support.h"
#include "vesk_skew_fixture.h"

namespace {

// The strategy's flow as a fresh run of skew steps; what it said.
std::vector<std::string> run_flow(VESK_STRATEGY_TYPE strategy) {
  s_first_skew_step = true;
  host_test::THROWING_INTERNAL_ERRORS throwing;
  host_test::MESSAGE_CAPTURE capture;
  EXPECT_NO_THROW(VESK_FLOW(strategy).run());
  return capture.texts();
}

// Strategy 512 with the global step switched off, outside the change
// manager, on a design that fails timing, with the value dump asked for:
// the run ends with its registers, clock arcs and timing as they were, no
// dump and no line of a commit or of its revert.
TEST(SkewUnpreparedRun, EndsWithoutACommit) {
  SCOPED_TEMP_WORKING_DIRECTORY cwd;
  SKEW_FIXTURE f({}, 600);
  SKEW_LOG log;
  f.start(false);
  cfg_set_value("vesk_skew_flop_value_debug", "on");
  cfg_set_value("vesk_debug_timing_gap_limit", "0");
  vesk_read_skew_options();
  VESK_WNS_MAP wns_before;
  f.api->get_wns_map(wns_before);
  ASSERT_LT(vesk_get_wns_cost(wns_before), 0);
  std::vector<VESK_EDGE_DELAY> arc_before;
  ASSERT_TRUE(f.api->get_flop_clock_delays(f.r2, arc_before));
  const std::vector<std::string> said = run_flow(VESK_POST_ROUTE_GLOBAL_SKEW);
  cfg_set_value("vesk_skew_flop_value_debug", "off");
  cfg_set_value("vesk_debug_timing_gap_limit", "-1");
  vesk_read_skew_options();
  for (const char* start : {"Skew commit reverted", "Pre/Post timing gap"})
    EXPECT_FALSE(skew_said_line(said, start)) << testing::PrintToString(said);
  EXPECT_FALSE(std::filesystem::exists("vesk_dump_skew_values.txt"));
  EXPECT_TRUE(s_first_skew_step);
  for (const CDB_ATOM_NODE* reg : {f.r1, f.r2, f.r3}) EXPECT_EQ(SKEW_FIXTURE::setting(reg), 0) << reg->get_name();
  std::vector<VESK_EDGE_DELAY> arc;
  ASSERT_TRUE(f.api->get_flop_clock_delays(f.r2, arc));
  EXPECT_EQ(arc, arc_before);
  VESK_WNS_MAP wns;
  f.api->get_wns_map(wns);
  EXPECT_EQ(vesk_get_wns_cost(wns), vesk_get_wns_cost(wns_before));
}

// A global run outside the change manager on a design whose R2 input path
// fails by far: the run keeps for R2 an ideal value past the first settings
// of its clock. The commit gives R2 the setting of its own table nearest to
// that value without going past it (not the value's place in the ideal
// list, which is no setting) and takes every ideal delay off the clock
// arcs: a fresh analysis of the netlist gives the timing the stage ended
// with.
TEST(SkewGlobalCommit, WritesTheNearestSettingNotPastTheValueTried) {
  SKEW_FIXTURE f({}, 600);
  cfg_set_value("flow_call_global_skew_opt", "on");
  cfg_set_value("vesk_skew_debug_msg", "on");
  SKEW_LOG log;
  f.start(false);
  const std::vector<std::string> said = run_flow(VESK_POST_ROUTE_GLOBAL_SKEW);
  // R2's kept values, in ps, from its tries' success lines.
  int kept = 0;
  const std::string success = fmt::format("SkewOptSuccess[{:8d}]", f.r2->get_id());
  for (const std::string& text : said)
    if (text.rfind(success, 0) == 0) ++kept;
  ASSERT_GT(kept, 1) << testing::PrintToString(said);
  // Each kept try is one place further on the list 0, 30, 50, 75, 110, 150, ...
  const std::vector<int> list = {0, 30, 50, 75, 110, 150, 200, 250, 330, 420, 500, 600};
  const int value = list[size_t(kept)];
  int expected = 0;
  for (size_t k = 1; k < vesk_skew_three_values.size(); ++k)
    if (vesk_skew_three_values[k] <= value) expected = static_cast<int>(k);
  EXPECT_EQ(SKEW_FIXTURE::setting(f.r2), expected) << value << " ps";
  const STA_WNS_MAP wns = sta_get_wns_map();
  tdc_get_accessories()->prepare_full_update();
  sta_full_update_timing(true);
  EXPECT_TRUE(sta_get_wns_map() == wns);
}

}  // namespace
