// Greedy skew tries at their limits on the routed family-28 pipeline: a
// register on its last setting whose margins are reversed stops before the
// try starts, a try that is not kept gives a clock arc back the delay it had,
// also when the arc carries a delay of its own, and a group that moves twice
// leaves its LAB's line table as its registers use the lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "cfg/cfg.h"
#include "core/vesk_flow.h"
#include "retime/vesk_rtm_flop.h"
#include "retime/vesk_rtm_flop_mgr.h"
#include "skew/vesk_skew_core.h"
#include "skew/vesk_skew_state.h"
#include "sta/sta.h"
#include "vesk_skew_fixture.h"

namespace {

struct CEILING_CASE {
  const char* name;
  bool four;  // trait 58
  int datum;  // R2's datum 72: its last setting
  int index;
};

// R2 waits for a follow-up pass (a tried neighbour left it hold trouble) while
// it stands on the last setting and its output side, a long path across the
// device, is the design's worst: its input margin is above its output margin
// although its clock is late. A step back is no greedy step, and one more
// setting does not exist: the try answers Reached Ceiling before it starts,
// so it is no try of the step (its success rate stays as it was) and the
// location stays open for later tries.
TEST(SkewTryCeiling, ReversedMarginsOnTheLastSettingReachTheCeiling) {
  for (const CEILING_CASE& c : {CEILING_CASE{"three values", false, 4, 3}, CEILING_CASE{"four values", true, 5, 4}}) {
    SCOPED_TRACE(c.name);
    SKEW_FIXTURE f(c.four ? std::vector<DEV_DEVICE_TRAIT_ENUM>{DEV_DEVICE_TRAIT_4SKEW}
                          : std::vector<DEV_DEVICE_TRAIT_ENUM>{});
    SKEW_LOG log;
    CDB_ATOM_NODE* c1 = f.lut("c1", {f.r2}, 0x2, 2, 1, 0);
    CDB_ATOM_NODE* c2 = f.lut("c2", {c1}, 0x2, 5, 3, 0);
    CDB_ATOM_NODE* c3 = f.lut("c3", {c2}, 0x2, 1, 4, 0);
    CDB_ATOM_NODE* c4 = f.lut("c4", {c3}, 0x2, 6, 2, 0);
    f.output("out6", f.reg("r6", f.lut("c5", {c4}, 0x2, 1, 5, 3), 1, 5, 1));
    SKEW_FIXTURE::set_setting(f.r2, c.datum);
    // A follow-up pass queues a register only with this much room on the
    // side it would take from.
    cfg_set_value("vesk_min_skew_value", "0");
    f.start(true);
    ASSERT_EQ(SKEW_FIXTURE::setting(f.r2), c.index);
    VESK_FLOW flow(VESK_POST_ROUTE_GREEDY_SKEW);
    VESK_SKEW_CORE* step = SKEW_FIXTURE::first_step(flow);
    ASSERT_NE(step, nullptr);
    const VESK_ROUTED_STATE before = f.state();
    s_first_skew_step = true;
    step->prepare_run();
    step->begin_run();
    s_first_skew_step = false;
    sta_increm_update_timing();
    s_skew_hold_regs.insert(f.r2);
    step->m_held_regs_present = true;
    ASSERT_TRUE(step->collect_skew_flops());
    std::vector<std::string> said;
    EXPECT_EQ(skew_try_register(*step, f.r2, &said), SKEW_TRY_REVERSED_OR_CEILING) << testing::PrintToString(said);
    const VESK_RTM_FLOP* record = step->m_flop_mgr->find_flop(f.r2);
    ASSERT_NE(record, nullptr);
    EXPECT_GT(record->m_in_margin, record->m_out_margin);
    EXPECT_LE(record->m_out_margin, step->m_setup_delta);
    EXPECT_TRUE(skew_said_line(said, skew_failed(f.r2, ": Reached Ceiling"))) << testing::PrintToString(said);
    EXPECT_EQ(step->m_num_tried, 0u);
    VESK_SKEW_OPT_INFO info;
    ASSERT_TRUE(step->GetSkewOptInfo(step->get_loc_key(f.r2), record, info));
    EXPECT_FALSE(info.failed_move());
    step->end_run();
    EXPECT_EQ(SKEW_FIXTURE::setting(f.r2), c.index);
    f.expect_state(before);
  }
}

struct UNDO_CASE {
  const char* name;
  int datum;  // R2's datum 72 before the try
};

// Outside the change manager a try writes the measured delays of its setting
// onto R2's clock arc. Here the arc carries 40 ps of its own on every corner
// (a later device may put a base delay there), and the try is not kept (the
// design's worst path runs elsewhere): the arc gets back exactly what it had
// on every corner, not what the setting alone would give. With the delays
// back, the analysis takes its results back from before the trial instead of
// re-timing: nothing is left pending, and the results are a full update's.
TEST(SkewTrialUndo, ARejectedTryGivesTheClockArcItsOwnDelayBack) {
  for (const UNDO_CASE& c : {UNDO_CASE{"from setting 0", 0}, UNDO_CASE{"from setting 1", 1}}) {
    SCOPED_TRACE(c.name);
    SKEW_FIXTURE f;
    SKEW_LOG log;
    f.add_critical_output_side();
    f.output("out7", f.reg("r7", f.lut("g1", {f.r2}, 0x2, 1, 1, 3), 2, 0, 1));
    SKEW_FIXTURE::set_setting(f.r2, c.datum);
    cfg_set_value("vesk_skew_crit_range", "0");
    f.start(false);
    VESK_FLOW flow(VESK_POST_ROUTE_GREEDY_SKEW);
    VESK_SKEW_CORE* step = SKEW_FIXTURE::first_step(flow);
    ASSERT_NE(step, nullptr);
    SKEW_FIXTURE::open_run(*step);
    const TDB_EDGE* edge = f.api->get_iterm_clock_edge(f.r2->get_input_term_by_type(DB_CLOCK));
    ASSERT_NE(edge, nullptr);
    std::vector<VESK_EDGE_DELAY> own;
    f.api->get_corner_edge_delays(edge, own, false);
    ASSERT_EQ(own.size(), 2u);
    for (VESK_EDGE_DELAY& d : own) d = {d.max_rise + 40, d.min_rise + 40, d.max_fall + 40, d.min_fall + 40};
    f.api->set_clock_edge_corner_delays(f.r2, own);
    f.api->commit_changes();
    sta_increm_update_timing();
    std::vector<std::string> said;
    EXPECT_EQ(skew_try_register(*step, f.r2, &said), SKEW_TRY_NO_IMPROVEMENT) << testing::PrintToString(said);
    std::vector<VESK_EDGE_DELAY> after;
    f.api->get_corner_edge_delays(edge, after, false);
    EXPECT_TRUE(f.api->m_tdb_netlist->changes().empty());
    EXPECT_TRUE(sta_incr_check_slack());
    step->end_run();
    EXPECT_TRUE(skew_said_line(said, skew_failed(f.r2, " : Did not improve timing (1:0)")))
        << testing::PrintToString(said);
    EXPECT_EQ(after, own);
    EXPECT_EQ(SKEW_FIXTURE::setting(f.r2), c.datum);
  }
}

}  // namespace

