// The RACAD manager on the hand-timed design: each mode applies skews and its
// removal puts every clock edge's four delays back on every corner.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "cfg/cfg.h"
#include "h/vesk_design.h"
#include "h/vesk_strategy.h"
#include "host_test/atom_netlist_digest.h"
#include "host_test/host_test.h"
#include "skew/vesk_racad.h"
#include "skew/vesk_racad_mgr.h"
#include "skew/vesk_skew_core.h"
#include "sta/sta.h"
#include "sta/sta_test_hooks.h"
#include "tdb/tdb_edge.h"
#include "tdc/tdc_accessories.h"
#include "timing/vesk_clock_delay.h"
#include "timing/vesk_tdb_api.h"
#include "vesk_skew_fixture.h"
#include "vesk_timing_fixture.h"

namespace {

using DELAYS = std::map<int, std::vector<TDB_4_DELAYS>>;

// Every clock edge into a keeper, on every corner.
DELAYS clock_delays(const TDB_NETLIST& tdb) {
  DELAYS delays;
  for (const TDB_EDGE* edge : tdb.get_valid_edges())
    if (edge->is_clock_edge())
      for (int corner = 0; corner < tdb.get_num_corners(); ++corner)
        delays[edge->get_id()].push_back(edge->get_4_delays(corner));
  return delays;
}

// r1 -> three LUTs -> r2 -> one LUT -> r3 at 1000 ps: r2's input fails by
// 450 ps and its output has 350 ps to spare, so the retiming utility delays
// its clock by 400 ps.
class RacadManager : public ::testing::Test, public VESK_PROCESS_RESET {
 protected:
  explicit RacadManager(DEV_FAMILY_ENUM family = DEV_FAMILY_MORROWDALE) : builder(family) {
    CDB_ATOM_OTERM* clk = builder.clock("clk", 1000);
    CDB_ATOM_NODE* in = builder.input("in");
    r1 = builder.reg("r1", in, clk);
    CDB_ATOM_NODE* l3 = builder.lut("l3", {builder.lut("l2", {builder.lut("l1", {r1}, 0x1)}, 0x1)}, 0x1);
    r2 = builder.reg("r2", l3, clk);
    r3 = builder.reg("r3", builder.lut("l4", {r2}, 0x1), clk);
    for (CDB_ATOM_NODE* atom : builder.netlist().nodes()) atom->set_eplace_location(0, 0);
    tdb = tdc_create_timing_netlist(*builder.make_current(), 2);
    for (TDB_EDGE* edge : tdb->get_valid_edges()) {
      const TDB_NODE* src = edge->get_src_node();
      if (edge->is_clock_edge() || src->is_clock_source())
        VESK_TIMING_FIXTURE::set_delay(edge, 0, 0);
      else if (edge->is_interconnect() || src->is_keeper())
        VESK_TIMING_FIXTURE::set_delay(edge, 100, 80);
      else if (edge->get_dst_node()->is_keeper())
        VESK_TIMING_FIXTURE::set_delay(edge, 50, -30);
      else
        VESK_TIMING_FIXTURE::set_delay(edge, 300, 240);
    }
    // The skewed edge's corners differ, so a restore that copies one corner
    // onto the others shows.
    TDB_EDGE* edge = clock_edge(r2);
    edge->set_4_delays({30, 28, 30, 28}, 0);
    edge->set_4_delays({18, 17, 18, 17}, 1);
    sta_full_update_timing(true);
    cfg_set_value("vesk_use_vcm", "off");
    vesk_create_design(VESK_POST_CLUSTER, VESK_OPTIONS{});
    vesk_create_racad_mgr();
  }
  ~RacadManager() override {
    vesk_delete_racad_mgr();
    vesk_racad_applied = false;
    vesk_delete_design();
    tdc_destroy_timing_netlist();
    host_test::reset_process();
  }
  TDB_EDGE* clock_edge(const CDB_ATOM_NODE* reg) const {
    return tdb->get_tdb_node_from_iterm(reg->get_input_term_by_type(DB_CLOCK))->clock_edges().front();
  }

