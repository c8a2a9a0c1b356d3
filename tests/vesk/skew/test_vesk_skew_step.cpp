// Greedy skew on a routed family-28 pipeline R1 -> LUTs -> R2 -> LUT -> R3
// whose R2 input path is the critical one: the measurement of each setting's
// clock delay per sink and corner, the results of a first try (also in a LAB
// already on two settings) and what a try that is not kept gives back, the
// revert of a commit that made the design worse, a RACAD run's skews taken
// off the clock edges, and the stage with and without the change manager
// ending on the same settings and timing.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "cfg/cfg.h"
#include "cga/cga.h"
#include "core/vesk_flow.h"
#include "lchip/lchip_vimo_manager.h"
#include "retime/vesk_rtm_flop.h"
#include "skew/vesk_skew_core.h"
#include "skew/vesk_skew_state.h"
#include "sta/sta.h"
#include "tdc/tdc_accessories.h"
#include "util/vesk_message.h"
#include "vesk_test_support.h"
#include "vesk_skew_fixture.h"

namespace {

// Without the change manager the run measures, per sink and corner, what
// settings 1 to 3 put on the register's clock arc (the host's 100, 225 and
// 350 ps, 0.6 of them at the fast corner), and leaves every register on its
// setting.
TEST(SkewMeasurement, GivesTheHostsClockArcDelaysPerSettingAndCorner) {
  SKEW_FIXTURE f;
  f.start(false);
  VESK_FLOW flow(VESK_POST_ROUTE_GREEDY_SKEW);
  VESK_SKEW_CORE* step = SKEW_FIXTURE::first_step(flow);
  ASSERT_NE(step, nullptr);
  s_first_skew_step = true;
  step->prepare_run();
  auto cached = VESK_SKEW_CORE::m_flop_clk_delay_cache.find(f.r2->get_input_term_by_type(DB_CLOCK));
  ASSERT_NE(cached, VESK_SKEW_CORE::m_flop_clk_delay_cache.end());
  auto all = [](int slow, int fast) {
    return std::vector<VESK_EDGE_DELAY>{{slow, slow, slow, slow}, {fast, fast, fast, fast}};
  };
  EXPECT_EQ(cached->second, (std::vector<std::vector<VESK_EDGE_DELAY>>{all(100, 60), all(225, 135), all(350, 210)}));
  for (const CDB_ATOM_NODE* reg : {f.r1, f.r2, f.r3}) EXPECT_EQ(SKEW_FIXTURE::setting(reg), 0) << reg->get_name();
  std::vector<VESK_EDGE_DELAY> arc;
  ASSERT_TRUE(f.api->get_flop_clock_delays(f.r2, arc));
  EXPECT_EQ(arc, all(0, 0));
}

// The run reserves settings 1 to 3 on the first three spare row clocks of a
// DIM_FF register's half-sector region (the others stay free), with or
// without the change manager, and the routing holds them.
TEST(SkewRowClocks, TheRunReservesSettingsOnTheSpareRowClocks) {
  struct CASE {
    int more_clocks;  // besides the register's and R2's clocks
    std::vector<int> settings;
  };
  for (const bool vcm : {true, false})
    for (const CASE& c : {CASE{0, {1, 2, 3, 0}}, CASE{2, {1, 2}}, CASE{4, {}}}) {
      SCOPED_TRACE(testing::Message() << c.more_clocks << " more clocks" << (vcm ? "" : ", direct"));
      SKEW_FIXTURE f;
      f.add_dim_ff(c.more_clocks);
      f.start(vcm);
      VESK_FLOW flow(VESK_POST_ROUTE_GREEDY_SKEW);
      VESK_SKEW_CORE* step = SKEW_FIXTURE::first_step(flow);
      ASSERT_NE(step, nullptr);
      s_first_skew_step = true;
      step->prepare_run();
      const LCHIP_VIMO_MANAGER& vimo =
          vcm ? *f.amu->m_vcm->get_vimo_legality() : *f.api->m_vimo_manager;
      const int region = vimo.get_routed_rowclock(f.dim->get_input_term_by_type(DB_CLOCK)).second;
      auto records = VESK_SKEW_CORE::m_region_row_clocks.find(region);
      ASSERT_NE(records, VESK_SKEW_CORE::m_region_row_clocks.end());
      std::vector<int> recorded, routed;
      for (const VESK_ROW_CLOCK_RECORD& record : records->second) {
        recorded.push_back(record.delay);
        routed.push_back(vimo.get_rowclock_delay_setting(static_cast<int>(record.rowclock)));
        EXPECT_EQ(record.init_gid, -1);
      }
      EXPECT_EQ(recorded, c.settings);
      EXPECT_EQ(routed, c.settings);
    }
}

// The step's first try, made as its flop loop makes it; the tried register
// in `tried`.
VESK_SKEW_TRY_RESULT first_try(VESK_SKEW_CORE& step, const CDB_ATOM_NODE** tried) {
  SKEW_FIXTURE::open_run(step);
  step.m_wns_map = sta_get_wns_map(step.m_tdb_api->m_tdb_netlist);
  std::vector<VESK_SKEW_FLOP_ENTRY> queue;
  step.build_flop_queue(queue, true, SKEW_TRY_KEPT);
  if (queue.empty()) {
    ADD_FAILURE() << "no register to try";
    return SKEW_TRY_REFUSED;
  }
  const VESK_SKEW_FLOP_ENTRY& entry = queue.front();
  *tried = entry.flop->m_atom;
  step.m_skew_opt_info_attr[entry.flop->m_cell_kind == ALM_FF ? 1 : 0].insert(entry.clk_loc_key, entry.info);
  const VESK_SKEW_TRY_RESULT result = step.try_flop_skew(entry);
  step.end_run();
  return result;
}

struct TRY_CASE {
  const char* name;
  int start_setting;  // of R2
  VESK_SKEW_TRY_RESULT result;
  int end_setting;
  const char* skew_delta = "5";  // the setup margin a try must leave
};

// Through the change manager: a later clock for R2 is kept; R2 at the last
// setting has nowhere to go; a step that would leave R2's output side less
// than the asked margin is not made. A try that is not kept gives back the
// netlist, the routing and the timing exactly.
TEST(SkewTry, ResultsAndWhatStays) {
  for (const TRY_CASE& c : {TRY_CASE{"kept", 0, SKEW_TRY_KEPT, 1},
                            TRY_CASE{"ceiling", 3, SKEW_TRY_REVERSED_OR_CEILING, 3},
                            TRY_CASE{"lacks margin", 0, SKEW_TRY_LACKS_MARGIN, 0, "100000"}}) {
    SCOPED_TRACE(c.name);
    SKEW_FIXTURE f;
    if (c.start_setting == 3) SKEW_FIXTURE::set_setting(f.r2, 4);
    cfg_set_value("vesk_skew_delta", c.skew_delta);
    f.start(true);
    VESK_FLOW flow(VESK_POST_ROUTE_GREEDY_SKEW);
    auto* step = dynamic_cast<VESK_SKEW_CORE*>(&flow.algorithm(0));
    ASSERT_NE(step, nullptr);
    const VESK_ROUTED_STATE before = f.state();
    const CDB_ATOM_NODE* tried = nullptr;
    EXPECT_EQ(first_try(*step, &tried), c.result);
    EXPECT_EQ(tried, f.r2);
    EXPECT_EQ(SKEW_FIXTURE::setting(f.r2), c.end_setting);
    if (c.result != SKEW_TRY_KEPT) {
      f.expect_state(before);
      continue;
    }
    // The LAB's line of the new setting counts every register that moved.
    int moved = 0;
    for (const CDB_ATOM_NODE* reg : {f.r2, f.r3}) moved += SKEW_FIXTURE::setting(reg) == c.end_setting;
    ASSERT_GT(moved, 1);
    auto lines = VESK_SKEW_CORE::m_clock_skew_type.find(step->get_loc_key(f.r2));
    ASSERT_NE(lines, VESK_SKEW_CORE::m_clock_skew_type.end());
    int users = 0;
    for (const VESK_SKEW_LINE& line : lines->second) users += line.index == c.end_setting ? line.users : 0;
    EXPECT_EQ(users, moved);
  }
}

struct TWO_SETTING_CASE {
  const char* name;
  int r2, r4, r5;  // datum 72
  int r2_after;    // R2's setting index after the kept try
};

// A LAB whose registers already use two settings: R2 joins the smaller one
// from 0, joins the larger one from the smaller, and moves on one setting
// from the larger, so the LAB keeps two settings; the whole run ends with
// LAB tables that agree with the registers.
TEST(SkewTry, ALabOnTwoSettingsKeepsTwo) {
  for (const bool four : {false, true}) {
    for (const TWO_SETTING_CASE& c : {TWO_SETTING_CASE{"joins the smaller", 0, 1, 2, 1},
                                      TWO_SETTING_CASE{"joins the larger", 1, 1, 2, 2},
                                      TWO_SETTING_CASE{"moves on from the larger", 2, 1, 1, 3}}) {
      SCOPED_TRACE(std::string(c.name) + (four ? ", four values" : ""));
      SKEW_FIXTURE f(four ? std::vector<DEV_DEVICE_TRAIT_ENUM>{DEV_DEVICE_TRAIT_4SKEW}
                          : std::vector<DEV_DEVICE_TRAIT_ENUM>{});
      f.add_lab_neighbours();
      SKEW_FIXTURE::set_setting(f.r2, c.r2);
      SKEW_FIXTURE::set_setting(f.r4, c.r4);
      SKEW_FIXTURE::set_setting(f.r5, c.r5);
      f.start(true);
      {
        VESK_FLOW flow(VESK_POST_ROUTE_GREEDY_SKEW);
        auto* step = dynamic_cast<VESK_SKEW_CORE*>(&flow.algorithm(0));
        ASSERT_NE(step, nullptr);
        const CDB_ATOM_NODE* tried = nullptr;
        host_test::THROWING_INTERNAL_ERRORS throwing;
        EXPECT_EQ(first_try(*step, &tried), SKEW_TRY_KEPT);
        EXPECT_EQ(tried, f.r2);
        EXPECT_EQ(SKEW_FIXTURE::setting(f.r2), c.r2_after);
        VESK_SKEW_CORE::clear_static_caches();
      }
      std::set<int> settings;
      for (const CDB_ATOM_NODE* reg : {f.r2, f.r3, f.r4, f.r5})
        if (const int k = SKEW_FIXTURE::setting(reg); k != 0) settings.insert(k);
      EXPECT_LE(settings.size(), 2u);
      // The whole run: tries, the end-of-loop LAB check and the commit.
      host_test::THROWING_INTERNAL_ERRORS throwing;
      s_first_skew_step = true;
      EXPECT_NO_THROW(VESK_FLOW(VESK_POST_ROUTE_GREEDY_SKEW).run());
    }
  }
}

// A run's commit that leaves the WNS cost lower than the run found it (here:
// a start cost no design reaches) puts every pin back where the run found it
// and says so.
TEST(SkewCommit, AWorseCommitIsPutBack) {
  SKEW_FIXTURE f;
  cfg_set_value("msg_debug_level.VESK::SkewOpt", "1");
  // The channel reads its level once a process, maybe before the key was set.
  s_skew_log_active = true;
  VESK_LOG_CHANNEL& channel = vesk_get_rtm_log_channel();
  s_skew_log_active = false;
  const int channel_level = channel.level;
  channel.level = 1;
  cfg_set_value("vesk_domain_max_iter", "1");
  f.start(false);
  VESK_FLOW flow(VESK_POST_ROUTE_GREEDY_SKEW);
  ASSERT_EQ(flow.size(), 1);
  auto* step = dynamic_cast<VESK_SKEW_CORE*>(&flow.algorithm(0));
  ASSERT_NE(step, nullptr);
  s_first_skew_step = true;
  step->run();
  ASSERT_GT(step->m_num_succeeded, 0u);
  VESK_SKEW_CORE::s_run_start_cost = 1;
  host_test::MESSAGE_CAPTURE capture;
  step->postlude();
  bool said = false;
  for (const std::string& text : capture.texts()) said = said || text.rfind("Skew commit reverted: WNS cost ", 0) == 0;
  channel.level = channel_level;
  EXPECT_TRUE(said) << testing::PrintToString(capture.texts());
  for (const CDB_ATOM_NODE* reg : {f.r1, f.r2, f.r3}) EXPECT_EQ(SKEW_FIXTURE::setting(reg), 0) << reg->get_name();
  std::vector<VESK_EDGE_DELAY> arc;
  ASSERT_TRUE(f.api->get_flop_clock_delays(f.r2, arc));
  EXPECT_EQ(arc, (std::vector<VESK_EDGE_DELAY>{{0, 0, 0, 0}, {0, 0, 0, 0}}));
  EXPECT_TRUE(s_first_skew_step);
}

// Skew-based RACAD with the greedy post-route skew steps switched off: the run
// does not read that key, so its postlude still hands the skews out and takes
// them off the clock edges.
TEST(SkewRacad, TheSkewsLeaveTheClockEdgesWithThePostRouteStepsOff) {
  SKEW_FIXTURE f;
  f.start(false);
  cfg_set_value("vesk_run_post_route_skewopt", "off");
  auto arcs = [&] {
    std::vector<std::vector<VESK_EDGE_DELAY>> all;
    for (const CDB_ATOM_NODE* reg : {f.r1, f.r2, f.r3}) {
      all.emplace_back();
      EXPECT_TRUE(f.api->get_flop_clock_delays(reg, all.back()));
    }
    return all;
  };
  const auto before = arcs();
  const STA_WNS_MAP wns = sta_get_wns_map();
  s_first_skew_step = true;
  VESK_FLOW(VESK_SKEW_BASED_RACAD).run();
  EXPECT_FALSE(VESK_SKEW_CORE::m_tdb_edge_skew_map.empty());
  EXPECT_EQ(arcs(), before);
  EXPECT_TRUE(sta_get_wns_map() == wns);
  EXPECT_TRUE(s_first_skew_step);
  VESK_SKEW_CORE::m_tdb_edge_skew_map.clear();
}

// With vesk_skew_flop_value_debug the stage's end writes each register with
// a non-zero setting after the run: its clock pin, id, setting, delay and
// cell mode.
TEST(SkewDump, WritesEveryRegisterWithASetting) {
  SCOPED_TEMP_WORKING_DIRECTORY cwd;
  SKEW_FIXTURE f;
  f.start(true);
  cfg_set_value("vesk_skew_flop_value_debug", "on");
  vesk_read_skew_options();
  s_first_skew_step = true;
  VESK_FLOW(VESK_POST_ROUTE_GREEDY_SKEW).run();
  VESK_SKEW_CORE::dump_skew_values();
  cfg_set_value("vesk_skew_flop_value_debug", "off");
  vesk_read_skew_options();
  ASSERT_GT(SKEW_FIXTURE::setting(f.r2), 0);
  const int values[] = {0, 100, 225, 350};
  std::string expected;
  for (const CDB_ATOM_NODE* reg : {f.r1, f.r2, f.r3})
    if (const int k = SKEW_FIXTURE::setting(reg); k > 0)
      expected += "clock-name:" + VESK_DESIGN::Get()->get_iterm_name(reg->get_input_term_by_type(DB_CLOCK)) +
                  ", flop-ID:" + std::to_string(reg->get_id()) + "\nskew-value:" + std::to_string(k) +
                  ",  real_value:" + std::to_string(values[k]) + ",  cell-mode:" + vesk_cell_mode_name(ALM_FF) + "\n";
  std::ifstream in("vesk_dump_skew_values.txt");
  ASSERT_TRUE(in.good());
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), expected);
}