// R2 and R3 share an ALE half, so they move as one group of two. After the
// group has moved up twice through the change manager, the LAB's line table
// holds what its registers use: the line of the group's setting counts both,
// and the line it left is free again.
TEST(SkewLabLines, AGroupMovedTwiceLeavesTheLinesItsRegistersUse) {
  SKEW_FIXTURE f;
  f.start(true);
  VESK_FLOW flow(VESK_POST_ROUTE_GREEDY_SKEW);
  VESK_SKEW_CORE* step = SKEW_FIXTURE::first_step(flow);
  ASSERT_NE(step, nullptr);
  SKEW_FIXTURE::open_run(*step);
  host_test::THROWING_INTERNAL_ERRORS throwing;
  for (int k = 1; k <= 2; ++k) {
    SCOPED_TRACE(k);
    ASSERT_EQ(skew_try_register(*step, f.r2, nullptr), SKEW_TRY_KEPT);
    ASSERT_EQ(SKEW_FIXTURE::setting(f.r2), k);
    ASSERT_EQ(SKEW_FIXTURE::setting(f.r3), k);
  }
  EXPECT_NO_THROW(step->check_lab_skew_vectors());
  step->end_run();
  auto lines = VESK_SKEW_CORE::m_clock_skew_type.find(step->get_loc_key(f.r2));
  ASSERT_NE(lines, VESK_SKEW_CORE::m_clock_skew_type.end());
  std::vector<std::pair<int, int>> used;
  for (const VESK_SKEW_LINE& line : lines->second) used.emplace_back(line.index, line.users);
  std::sort(used.begin(), used.end());
  EXPECT_EQ(used, (std::vector<std::pair<int, int>>{{0, 0}, {2, 2}}));
}

