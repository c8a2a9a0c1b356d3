// Whole global and skew-based RACAD runs that commit nothing on the routed
// family-28 pipeline: they end with the registers on their settings and the
// timing a fresh analysis of the netlist gives, whatever the run tried
// (ideal clock-edge delays, the pre-shift of earlier clocks), and without
// stopping on registers they cannot handle.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <vector>

#include "cfg/cfg.h"
#include "core/vesk_exports.h"
#include "core/vesk_flow.h"
#include "skew/vesk_racad.h"
#include "skew/vesk_racad_mgr.h"
#include "skew/vesk_skew_core.h"
#include "skew/vesk_skew_state.h"
#include "sta/sta.h"
#include "tdb/tdb_edge.h"
#include "tdb/tdb_netlist.h"
#include "tdc/tdc_accessories.h"
#include "vesk_test_support.h"
#include "vesk_skew_fixture.h"

namespace {

// Every keeper's clock arc, on every corner.
std::vector<std::vector<VESK_EDGE_DELAY>> clock_arcs(VESK_TDB_API& api, const CDB_ATOM_NETLIST& netlist) {
  std::vector<std::vector<VESK_EDGE_DELAY>> all;
  for (CDB_ATOM_NODE* atom : netlist.nodes()) {
    if (!atom->is_ff()) continue;
    all.emplace_back();
    api.get_flop_clock_delays(atom, all.back());
  }
  return all;
}

std::vector<int> settings(const CDB_ATOM_NETLIST& netlist) {
  std::vector<int> all;
  for (CDB_ATOM_NODE* atom : netlist.nodes())
    if (atom->is_ff()) all.push_back(SKEW_FIXTURE::setting(atom));
  return all;
}

struct RUN_CASE {
  const char* name;
  VESK_STRATEGY_TYPE strategy;
  bool vcm;
  std::vector<std::pair<const char*, const char*>> keys;
  std::function<void(SKEW_FIXTURE&)> build;
  bool tries;  // the run keeps tries (else it refuses to work)
};

TEST(SkewRun, UncommittedRunsLeaveSettingsAndTimingAsTheyWere) {
  const auto nothing = [](SKEW_FIXTURE&) {};
  const auto off_list = [](SKEW_FIXTURE& f) {
    f.add_lab_neighbours();
    SKEW_FIXTURE::set_setting(f.r4, 1);  // 100 ps, on no ideal list
  };
  const auto in_routing = [](SKEW_FIXTURE& f) { f.add_dim_ff(4); };
  const RUN_CASE cases[] = {
      {"global step switched off, direct", VESK_POST_ROUTE_GLOBAL_SKEW, false, {}, nothing, false},
      {"global, change manager", VESK_POST_ROUTE_GLOBAL_SKEW, true, {{"flow_call_global_skew_opt", "on"}}, nothing,
       true},
      {"global with earlier clocks, change manager",
       VESK_POST_ROUTE_GLOBAL_SKEW,
       true,
       {{"flow_call_global_skew_opt", "on"}, {"vesk_idea_skew_positive_only", "off"}},
       nothing,
       true},
      {"global, a register off the ideal list",
       VESK_POST_ROUTE_GLOBAL_SKEW,
       true,
       {{"flow_call_global_skew_opt", "on"}},
       off_list,
       false},
      {"global, an in-routing register", VESK_POST_ROUTE_GLOBAL_SKEW, true, {{"flow_call_global_skew_opt", "on"}},
       in_routing, true},
      {"skew-based RACAD, an in-routing register", VESK_SKEW_BASED_RACAD, false, {}, in_routing, true},
  };
  for (const RUN_CASE& c : cases) {
    SCOPED_TRACE(c.name);
    SKEW_FIXTURE f;
    c.build(f);
    for (const auto& [key, value] : c.keys) cfg_set_value(key, value);
    f.start(c.vcm);
    const std::vector<int> settings_before = settings(*f.netlist);
    const auto arcs_before = clock_arcs(*f.api, *f.netlist);
    const STA_WNS_MAP wns_before = sta_get_wns_map();
    host_test::THROWING_INTERNAL_ERRORS throwing;
    s_first_skew_step = true;
    VESK_FLOW flow(c.strategy);
    EXPECT_NO_THROW(flow.run());
    size_t kept = 0;
    for (const auto& algorithm : flow.algorithms())
      if (const auto* step = dynamic_cast<const VESK_SKEW_CORE*>(algorithm.get())) kept += step->m_num_succeeded;
    EXPECT_EQ(kept > 0, c.tries);
    VESK_SKEW_CORE::m_tdb_edge_skew_map.clear();
    EXPECT_TRUE(s_first_skew_step);
    EXPECT_EQ(settings(*f.netlist), settings_before);
    EXPECT_EQ(clock_arcs(*f.api, *f.netlist), arcs_before);
    EXPECT_TRUE(sta_get_wns_map() == wns_before);
    tdc_get_accessories()->prepare_full_update();
    sta_full_update_timing(true);
    EXPECT_TRUE(sta_get_wns_map() == wns_before);
  }
}

// A DIM_FF register whose setting index 4 its four-entry table lacks (a
// four-value device) takes no part in a greedy run: the run completes and
// the register keeps its setting.
TEST(SkewRun, ARegisterWhoseSettingHasNoValueKeepsIt) {
  SKEW_FIXTURE f({DEV_DEVICE_TRAIT_4SKEW});
  f.add_dim_ff(0);
  SKEW_FIXTURE::set_setting(f.dim, 5);
  f.start(true);
  ASSERT_EQ(SKEW_FIXTURE::setting(f.dim), 4);
  host_test::THROWING_INTERNAL_ERRORS throwing;
  s_first_skew_step = true;
  EXPECT_NO_THROW(VESK_FLOW(VESK_POST_ROUTE_GREEDY_SKEW).run());
  EXPECT_EQ(SKEW_FIXTURE::setting(f.dim), 4);
}

// RACAD mode 2 with the change manager: the nested global run's kept ideal
// delays are the RACAD while it is applied (the run's commit neither writes
// settings nor takes its delays out), and the removal puts every clock edge
// back.
TEST(SkewRun, RacadModeTwoSkewsClockEdgesUntilItsRemoval) {
  SKEW_FIXTURE f;
  cfg_set_value("flow_call_global_skew_opt", "on");
  f.start(true);
  const std::vector<int> settings_before = settings(*f.netlist);
  const auto arcs_before = clock_arcs(*f.api, *f.netlist);
  vesk_create_racad_mgr();
  vesk_apply_racad(VESK_RACAD_GLOBAL_SKEW, true);
  ASSERT_TRUE(vesk_racad_applied);
  EXPECT_NE(clock_arcs(*f.api, *f.netlist), arcs_before);
  EXPECT_EQ(settings(*f.netlist), settings_before);
  vesk_remove_racad();
  EXPECT_EQ(clock_arcs(*f.api, *f.netlist), arcs_before);
  EXPECT_EQ(settings(*f.netlist), settings_before);
  vesk_delete_racad_mgr();
}

// The export on the routed pipeline, called as the fitter calls it (no
// stage running): it hands over the skews of R2's clock edge, leaves every
// clock edge as it found it on every corner, and the skews, written on the
// edges and re-timed, make the WNS no worse.
TEST(SkewRun, TheRacadExportHandsOverSkewsAndLeavesEveryCornerAsItWas) {
  SKEW_FIXTURE f;
  f.start(true);
  VESK_AMU::destroy_instance();
  vesk_delete_design();
  TDB_NETLIST& tdb = *tdc_get_accessories()->get_tdb_netlist();
  auto edge_delays = [&tdb] {
    std::map<int, std::vector<TDB_4_DELAYS>> all;
    for (const TDB_EDGE* edge : tdb.get_valid_edges())
      if (edge->is_clock_edge())
        for (int corner = 0; corner < tdb.get_num_corners(); ++corner)
          all[edge->get_id()].push_back(edge->get_4_delays(corner));
    return all;
  };
  const auto before = edge_delays();
  const int wns_before = vesk_get_wns_cost(sta_get_wns_map());
  ZTL_HASH_LITE<TDB_EDGE*, int> skews;
  EXPECT_TRUE(vesk_racad(skews, true));
  ASSERT_FALSE(skews.empty());
  EXPECT_EQ(edge_delays(), before);
  for (const auto& [edge, skew] : skews)
    for (int corner = 0; corner < tdb.get_num_corners(); ++corner) {
      TDB_4_DELAYS d = edge->get_4_delays(corner);
      for (int* delay : {&d.max_rise, &d.min_rise, &d.max_fall, &d.min_fall}) *delay += skew;
      edge->set_4_delays(d, corner);
    }
  sta_full_update_timing(true);
  EXPECT_GE(vesk_get_wns_cost(sta_get_wns_map()), wns_before);
}

}  // namespace