struct STAGE_END {
  std::vector<int> settings;
  int wns = 0;
  int hold = 0;
  bool operator==(const STAGE_END&) const = default;
};

STAGE_END run_stage(bool vcm, int* wns_before = nullptr, int* hold_before = nullptr) {
  SKEW_FIXTURE f;
  f.start(vcm);
  if (wns_before) *wns_before = sta_get_wns_map().begin()->second[1];
  if (hold_before) *hold_before = SKEW_FIXTURE::worst_hold();
  s_first_skew_step = true;
  VESK_FLOW(VESK_POST_ROUTE_GREEDY_SKEW).run();
  // What the netlist holds, timed afresh.
  tdc_get_accessories()->prepare_full_update();
  sta_full_update_timing(true);
  return {{SKEW_FIXTURE::setting(f.r1), SKEW_FIXTURE::setting(f.r2), SKEW_FIXTURE::setting(f.r3)},
          sta_get_wns_map().begin()->second[1], SKEW_FIXTURE::worst_hold()};
}

// The later clock of R2 shortens the critical path; without the change
// manager the tries time the measured delays, so the run keeps the same
// settings as through the change manager and the committed design has the
// timing that was tried.
TEST(SkewStage, DirectModeKeepsWhatTheChangeManagerKeeps) {
  int wns_before = 0, hold_before = 0;
  const STAGE_END with_vcm = run_stage(true, &wns_before, &hold_before);
  EXPECT_GT(with_vcm.settings[1], 0);
  EXPECT_GT(with_vcm.wns, wns_before);
  EXPECT_GE(with_vcm.hold, std::min(hold_before, 0));
  const STAGE_END direct = run_stage(false);
  EXPECT_EQ(direct.settings, with_vcm.settings);
  EXPECT_EQ(direct.wns, with_vcm.wns);
  EXPECT_EQ(direct.hold, with_vcm.hold);
}

}  // namespace
