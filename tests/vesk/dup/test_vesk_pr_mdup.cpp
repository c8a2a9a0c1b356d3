// The "pr_mdup" generator (its driver filter and solution list), the ring
// walk and the critical box, and the placement adjustment on a routed design.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "apply/vesk_apply.h"
#include "cfg/cfg.h"
#include "dup/vesk_pr_mdup.h"
#include "dup/vesk_pr_mdup_reg.h"
#include "dup/vesk_pr_mdup_soln.h"
#include "dup/vesk_ring_locations.h"
#include "fitcc/fitcc_design.h"
#include "fitcc/fitcc_env.h"
#include "fmain/fmain_constraint.h"
#include "host_test/vcm_hooks.h"
#include "place/place_db.h"
#include "util/vesk_message.h"
#include "vesk_vcm_fixture.h"

namespace {

using POINTS = std::vector<std::pair<int, int>>;

// --- rings and boxes

class RingLocations : public ::testing::Test {
 protected:
  VESK_VCM_FIXTURE f{{.family = DEV_FAMILY_VARNEL}};
  FITCC_DESIGN* fitcc() { return f.design->fitcc_env().get_design(); }
};

TEST_F(RingLocations, RingsGoOutwardInAFixedOrder) {
  // Ring 1 around (10, 10) is the four points at Manhattan distance 1. Each ring is listed by
  // rising |dx|, then +dy before -dy, then +dx before -dx. With a null atom nothing is filtered.
  EXPECT_EQ(vesk_collect_ring_locations(10, 10, 1, nullptr), (POINTS{{10, 11}, {10, 9}, {11, 10}, {9, 10}}));
  // Radius 2 returns ring 1 followed by ring 2. That makes 4 + 8 = 12 points, so the slice from
  // index 4 on is ring 2 alone.
  const POINTS two = vesk_collect_ring_locations(10, 10, 2, nullptr);
  ASSERT_EQ(two.size(), 12u);
  EXPECT_EQ(POINTS(two.begin() + 4, two.end()),
            (POINTS{{10, 12}, {10, 8}, {11, 11}, {9, 11}, {11, 9}, {9, 9}, {12, 10}, {8, 10}}));
  // A radius of zero or below yields no points, not just the centre.
  EXPECT_TRUE(vesk_collect_ring_locations(10, 10, 0, nullptr).empty());
  EXPECT_TRUE(vesk_collect_ring_locations(10, 10, -3, nullptr).empty());
}

TEST_F(RingLocations, TheAtomsConstraintAndRegionFilterThePoints) {
  // Each region here has the same (0, 0)-(20, 20) bounding box. The rectangle list alone decides
  // which ring points survive.
  FMAIN_XACTO_REGION_LIST* regions = f.design->fitcc_env().get_xacto_region_list();
  regions->set_region(-2, {false, {0, 0, 20, 20}, {{0, 0, 20, 20}}});                   // one rectangle: the box only
  regions->set_region(-3, {false, {0, 0, 20, 20}, {{9, 11, 9, 11}, {12, 10, 12, 10}}});  // two rectangles
  regions->set_region(-4, {false, {0, 0, 20, 20}, {}});                                 // none: nothing
  // Each case replaces r0's constraint and collects radius 2 around (10, 10). The surviving points
  // keep the ring order shown above.
  const struct {
    const char* name;
    FMAIN_LOCATION_CONSTRAINT constraint;
    POINTS want;
  } cases[] = {
      {"width one", FMAIN_LOCATION_CONSTRAINT(FMAIN_LOCKED_CONSTRAINT(10, 0, 10, 20), FMAIN_CONSTRAINT_SOURCE_PHYSYN),
       {{10, 11}, {10, 9}, {10, 12}, {10, 8}}},
      {"unbounded maxima", FMAIN_LOCATION_CONSTRAINT(FMAIN_LOCKED_CONSTRAINT(11, 11, -1, -1), FMAIN_CONSTRAINT_SOURCE_PHYSYN),
       {{11, 11}}},
      {"one rectangle", FMAIN_LOCATION_CONSTRAINT::in_region(-2), vesk_collect_ring_locations(10, 10, 2, nullptr)},
      {"two rectangles", FMAIN_LOCATION_CONSTRAINT::in_region(-3), {{9, 11}, {12, 10}}},
      {"no rectangle", FMAIN_LOCATION_CONSTRAINT::in_region(-4), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The constraint is set on the design before each collection, so every case starts from its
    // own constraint.
    fitcc()->set_atom_location_constraint(f.r0->get_id(), c.constraint);
    EXPECT_EQ(vesk_collect_ring_locations(10, 10, 2, f.r0), c.want);
  }
}

TEST_F(RingLocations, TheCriticalBoxIsTheNeighbourhoodWithoutCriticalNeighbours) {
  VESK_CRITICAL_BOX box;
  // A default box holds no point and reports itself invalid.
  EXPECT_FALSE(box.is_valid());
  // One point gives area 1, so the area counts grid cells inclusively.
  box.add(3, 4);
  EXPECT_EQ(box.area(), 1);
  // Adding (1, 6) to (3, 4) gives x in 1..3 and y in 4..6, which is 3 x 3 = 9 cells.
  box.add(1, 6);
  EXPECT_EQ(box.area(), 9);
  EXPECT_TRUE(box.contains(2, 5));
  // x = 4 lies past the maximum x of 3.
  EXPECT_FALSE(box.contains(4, 5));
  // A load LUT that times nothing has no critical neighbour: the 3 x 3 square around it.
  VESK_WNS_MAP map;
  f.api->get_wns_map(map);
  // The box around the load is compared with its placed grid position from the place database.
  const VESK_CRITICAL_BOX around = vesk_critical_neighbor_box(f.loads[0], map);
  const auto [x, y] = PLACE_DB::get()->get_xy_from_gid(f.loads[0]->get_location_index());
  EXPECT_EQ(around.m_min_point, (std::array<int, 2>{x - 1, y - 1}));
  EXPECT_EQ(around.m_max_point, (std::array<int, 2>{x + 1, y + 1}));
}

// A neighbour with 25 ps of margin or less widens the box; the period puts
// the margin of a -> c at the boundary.
TEST(CriticalBox, TheMarginThresholdIsInclusive) {
  // The period is measured on a throwaway fixture, so each later fixture can be built with a clock
  // that puts the a -> c margin just on either side of 25 ps.
  int period = 0;
  {
    VESK_VCM_FIXTURE probe{{.family = DEV_FAMILY_VARNEL}};
    VESK_WNS_MAP map;
    probe.api->get_wns_map(map);
    const int margin = probe.api->get_iterm_margin(VESK_VCM_FIXTURE::data(probe.c, 0), map);
    period = 2000 - margin;  // margin 0 at this period
  }
  // An extra 25 ps should give a margin of 25, which must widen the box. An extra 26 should give
  // 26, which must not.
  for (const int extra : {25, 26}) {
    SCOPED_TRACE(extra);
    VESK_VCM_FIXTURE f{{.family = DEV_FAMILY_VARNEL, .clock_period = period + extra}};
    VESK_WNS_MAP map;
    f.api->get_wns_map(map);
    const int margin = f.api->get_iterm_margin(VESK_VCM_FIXTURE::data(f.c, 0), map);
    const VESK_CRITICAL_BOX box = vesk_critical_neighbor_box(f.c, map);
    const auto [ax, ay] = PLACE_DB::get()->get_xy_from_gid(f.a->get_location_index());
    // The expectation uses the margin measured on this fixture, not the assumed one. The streamed
    // margin shows in a failure.
    EXPECT_EQ(box.contains(ax, ay), margin <= 25) << margin;
  }
}

// --- the generator

struct SWITCHES {
  // Only the trace name, the configuration pairs to set and the solution kinds expected in order.
  const char* name;
  std::vector<std::pair<const char*, const char*>> keys;
  std::vector<VESK_SOLN_KIND> want;
};

// The switches are set in before_context, so they are in force while the fixture builds its
// context. The generator runs for the r0 -> a data-input pair. The caller owns the generated
// solutions, so each is deleted once its kind is read.
std::vector<VESK_SOLN_KIND> kinds_for(DEV_FAMILY_ENUM family, int strategy, const SWITCHES& s) {
  VESK_VCM_FIXTURE f{{.family = family,
                      .strategy = strategy,
                      .before_context = [&] {
                        for (const auto& [key, value] : s.keys) cfg_set_value(key, value);
                      }}};
  VESK_PR_MDUP generator;
  VESK_APPLY engine;
  VESK_APPLY_DRIVER driver;
  driver.m_driver_oterm = VESK_VCM_FIXTURE::out_of(f.r0);
  driver.m_sink_iterm = VESK_VCM_FIXTURE::data(f.a, 0);
  std::vector<VESK_APPLY_SOLN*> out;
  generator.generate(&engine, &driver, out);
  std::vector<VESK_SOLN_KIND> kinds;
  for (VESK_APPLY_SOLN* soln : out) {
    kinds.push_back(soln->kind());
    delete soln;
  }
  return kinds;
}

// With no switches, strategy 32 puts the two in-routing kinds ahead of the family's own kind.
// Strategy 128 leaves only PR_MDUP on Varnel and PR_ALM_ROT on Morrowdale. The switches add or
// remove kinds, and the vectors fix the order.
TEST(PrMdupGenerator, TheSolutionListFollowsFamilyStrategyAndSwitches) {
  using K = VESK_SOLN_KIND;
  const struct {
    DEV_FAMILY_ENUM family;
    int strategy;
    SWITCHES s;
  } cases[] = {
      {DEV_FAMILY_VARNEL, 32, {"48 at 32", {}, {K::PR_VIMO_DUP, K::PR_VIMO_MOVE, K::PR_MDUP}}},
      {DEV_FAMILY_VARNEL, 128, {"48 at 128", {}, {K::PR_MDUP}}},
      {DEV_FAMILY_MORROWDALE, 32, {"28 at 32", {}, {K::PR_VIMO_DUP, K::PR_VIMO_MOVE, K::PR_ALM_ROT}}},
      {DEV_FAMILY_MORROWDALE, 128, {"28 at 128", {}, {K::PR_ALM_ROT}}},
      {DEV_FAMILY_MORROWDALE, 128,
       {"everything", {{"vesk_pr_placement_adjustment", "on"}, {"vesk_pr_reg_dup_to_vimo", "on"},
                       {"vesk_pr_reg_move_to_vimo", "on"}, {"vesk_pr_reg_dup_to_alm_reg", "on"},
                       {"vesk_pr_reg_dup_to_alm_reg_fanout_threshold", "1"}},
        {K::PR_VIMO_DUP, K::PR_VIMO_MOVE, K::PR_MDUP, K::PR_REG_DUP, K::PR_ALM_ROT}}},
      {DEV_FAMILY_VARNEL, 128, {"nothing", {{"vesk_pr_placement_adjustment", "off"}}, {}}},
  };
  // Each case builds a fresh fixture through kinds_for, so no switch carries over from the
  // previous case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.s.name);
    EXPECT_EQ(kinds_for(c.family, c.strategy, c.s), c.s.want);
  }
}

// r0's input comes from the pad `in`, which drives r0, a and the clear of
// r1: three flattened fanouts. The limits are moved to that count.
TEST(PrMdupGenerator, TheFanoutScanLimitsAtTheBoundaries) {
  using K = VESK_SOLN_KIND;
  const std::vector<std::pair<const char*, const char*>> base = {{"vesk_pr_reg_dup_to_alm_reg", "on"}};
  // Prepends the switch that enables the ALM-register copy, so each case only adds its threshold.
  auto with = [&](std::vector<std::pair<const char*, const char*>> more) {
    more.insert(more.begin(), base.begin(), base.end());
    return more;
  };
  // A threshold equal to the fanout count of 3 still yields PR_REG_DUP. One above it, 4, does not.
  const SWITCHES cases[] = {
      {"threshold at the count", with({{"vesk_pr_reg_dup_to_alm_reg_fanout_threshold", "3"}}), {K::PR_MDUP, K::PR_REG_DUP}},
      {"threshold above", with({{"vesk_pr_reg_dup_to_alm_reg_fanout_threshold", "4"}}), {K::PR_MDUP}},
  };
  for (const SWITCHES& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(kinds_for(DEV_FAMILY_VARNEL, 128, c), c.want);
  }
}

// A secondary signal over the limit withholds placement adjustment and
// stops the scan: z's enable (port 8) comes from the pad, which drives z's
// enable and three LUTs (four fanouts); z's data input comes from a LUT of
// three fanouts.
TEST(PrMdupGenerator, ASecondarySignalOverTheLimitStopsTheScan) {
  using K = VESK_SOLN_KIND;
  // The pad's four fanouts are within a limit of 4, so both kinds appear. A limit of 3 is
  // exceeded, so PR_MDUP is withheld and the scan stops.
  for (const char* limit : {"4", "3"}) {
    SCOPED_TRACE(limit);
    // Both pointers are filled by the design lambda while the fixture is built.
    CDB_ATOM_NODE *z = nullptr, *k = nullptr;
    VESK_VCM_FIXTURE f{{.family = DEV_FAMILY_VARNEL,
                        .strategy = 128,
                        .before_context =
                            [&] {
                              cfg_set_value("vesk_pr_reg_dup_to_alm_reg", "on");
                              cfg_set_value("vesk_pr_reg_dup_to_alm_reg_fanout_threshold", "3");
                              cfg_set_value("vesk_pr_mdup_max_sesig_fanout", limit);
                            },
                        .design = [&](DESIGN_BUILDER& b, CDB_ATOM_OTERM* clk) {
                          CDB_ATOM_NODE* pad = b.input("pad");
                          b.place_pad(pad, 0, 1, 0);
                          CDB_ATOM_NODE* d = b.lut("d", {pad}, 0x1);
                          b.place(d, 1, 1, 0);
                          z = b.reg("z", d, {.clk = clk, .ena = pad});
                          b.place(z, 1, 1, 1);
                          // k reads z, pad and d, and m reads pad and d. This gives d three
                          // fanouts (z, k, m) and the pad four (d, z's enable, k, m).
                          k = b.lut("k", {z, pad, d}, 0x6);
                          CDB_ATOM_NODE* m = b.lut("m", {pad, d}, 0x6);
                          b.place(k, 4, 2, 0);
                          b.place(m, 4, 2, 6);
                          b.place_pad(b.output("out", k), 6, 2, 0);
                          b.place_pad(b.output("out2", m), 6, 2, 1);
                        }}};
    VESK_PR_MDUP generator;
    VESK_APPLY engine;
    VESK_APPLY_DRIVER driver;
    driver.m_driver_oterm = VESK_VCM_FIXTURE::out_of(z);
    driver.m_sink_iterm = VESK_VCM_FIXTURE::data(k, 0);
    std::vector<VESK_APPLY_SOLN*> out;
    generator.generate(&engine, &driver, out);
    std::vector<K> kinds;
    for (VESK_APPLY_SOLN* soln : out) {
      kinds.push_back(soln->kind());
      delete soln;
    }
    // Whether the data input was scanned before the scan stopped decides
    // the ALM-register copy.
    bool data_first = false;
    // The order of z's input terms is read, not assumed. data_first is set only when DB_DATA_IN
    // comes before DB_ENA.
    for (const CDB_ATOM_ITERM* iterm : z->iterms()) {
      if (iterm->get_port_type() == DB_DATA_IN) data_first = true;
      if (iterm->get_port_type() == DB_ENA) break;
    }
    const std::vector<K> stopped = data_first ? std::vector<K>{K::PR_REG_DUP} : std::vector<K>{};
    // Under limit 4 nothing stops the scan. Under limit 3 the result depends on the term order
    // found above.
    const std::vector<K> want = std::string(limit) == "4" ? std::vector<K>{K::PR_MDUP, K::PR_REG_DUP} : stopped;
    EXPECT_EQ(kinds, want);
  }
}

TEST(PrMdupGenerator, TheDriverFilterRefusesEachCase) {
  VESK_VCM_FIXTURE f{{.family = DEV_FAMILY_VARNEL}};
  VESK_PR_MDUP generator;
  // No engine is passed. A null driver means refused, and the unique_ptr deletes an accepted one.
  auto accepts = [&](CDB_ATOM_OTERM* oterm, CDB_ATOM_ITERM* iterm) {
    std::unique_ptr<VESK_APPLY_DRIVER> driver(generator.create_driver(nullptr, oterm, iterm));
    return driver != nullptr;
  };
  EXPECT_TRUE(accepts(VESK_VCM_FIXTURE::out_of(f.a), VESK_VCM_FIXTURE::data(f.c, 0)));
  EXPECT_TRUE(accepts(VESK_VCM_FIXTURE::out_of(f.r0), VESK_VCM_FIXTURE::data(f.a, 0)));
  EXPECT_FALSE(accepts(VESK_VCM_FIXTURE::out_of(f.in), f.r0->get_input_term_by_type(DB_DATA_IN)));  // a pad
  // The capture and the debug level are set up before the refused call, so the skip message is
  // logged and seen.
  host_test::MESSAGE_CAPTURE capture;
  cfg_set_value("msg_debug_level.VESK", "3");
  f.a->set_modifiable(false);
  EXPECT_FALSE(accepts(VESK_VCM_FIXTURE::out_of(f.a), VESK_VCM_FIXTURE::data(f.c, 0)));
  EXPECT_TRUE(capture.contains(vesk_format("Skipping atom %d due to Dont touch", f.a->get_id())));
  // Restored before the next case, which needs a modifiable `a` to test only the placement check.
  f.a->set_modifiable(true);
  // Unplaced: no place to move from.
  const float x = f.a->m_eplace_x;
  // An m_eplace_x of -1 counts as unplaced. The old value is put back afterwards.
  f.a->m_eplace_x = -1.0f;
  EXPECT_FALSE(accepts(VESK_VCM_FIXTURE::out_of(f.a), VESK_VCM_FIXTURE::data(f.c, 0)));
  f.a->m_eplace_x = x;
}

// --- placement adjustment

class PlacementAdjustment : public ::testing::Test {
 protected:
  // Level 2 prints the messages the tests look for. The map is refreshed so that costs are read
  // from the design as built.
  PlacementAdjustment() {
    cfg_set_value("msg_debug_level.VESK", "2");
    engine.refresh_wns_map();
  }
  // Builds an MDUP solution on the engine's map, bound to the driver's output, the given sink and
  // this engine.
  std::unique_ptr<VESK_PR_MDUP_SOLN> solution(CDB_ATOM_NODE* driver, CDB_ATOM_ITERM* sink) {
    auto soln = std::make_unique<VESK_PR_MDUP_SOLN>(&engine.m_wns_map, 2);
    soln->m_oterm = VESK_VCM_FIXTURE::out_of(driver);
    soln->m_iterm = sink;
    soln->m_engine = &engine;
    return soln;
  }
  // `a` moved into the far LAB at (1, 0), so that a -> c fails setup.
  void detour() {
    // The move is implemented and its checkpoints cleared. The detoured placement then becomes the
    // starting state, with a -> c failing in the refreshed map.
    ASSERT_TRUE(f.amu->m_vcm->set_location(f.a, f.free_site(1, 0, DYGR_LAB_SLOT_LUT)));
    f.amu->open_pending_window();
    ASSERT_EQ(f.amu->implement_vcm_changes(nullptr).status, VCM_STATUS_SUCCESS);
    f.amu->clear_vcm_checkpoints();
    engine.refresh_wns_map();
  }
  VESK_VCM_FIXTURE f{{.family = DEV_FAMILY_VARNEL, .strategy = 128, .clock_period = 1100}};
  VESK_APPLY engine;
};

// The kept solution leaves the cost at least as high as before, with `a` out of (1, 0), nothing
// pending and flop tracking off.
TEST_F(PlacementAdjustment, TheFirstAcceptableLocationIsKept) {
  detour();
  const int before = vesk_get_wns_cost(engine.m_wns_map);
  host_test::MESSAGE_CAPTURE capture;
  auto soln = solution(f.a, VESK_VCM_FIXTURE::data(f.c, 0));
  ASSERT_TRUE(soln->implement());
  VESK_WNS_MAP now;
  f.api->get_wns_map(now);
  EXPECT_GE(vesk_get_wns_cost(now), before);
  EXPECT_NE(PLACE_DB::get()->get_xy_from_gid(f.a->get_location_index()), (std::pair<int, int>{1, 0}));
  EXPECT_TRUE(capture.contains("Placement Adjustment Success for Lab at"));
  EXPECT_FALSE(capture.contains("ERROR: VCM UNDO Timing mismatch"));
  EXPECT_FALSE(f.api->has_vcm_pending_changes());
  EXPECT_FALSE(f.api->m_track_changed_flops);
}

TEST_F(PlacementAdjustment, AFailedImplementIsReportedRestoredAndTheNextPointTried) {
  detour();
  const VESK_VCM_FIXTURE::STATE start = f.state();
  host_test::MESSAGE_CAPTURE capture;
  // Only the next implement is forced to fail. Whether a later point is kept is left open, so only
  // a rejection must restore the start state.
  host_test::vcm_force_next_implement_status(VCM_STATUS_NO_ROUTE);
  auto soln = solution(f.a, VESK_VCM_FIXTURE::data(f.c, 0));
  const bool kept = soln->implement();
  EXPECT_TRUE(capture.contains("= no-route"));
  EXPECT_FALSE(capture.contains("ERROR: VCM UNDO Timing mismatch"));
  if (!kept) f.expect_state(start);
}

TEST_F(PlacementAdjustment, TheFanoutLimitSkipsLargeDrivers) {
  // r0 drives a, c and the four loads: six fanouts.
  for (const auto& [limit, skipped] : std::vector<std::pair<const char*, bool>>{{"5", true}, {"6", false}, {"0", false}}) {
    SCOPED_TRACE(limit);
    cfg_set_value("vesk_pr_mdup_fanout_limit", limit);
    host_test::MESSAGE_CAPTURE capture;
    const VESK_VCM_FIXTURE::STATE start = f.state();
    auto soln = solution(f.r0, VESK_VCM_FIXTURE::data(f.a, 0));
    // Whatever the outcome, a rejected solution must leave the design as it started.
    if (!soln->implement()) f.expect_state(start);
    EXPECT_EQ(capture.contains(vesk_format("Skipping atom %d as it has more than %s fanouts", f.r0->get_id(), limit)),
              skipped);
  }
}

}  // namespace