  DESIGN_BUILDER builder;
  TDB_NETLIST* tdb = nullptr;
  CDB_ATOM_NODE *r1 = nullptr, *r2 = nullptr, *r3 = nullptr;
};

TEST_F(RacadManager, ModeOneAppliesSkewsAndRemovesThemOnEveryCorner) {
  ASSERT_NE(vesk_racad_mgr(), nullptr);
  ASSERT_TRUE(vesk_racad_mgr()->is_active());
  const DELAYS before = clock_delays(*tdb);
  const int wns_before = vesk_get_wns_cost(sta_get_wns_map(tdb));
  vesk_apply_racad(VESK_RACAD_RTM_UTILITY, true);
  EXPECT_TRUE(vesk_racad_applied);
  // About half of the 800 ps between r2's two sides.
  EXPECT_GT(clock_edge(r2)->get_4_delays(0).max_rise, 350);
  EXPECT_GT(vesk_get_wns_cost(sta_get_wns_map(tdb)), wns_before);
  // The utility is gone again: a second manager could apply.
  EXPECT_EQ(tdc_get_accessories()->get_rtm_utility(), nullptr);
  vesk_remove_racad();
  EXPECT_FALSE(vesk_racad_applied);
  EXPECT_EQ(clock_delays(*tdb), before);
  EXPECT_EQ(vesk_get_wns_cost(sta_get_wns_map(tdb)), wns_before);
}

// Clock edges are written in bulk: mode 1's apply times the design once before
// the retiming utility reads it and once after the utility's delays are
// written; every removal re-times once.
TEST_F(RacadManager, EachBulkWriteIsFollowedByOneFullUpdate) {
  for (const VESK_RACAD_MODE mode : {VESK_RACAD_RTM_UTILITY, VESK_RACAD_SKEW_BASED}) {
    SCOPED_TRACE(mode);
    const int start = host_test::sta_full_update_count();
    vesk_apply_racad(mode, true);
    const int applied = host_test::sta_full_update_count();
    if (mode == VESK_RACAD_RTM_UTILITY) { EXPECT_EQ(applied - start, 2); }
    vesk_remove_racad();
    EXPECT_EQ(host_test::sta_full_update_count() - applied, 1);
  }
}

TEST_F(RacadManager, RemovalWithoutApplyOrTwiceDoesNothing) {
  const DELAYS before = clock_delays(*tdb);
  vesk_remove_racad();
  vesk_apply_racad(VESK_RACAD_RTM_UTILITY, true);
  vesk_remove_racad();
  vesk_remove_racad();
  EXPECT_FALSE(vesk_racad_applied);
  EXPECT_EQ(clock_delays(*tdb), before);
}

// A register copied while RACAD is applied: its clock edge goes back to the
// delays of the edge it copies; a deleted edge is skipped.
TEST_F(RacadManager, DuplicatedEdgesTakeTheDelaysOfTheirOriginal) {
  TDB_EDGE* original = clock_edge(r2);
  const std::vector<TDB_4_DELAYS> unskewed = clock_delays(*tdb).at(original->get_id());
  vesk_apply_racad(VESK_RACAD_RTM_UTILITY, true);
  TDB_EDGE* copy = tdb->create_edge(original->get_src_node(), original->get_dst_node(), TDB_EDGE_TYPE_CLOCK,
                                    original->get_input_port_type(), 0);
  for (int corner = 0; corner < tdb->get_num_corners(); ++corner)
    copy->set_4_delays(original->get_4_delays(corner), corner);
  tdb->mark_edge_as_duplicate(original, copy);
  TDB_EDGE* deleted = clock_edge(r1);
  const int deleted_id = deleted->get_id();
  tdb->delete_edge(deleted);
  vesk_remove_racad();
  for (int corner = 0; corner < tdb->get_num_corners(); ++corner) {
    EXPECT_EQ(copy->get_4_delays(corner), unskewed[static_cast<size_t>(corner)]) << corner;
    EXPECT_EQ(original->get_4_delays(corner), unskewed[static_cast<size_t>(corner)]) << corner;
  }
  EXPECT_EQ(tdb->get_edge(deleted_id), nullptr);
}

// A call that ends without removing leaves the timing as it found it.
TEST_F(RacadManager, TheManagerRemovesWhatWasLeftApplied) {
  const DELAYS before = clock_delays(*tdb);
  vesk_apply_racad(VESK_RACAD_RTM_UTILITY, true);
  vesk_delete_racad_mgr();
  EXPECT_FALSE(vesk_racad_applied);
  EXPECT_EQ(clock_delays(*tdb), before);
}

// Family 28 runs a nested skew-based RACAD flow; its skews stay readable until
// the removal empties them.
TEST_F(RacadManager, ModeThreeLeavesTheSkewMapUntilRemoval) {
  const DELAYS before = clock_delays(*tdb);
  vesk_apply_racad(VESK_RACAD_SKEW_BASED, true);
  EXPECT_TRUE(vesk_racad_applied);
  vesk_remove_racad();
  EXPECT_TRUE(VESK_SKEW_CORE::m_tdb_edge_skew_map.empty());
  EXPECT_EQ(clock_delays(*tdb), before);
}

// Off family 28 there are no skew steps: modes 2 and 3 apply nothing, say so,
// and edit nothing.
class RacadManagerOffFamily28 : public RacadManager {
 protected:
  RacadManagerOffFamily28() : RacadManager(DEV_FAMILY_VARNEL) {}
};

TEST_F(RacadManagerOffFamily28, SkewFlowModesApplyNothing) {
  cfg_set_value("msg_debug_level.VESK", "2");
  const DELAYS before = clock_delays(*tdb);
  const std::string netlist = host_test::atom_netlist_digest(*VESK_DESIGN::Get()->m_atom_netlist);
  for (const VESK_RACAD_MODE mode : {VESK_RACAD_GLOBAL_SKEW, VESK_RACAD_SKEW_BASED}) {
    SCOPED_TRACE(mode);
    host_test::MESSAGE_CAPTURE capture;
    vesk_apply_racad(mode, true);
    EXPECT_EQ(clock_delays(*tdb), before);
    EXPECT_TRUE(VESK_SKEW_CORE::m_tdb_edge_skew_map.empty());
    const std::vector<std::string> texts = capture.texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(),
                        "RACAD mode " + std::to_string(mode) + ": the device family has no skew steps; no skews applied"),
              texts.end())
        << testing::PrintToString(texts);
    vesk_remove_racad();
  }
  EXPECT_EQ(clock_delays(*tdb), before);
  EXPECT_EQ(host_test::atom_netlist_digest(*VESK_DESIGN::Get()->m_atom_netlist), netlist);
}