// R3, in R2's half ALE, moves with R2 as its partner; here it took no part
// in the run (as a partner that is not modifiable would: no cell mode, no
// value, no sink of the LAB's clock root). R2's kept try keeps a value for
// R2 only, with and without the change manager.
TEST(SkewTryFaults, APartnerThatTookNoPartKeepsNoValue) {
  for (const bool vcm : {true, false}) {
    SCOPED_TRACE(vcm ? "change manager" : "direct");
    SKEW_FIXTURE f;
    f.start(vcm);
    VESK_FLOW flow(VESK_POST_ROUTE_GREEDY_SKEW);
    VESK_SKEW_CORE* step = SKEW_FIXTURE::first_step(flow);
    ASSERT_NE(step, nullptr);
    SKEW_FIXTURE::open_run(*step);
    const std::vector<VESK_SKEW_FLOP_ENTRY> queue = skew_queue(*step);
    ASSERT_FALSE(queue.empty());
    const VESK_SKEW_FLOP_ENTRY& entry = queue.front();
    ASSERT_EQ(entry.flop->m_atom, f.r2);
    ASSERT_EQ(entry.partners, std::vector<CDB_ATOM_NODE*>{f.r3});
    CDB_ATOM_ITERM* r3_clock = f.r3->get_input_term_by_type(DB_CLOCK);
    VESK_SKEW_CORE::m_flop_cell_type.erase(r3_clock);
    VESK_SKEW_CORE::m_clock_skew_values.erase(r3_clock);
    for (auto& [key, lists] : VESK_SKEW_CORE::m_clk_root_sink_cache)
      for (std::vector<CDB_ATOM_ITERM*>& sinks : lists) std::erase(sinks, r3_clock);
    step->m_skew_opt_info_attr[entry.flop->m_cell_kind == ALM_FF ? 1 : 0].insert(entry.clk_loc_key, entry.info);
    host_test::THROWING_INTERNAL_ERRORS throwing;
    VESK_SKEW_TRY_RESULT result = SKEW_TRY_REFUSED;
    EXPECT_NO_THROW(result = step->try_flop_skew(entry));
    EXPECT_EQ(result, SKEW_TRY_KEPT);
    EXPECT_TRUE(VESK_SKEW_CORE::m_clock_skew_values.contains(f.r2->get_input_term_by_type(DB_CLOCK)));
    EXPECT_FALSE(VESK_SKEW_CORE::m_clock_skew_values.contains(r3_clock));
    step->end_run();
  }
}

// R2's LAB uses one setting, 1 (R4 and R5), carried by line 1 while line 0
// is free (its registers moved on): R2, at 0, joins setting 1 on line 1, the
// line that carries it, and leaves line 0 free.
TEST(SkewTryFaults, JoiningTheLabsOnlySettingTakesItsLine) {
  SKEW_FIXTURE f;
  f.add_lab_neighbours();
  SKEW_FIXTURE::set_setting(f.r4, 1);
  SKEW_FIXTURE::set_setting(f.r5, 1);
  f.start(true);
  VESK_FLOW flow(VESK_POST_ROUTE_GREEDY_SKEW);
  VESK_SKEW_CORE* step = SKEW_FIXTURE::first_step(flow);
  ASSERT_NE(step, nullptr);
  SKEW_FIXTURE::open_run(*step);
  const std::vector<VESK_SKEW_FLOP_ENTRY> queue = skew_queue(*step);
  ASSERT_FALSE(queue.empty());
  const VESK_SKEW_FLOP_ENTRY& entry = queue.front();
  ASSERT_EQ(entry.flop->m_atom, f.r2);
  VESK_SKEW_CORE::m_clock_skew_type.set(entry.clk_loc_key, VESK_SKEW_VECTOR{{0, 0}, {1, 2}});
  uint8_t share = 0, line = 0;
  EXPECT_EQ(step->next_flop_skew_index(entry, 0, share, line), 1);
  EXPECT_EQ(line, 1);
  step->end_run();
}
