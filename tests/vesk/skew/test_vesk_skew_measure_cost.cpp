// What the direct-mode measurement of the clock-delay settings costs: the
// settings in between are only read, so the whole sequence times the design
// once, after the restore, and leaves timing that a fresh analysis agrees
// with. A register that starts on a setting of its own is measured from 0
// like the others and ends on its setting.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/vesk_flow.h"
#include "skew/vesk_skew_core.h"
#include "skew/vesk_skew_state.h"
#include "sta/sta.h"
#include "sta/sta_test_hooks.h"
#include "timing/vesk_wns_compare.h"
#include "vesk_skew_fixture.h"

namespace {

struct START_CASE {
  const char* name;
  int r2_datum;       // datum 72 of R2 before the run
  int r2_arc_before;  // R2's clock arc then, slow corner (ps)
};

class SkewMeasurementCost : public ::testing::TestWithParam<START_CASE> {};

TEST_P(SkewMeasurementCost, TimesTheDesignOnceAndLeavesItAsItWas) {
  const START_CASE& c = GetParam();
  SKEW_FIXTURE f;
  SKEW_FIXTURE::set_setting(f.r2, c.r2_datum);
  f.start(false);
  std::vector<VESK_EDGE_DELAY> arc;
  ASSERT_TRUE(f.api->get_flop_clock_delays(f.r2, arc));
  ASSERT_EQ(arc.front().max_rise, c.r2_arc_before);
  const VESK_WNS_MAP before = sta_get_wns_map(f.api->m_tdb_netlist);

  VESK_FLOW flow(VESK_POST_ROUTE_GREEDY_SKEW);
  ASSERT_GT(flow.size(), 0);
  auto* step = dynamic_cast<VESK_SKEW_CORE*>(&flow.algorithm(0));
  ASSERT_NE(step, nullptr);
  s_first_skew_step = true;
  const int updates = host_test::sta_full_update_count();
  step->prepare_run();
  EXPECT_EQ(host_test::sta_full_update_count() - updates, 1);

  auto all = [](int slow, int fast) {
    return std::vector<VESK_EDGE_DELAY>{{slow, slow, slow, slow}, {fast, fast, fast, fast}};
  };
  auto cached = VESK_SKEW_CORE::m_flop_clk_delay_cache.find(f.r2->get_input_term_by_type(DB_CLOCK));
  ASSERT_NE(cached, VESK_SKEW_CORE::m_flop_clk_delay_cache.end());
  EXPECT_EQ(cached->second, (std::vector<std::vector<VESK_EDGE_DELAY>>{all(100, 60), all(225, 135), all(350, 210)}));

  EXPECT_EQ(SKEW_FIXTURE::setting(f.r2), c.r2_datum == 0 ? 0 : 2);
  ASSERT_TRUE(f.api->get_flop_clock_delays(f.r2, arc));
  EXPECT_EQ(arc.front().max_rise, c.r2_arc_before);
  EXPECT_TRUE(vesk_compare_wns_maps(sta_get_wns_map(f.api->m_tdb_netlist), before, nullptr));
  // What is kept agrees with a fresh full analysis of the netlist as it is.
  EXPECT_TRUE(sta_incr_check_slack());
}

INSTANTIATE_TEST_SUITE_P(Starts, SkewMeasurementCost,
                         ::testing::Values(START_CASE{"AllOnZero", 0, 0}, START_CASE{"R2OnSetting2", 2, 225}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