// The host keeps a register's clock-delay setting on the clock edge the
// RACAD skews. A setting changed through the change manager while mode 2 is
// applied survives the removal: the edge ends with the delays the new
// setting gives (as the host derives them), not with those saved before.
TEST(RacadManagerSettings, ASettingChangedWhileAppliedKeepsItsDelayAfterRemoval) {
  SKEW_FIXTURE f({DEV_DEVICE_TRAIT_4SKEW});
  f.start(true);
  cfg_set_value("flow_call_global_skew_opt", "on");
  vesk_create_racad_mgr();
  TDB_NETLIST* tdb = f.api->m_tdb_netlist;
  auto edge_delays = [&](const CDB_ATOM_NODE* reg) {
    const TDB_EDGE* edge = tdb->get_tdb_node_from_iterm(reg->get_input_term_by_type(DB_CLOCK))->begin_clock_edges();
    std::vector<TDB_4_DELAYS> delays;
    for (int corner = 0; corner < tdb->get_num_corners(); ++corner) delays.push_back(edge->get_4_delays(corner));
    return delays;
  };
  const std::vector<TDB_4_DELAYS> r1_before = edge_delays(f.r1);
  const std::vector<TDB_4_DELAYS> r2_before = edge_delays(f.r2);
  vesk_apply_racad(VESK_RACAD_GLOBAL_SKEW, true);
  ASSERT_TRUE(vesk_racad_applied);
  // The nested global run gives the critical input's register a later clock.
  ASSERT_NE(edge_delays(f.r2), r2_before);
  VESK_AMU* amu = VESK_AMU::Get();
  amu->set_enum_parameter(f.r2, CGA_ENUM_DATA_CLOCK_DELAY, vesk_clock_delay_index_to_setting(2));
  ASSERT_EQ(amu->implement_vcm_changes(nullptr).status, VCM_STATUS_SUCCESS);
  vesk_remove_racad();
  EXPECT_FALSE(vesk_racad_applied);
  EXPECT_EQ(SKEW_FIXTURE::setting(f.r2), 2);
  const std::vector<TDB_4_DELAYS> r2_after = edge_delays(f.r2);
  EXPECT_NE(r2_after, r2_before);
  // What the host derives from the netlist for R2's clock.
  tdc_get_accessories()->refresh_clock_settings({f.r2});
  EXPECT_EQ(r2_after, edge_delays(f.r2));
  // A register whose setting stayed gets its own delays back.
  EXPECT_EQ(edge_delays(f.r1), r1_before);
  vesk_delete_racad_mgr();
}

}  // namespace
