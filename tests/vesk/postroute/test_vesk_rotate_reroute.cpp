// Rotate and Reroute: the mask rewrite of each LUT mode (checked
// electrically), the target ports, budgets that follow the signals, and a
// rotation onto a faster pin kept through the engine.
#include <gtest/gtest.h>

#include <climits>
#include <random>

#include "apply/vesk_apply.h"
#include "cdb/cdb_lutmask.h"
#include "cdb/cdb_port_names.h"
#include "cfg/cfg.h"
#include "diag/vesk_verilog.h"
#include "h/vesk_amu.h"
#include "postroute/vesk_rotate_reroute.h"
#include "pti/pti_delay_model.h"
#include "pti/pti_dem_misc.h"
#include "sta/sta.h"
#include "util/vesk_message.h"
#include "vesk_dump_check.h"
#include "vesk_lut_eval.h"
#include "vesk_run_program.h"
#include "vesk_test_support.h"
#include "vesk_vcm_fixture.h"

namespace {

// f'(levels with a and b exchanged) = f(levels), for every level vector.
void expect_exchanged(uint64_t before, uint64_t after, bool extended, int a, int b) {
  for (int v = 0; v < 256; ++v) {
    VESK_LUT_LEVELS levels{}, swapped{};
    for (int k = 0; k < 8; ++k) levels[k] = (v >> k) & 1;
    swapped = levels;
    std::swap(swapped[a], swapped[b]);
    ASSERT_EQ(vesk_lut_mask_output(after, extended, swapped), vesk_lut_mask_output(before, extended, levels))
        << a << " " << b << " " << v;
  }
}

TEST(RotateMask, NormalAndExtendedPairsKeepTheFunction) {
  std::mt19937_64 random(7);
  for (int n = 0; n < 4; ++n) {
    const uint64_t mask = random();
    for (int a = 0; a < 6; ++a)
      for (int b = 0; b < 6; ++b)
        expect_exchanged(mask, vesk_rotate_lutmask(mask, VESK_LUT_MODE::NORMAL, DB_DATAA + a, DB_DATAA + b), false, a,
                         b);
    for (const auto& [a, b] : {std::pair{0, 1}, {0, 4}, {1, 4}, {2, 3}, {5, 6}, {4, 0}})
      expect_exchanged(mask, vesk_rotate_lutmask(mask, VESK_LUT_MODE::EXTENDED, DB_DATAA + a, DB_DATAA + b), true, a, b);
  }
}

TEST(RotateMask, ExtendedHalvesAndArithmeticQuartersAsTheModeReadsThem) {
  const uint64_t mask = 0x0123456789ABCDEFull;
  // C and D: the lower half alone; F and G (ports 17 and 18): the upper alone.
  const uint64_t cd = vesk_rotate_lutmask(mask, VESK_LUT_MODE::EXTENDED, DB_DATAC, DB_DATAD);
  EXPECT_EQ(cd >> 32, mask >> 32);
  EXPECT_EQ(cd & 0xffffffffull, CDB_LUTMASK(5, mask & 0xffffffffull).switch_inputs(2, 3).get_value());
  const uint64_t fg = vesk_rotate_lutmask(mask, VESK_LUT_MODE::EXTENDED, DB_DATAF, DB_DATAG);
  EXPECT_EQ(fg & 0xffffffffull, mask & 0xffffffffull);
  EXPECT_EQ(fg >> 32, CDB_LUTMASK(5, mask >> 32).switch_inputs(2, 3).get_value());
  // Arithmetic: both 4-input quarters switched, the upper half dropped.
  const uint64_t arith = vesk_rotate_lutmask(mask, VESK_LUT_MODE::ARITH, DB_DATAA, DB_DATAD);
  EXPECT_EQ(arith & 0xffff, CDB_LUTMASK(4, mask & 0xffff).switch_inputs(0, 3).get_value());
  EXPECT_EQ(arith >> 16, CDB_LUTMASK(4, (mask >> 16) & 0xffff).switch_inputs(0, 3).get_value());
  host_test::THROWING_INTERNAL_ERRORS throwing;
  try {
    vesk_rotate_lutmask(mask, VESK_LUT_MODE::ARITH, DB_DATAE, DB_DATAB);
    FAIL();
  } catch (const host_test::INTERNAL_ERROR& e) {
    EXPECT_TRUE(has(e.what(), "i >= 0 && i <= 3 && j >= 0 && j <= 3")) << e.what();
  }
  EXPECT_THROW(vesk_rotate_lutmask(mask, VESK_LUT_MODE::EXTENDED, DB_DATAC, DB_DATAF), host_test::INTERNAL_ERROR);
}

TEST(RotateTargets, PerModePortAndPartner) {
  using V = std::vector<int>;
  EXPECT_EQ(vesk_rotation_targets(VESK_LUT_MODE::EXTENDED, DB_DATAA, false), (V{DB_DATAE, DB_DATAB}));
  EXPECT_EQ(vesk_rotation_targets(VESK_LUT_MODE::EXTENDED, DB_DATAB, true), (V{DB_DATAE}));
  EXPECT_EQ(vesk_rotation_targets(VESK_LUT_MODE::EXTENDED, DB_DATAC, false), (V{DB_DATAD}));
  EXPECT_EQ(vesk_rotation_targets(VESK_LUT_MODE::EXTENDED, DB_DATAF, false), (V{DB_DATAG}));
  EXPECT_EQ(vesk_rotation_targets(VESK_LUT_MODE::EXTENDED, DB_DATAE, false), V{});
  EXPECT_EQ(vesk_rotation_targets(VESK_LUT_MODE::ARITH, DB_DATAB, false), (V{DB_DATAD, DB_DATAC}));
  EXPECT_EQ(vesk_rotation_targets(VESK_LUT_MODE::ARITH, DB_DATAC, true), (V{DB_DATAD}));
  EXPECT_EQ(vesk_rotation_targets(VESK_LUT_MODE::ARITH, DB_DATAA, false), (V{DB_DATAD, DB_DATAC, DB_DATAB}));
  EXPECT_EQ(vesk_rotation_targets(VESK_LUT_MODE::NORMAL, DB_DATAE, false), (V{DB_DATAF}));
  EXPECT_EQ(vesk_rotation_targets(VESK_LUT_MODE::NORMAL, DB_DATAE, true), V{});
  EXPECT_EQ(vesk_rotation_targets(VESK_LUT_MODE::NORMAL, DB_DATAC, true), (V{DB_DATAE, DB_DATAD}));
  EXPECT_EQ(vesk_rotation_targets(VESK_LUT_MODE::NORMAL, DB_DATAA, false),
            (V{DB_DATAF, DB_DATAE, DB_DATAD, DB_DATAC, DB_DATAB}));
}

// On the change-manager fixture a -> c (c's port A) is critical.
class Rotate : public ::testing::Test {
 protected:
  Rotate() {
    cfg_set_value("msg_debug_level.VESK", "2");
    engine.refresh_wns_map();
    soln.m_iterm = sink;
    soln.m_oterm = sink->get_source();
    soln.m_engine = &engine;
  }
  // a -> c on a detour: a faster route exists.
  void detour() {
    f.detour(sink);
    engine.refresh_wns_map();
  }
  VESK_VCM_FIXTURE f{{.clock_period = 1100}};
  VESK_APPLY engine;
  CDB_ATOM_ITERM* sink = VESK_VCM_FIXTURE::data(f.c, 0);
  VESK_ROTATE_AND_REROUTE_SOLN soln{2};
};

TEST_F(Rotate, TheBudgetsFollowTheirSignals) {
  const std::vector<ORVIK::DELAY_BUDGET> critical = soln.get_connection_budget(sink);
  const std::vector<ORVIK::DELAY_BUDGET> other = soln.get_connection_budget(VESK_VCM_FIXTURE::data(f.c, 1));
  ASSERT_FALSE(critical.empty());
  // Onto port B, taken by r0: the two trade places and budgets.
  VCM_IMPLEMENT_ARGS request;
  soln.rotate_inputs(request, f.c, DB_DATAA, DB_DATAB);
  EXPECT_EQ(request.budgets.find(sink)->second, other);
  EXPECT_EQ(request.budgets.find(VESK_VCM_FIXTURE::data(f.c, 1))->second, critical);
  EXPECT_EQ(VESK_VCM_FIXTURE::data(f.c, 1)->get_source(), VESK_VCM_FIXTURE::out_of(f.a));
  EXPECT_FALSE(f.amu->m_vcm_disconnect_mode);
  f.amu->return_to_vcm_checkpoint(0);
  // Onto the free port F: only the critical budget, under the new port.
  soln.rotate_inputs(request, f.c, DB_DATAA, DB_DATAF);
  EXPECT_EQ(request.budgets.size(), 1u);
  EXPECT_EQ(request.budgets.find(f.c->get_input_term_by_type(DB_DATAF))->second, critical);
  f.amu->return_to_vcm_checkpoint(0);
}

// a reaches c inverted: onto port B the two signals trade ports with their
// flags, onto the free port F the flag goes along and port A keeps none; a
// restore gives each port its flag back.
TEST_F(Rotate, AnInvertedInputTakesItsFlagAlong) {
  sink->set_inverted(true);
  CDB_ATOM_ITERM* b = VESK_VCM_FIXTURE::data(f.c, 1);
  VCM_IMPLEMENT_ARGS request;
  soln.rotate_inputs(request, f.c, DB_DATAA, DB_DATAB);
  EXPECT_EQ(b->get_source(), VESK_VCM_FIXTURE::out_of(f.a));
  EXPECT_TRUE(b->is_inverted());
  EXPECT_EQ(sink->get_source(), VESK_VCM_FIXTURE::out_of(f.r0));
  EXPECT_FALSE(sink->is_inverted());
  f.amu->return_to_vcm_checkpoint(0);
  EXPECT_TRUE(sink->is_inverted());
  EXPECT_FALSE(b->is_inverted());
  soln.rotate_inputs(request, f.c, DB_DATAA, DB_DATAF);
  EXPECT_TRUE(f.c->get_input_term_by_type(DB_DATAF)->is_inverted());
  EXPECT_FALSE(sink->is_connected());
  EXPECT_FALSE(sink->is_inverted());
  f.amu->return_to_vcm_checkpoint(0);
  EXPECT_EQ(sink->get_source(), VESK_VCM_FIXTURE::out_of(f.a));
  EXPECT_TRUE(sink->is_inverted());
}

TEST_F(Rotate, ConnectionBudgetsMoveByMarginAndHold) {
  const TDB_NODE* node = f.api->get_iterm_node(sink);
  const int slack = f.api->get_iterm_worst_slack(sink);
  const int hold = sta_get_node_worst_hold_slack(const_cast<TDB_NODE*>(node), false);
  ASSERT_GT(hold, 150);
  VCM_BUDGET_TABLE now;
  f.amu->m_vcm->get_current_delays_for_connection(sink, now);
  const ORVIK::DELAY_BUDGET routed = now[sink].back();
  auto budget_at = [&](int64_t map_wns) {
    for (auto& [domain, values] : engine.m_wns_map) values.m_words[1] = static_cast<int>(map_wns);
    return soln.get_connection_budget(sink).back();
  };
  // Margin 30: both ends down by 20; 300: the maximum up by 200; 70: the
  // maximum stays. The hold slack above 150 lowers the minimum.
  EXPECT_EQ(budget_at(slack - 30), (ORVIK::DELAY_BUDGET{routed.lower - 20 + 150 - hold, routed.upper - 20}));
  EXPECT_EQ(budget_at(slack - 300), (ORVIK::DELAY_BUDGET{routed.lower + 150 - hold, routed.upper + 200}));
  EXPECT_EQ(budget_at(slack - 70), (ORVIK::DELAY_BUDGET{routed.lower + 150 - hold, routed.upper}));
  // An unset margin widens the window by 125 on both sides.
  ASSERT_LE(slack, 0);
  EXPECT_EQ(budget_at(int64_t{slack} - static_cast<int>(0x80000001)),
            (ORVIK::DELAY_BUDGET{routed.lower - 125, routed.upper + 125}));
}

TEST_F(Rotate, WithoutATargetTheCallersFlagComesBack) {
  // c reads r0 on port E too, and l0 moves into the other half of c's ALE:
  // port E of a normal LUT with a busy partner has nothing to try.
  const DYGR_PLACE_INFO& place = *f.design->device()->get_die_info()->get_place_info();
  VCM_CONNECTION extra(VESK_VCM_FIXTURE::out_of(f.r0), nullptr);
  extra.set_dest(f.c, DB_DATAE, 0);
  f.amu->connect_iterm_vcm(extra);
  f.amu->set_gid(f.loads[0], place.get_lab_slot_gid(4, 3, 9), false);
  ASSERT_EQ(f.amu->implement_vcm_changes(nullptr).status, VCM_STATUS_SUCCESS);
  f.amu->clear_vcm_checkpoints();
  engine.refresh_wns_map();
  soln.m_iterm = f.c->get_input_term_by_type(DB_DATAE);
  soln.m_oterm = soln.m_iterm->get_source();
  const VESK_VCM_FIXTURE::STATE before = f.state();
  f.amu->m_vcm_disconnect_mode = true;
  EXPECT_FALSE(soln.implement());
  EXPECT_TRUE(f.amu->m_vcm_disconnect_mode);
  f.expect_state(before);
}

TEST_F(Rotate, AConnectionOnADetourComesBackOntoTheFirstTargetWithItsFunction) {
  auto function = [&] {
    std::vector<bool> out;
    for (int v = 0; v < 4; ++v)
      out.push_back(vesk_lut_output_of_signals(f.c, [&](const CDB_ATOM_OTERM* o) {
        return o == VESK_VCM_FIXTURE::out_of(f.a) ? (v & 1) : (v >> 1) & 1;
      }));
    return out;
  };
  const std::vector<bool> before = function();
  SCOPED_TEMP_WORKING_DIRECTORY cwd;
  VESK_VERILOG dump({f.c}, 0, "rotate", "lut", nullptr);
  dump.write("golden", "m", nullptr);
  detour();
  const int wns = sta_get_wns_map().begin()->second[1];
  host_test::MESSAGE_CAPTURE capture;
  EXPECT_TRUE(soln.implement());
  EXPECT_TRUE(capture.contains("SQ_DEBUG: mode: normal"));
  EXPECT_TRUE(capture.contains("SQ_DEBUG: MLAB_CELL_X4_Y3_N6 : "));
  EXPECT_GT(sta_get_wns_map().begin()->second[1], wns);
  EXPECT_EQ(f.c->get_input_term_by_type(DB_DATAF)->get_source(), VESK_VCM_FIXTURE::out_of(f.a));
  EXPECT_EQ(function(), before);
  EXPECT_FALSE(f.amu->m_vcm_disconnect_mode);
  if (!equivalence_tools_on_path()) GTEST_SKIP() << "yosys or berkeley-abc is not installed; dumps not compared";
  dump.write("revised", "m", nullptr);
  ASSERT_EQ(vesk_dump_to_blif(dump.files()[0], "m", "golden.blif"), "");
  ASSERT_EQ(vesk_dump_to_blif(dump.files()[1], "m", "revised.blif"), "");
  std::string said;
  EXPECT_TRUE(abc_equivalent("cec", "golden.blif", "revised.blif", &said)) << said;
}

// r0 on port B arrives on pin F through a saved rotation: port F is free
// but its pin is not, so the rotation goes on to port E.
TEST_F(Rotate, AFreePortWhosePinCarriesARotatedInputIsNotATarget) {
  detour();
  PTI_DEM_MISC::save_pin_rotation(VESK_VCM_FIXTURE::data(f.c, 1), DB_DATAF);
  host_test::MESSAGE_CAPTURE capture;
  EXPECT_TRUE(soln.implement());
  EXPECT_TRUE(capture.contains("SQ_DEBUG: port " + cdb_input_port_name(DB_DATAF) +
                               " is free but its pin carries another input"));
  EXPECT_EQ(f.c->get_input_term_by_type(DB_DATAE)->get_source(), VESK_VCM_FIXTURE::out_of(f.a));
  EXPECT_NE(PTI_DEM_MISC::get_rotated_lut_input(f.c->get_input_term_by_type(DB_DATAE), 0), DB_DATAF);
}

}  // namespace
