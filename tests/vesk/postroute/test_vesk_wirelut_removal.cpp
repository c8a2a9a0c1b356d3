// Wire-LUT removal on routed designs with real timing: a wire LUT in front of
// an output pad whose hold or setup fails is rerouted under a budget, else
// bypassed; the guards, the rounds and the budget arithmetic.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <optional>

#include "cdb/cdb_atom_oterm.h"
#include "cfg/cfg.h"
#include "core/vesk_entry.h"
#include "cut/cut_lcell_util.h"
#include "fitcc/fitcc_env.h"
#include "hdb/hdb_assignment.h"
#include "host_test/fitter_messages.h"
#include "host_test/profile_log.h"
#include "host_test/vcm_hooks.h"
#include "postroute/vesk_wirelut_removal.h"
#include "tdb/tdb_types.h"
#include "vesk_dump_check.h"
#include "vesk_run_program.h"
#include "vesk_seq_check.h"
#include "vesk_test_support.h"
#include "vesk_vcm_fixture.h"

namespace {

constexpr uint64_t WIRE = 0x1;  // passes input A

// A register r0 behind a wire LUT w (a chain w1 -> w when `chain`) that
// drives the pad out; with `second_load` w also feeds register r2; with
// `inverted` w's input carries the inversion flag (an inverter, then); with
// `pad_inverted` the pad reads w inverted. The pad's
// output delay is set so that its hold slack is `hold_target` (hold case) or
// its setup slack `setup_target`.
struct WIRELUT_DESIGN {
  bool chain = false;
  bool second_load = false;
  bool inverted = false;
  bool pad_inverted = false;
  std::optional<int> hold_target, setup_target;
  CDB_ATOM_NODE *r0 = nullptr, *w = nullptr, *w1 = nullptr, *r2 = nullptr, *out = nullptr;

  static TDB_NODE* pad_node(CDB_ATOM_NODE* pad) {
    return tdc_get_accessories()->get_tdb_netlist()->get_tdb_node_from_iterm(pad->get_input_term_by_type(DB_DATA_IN));
  }
  static int pad_hold(CDB_ATOM_NODE* pad) { return sta_get_node_worst_hold_slack(pad_node(pad), true); }
  static int pad_setup(CDB_ATOM_NODE* pad) {
    int worst = TDB_NOTHING_MEASURED;
    for (const auto& [domain, values] : sta_get_node_wns_map(pad_node(pad), true)) worst = std::min(worst, values[1]);
    return worst;
  }

  std::unique_ptr<VESK_VCM_FIXTURE> make(DEV_FAMILY_ENUM family) {
    VESK_VCM_FIXTURE_OPTIONS options;
    options.family = family;
    options.design = [this](DESIGN_BUILDER& b, CDB_ATOM_OTERM* clk) {
      CDB_ATOM_NODE* in = b.input("in");
      b.place_pad(in, 0, 1, 0);
      r0 = b.reg("r0", in, clk);
      b.place(r0, 1, 1, 1);
      CDB_ATOM_NODE* feed = r0;
      if (chain) {
        w1 = b.lut("w1", {r0}, WIRE);
        b.place(w1, 2, 1, 0);
        feed = w1;
      }
      w = b.lut("w", {feed}, WIRE);
      w->get_input_term_by_type(DB_DATAA)->set_inverted(inverted);
      b.place(w, 4, 1, 0);
      if (second_load) {
        r2 = b.reg("r2", w, clk);
        b.place(r2, 4, 1, 1);
        b.place_pad(b.output("out2", r2), 6, 2, 0);
      }
      out = b.output("out", w);
      out->get_input_term_by_type(DB_DATA_IN)->set_inverted(pad_inverted);
      b.place_pad(out, 6, 1, 0);
    };
    options.before_context = [this] {
      // The pad's output delay moves its slacks linearly: two probes find
      // the delay that gives the target.
      const auto slack_at = [this](int delay) {
        HOST_DESIGN* design = HOST_DESIGN::current();
        design->add_io_timing({out, "clk", delay});
        tdc_destroy_timing_netlist();
        tdc_create_timing_netlist(*design);
        sta_full_update_timing(true);  // every loaded corner, as the stage reads them
        return hold_target ? pad_hold(out) : pad_setup(out);
      };
      if (!hold_target && !setup_target) return;
      const int target = hold_target ? *hold_target : *setup_target;
      const int s0 = slack_at(0), s1 = slack_at(100);
      slack_at((target - s0) * 100 / (s1 - s0));
    };
    auto fixture = std::make_unique<VESK_VCM_FIXTURE>(options);
    cfg_set_value("msg_debug_level.VESK", "2");
    return fixture;
  }
};

class WireLutRemoval : public ::testing::TestWithParam<DEV_FAMILY_ENUM> {
 protected:
  ~WireLutRemoval() override {
    for (const char* key : {"msg_debug_level.VESK", "vesk_pr_wirelut_removal_debug_msg", "vesk_wirelut_removal",
                            "vesk_max_remove_wirelut_iteration", "set_vesk_remove_wirelut_hold_guard",
                            "vesk_remove_wirelut_hold_guard", "set_vesk_remove_wirelut_setup_guard",
                            "vesk_remove_wirelut_setup_guard"})
      cfg_set_value(key, "");
    host_test::vcm_force_next_implement_status(-1);
  }
  static CDB_ATOM_ITERM* pad_in(CDB_ATOM_NODE* pad) { return pad->get_input_term_by_type(DB_DATA_IN); }
  static VESK_WIRELUT_REMOVAL pass() { return VESK_WIRELUT_REMOVAL(nullptr, TDC_INCR_WNS_DOMAIN{}); }
  WIRELUT_DESIGN x;
};

TEST_P(WireLutRemoval, NothingWhenBothSlacksHold) {
  auto f = x.make(GetParam());
  ASSERT_TRUE(CUT_LCELL_UTIL::atom_is_wire_lut(x.w));
  ASSERT_GE(WIRELUT_DESIGN::pad_hold(x.out), 0);
  ASSERT_GE(WIRELUT_DESIGN::pad_setup(x.out), 0);
  const auto before = f->state();
  VESK_WIRELUT_REMOVAL removal = pass();
  EXPECT_FALSE(removal.needs_fix(pad_in(x.out)));
  EXPECT_FALSE(removal.run());
  const auto messages = host_test::fitter_messages();
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back().text, "Info (VESK): Wire-LUT removal: 0 periphery input(s) behind a failing wire LUT, 0 left");
  f->expect_state(before);
}

TEST_P(WireLutRemoval, HoldFixedByBudgetedReroute) {
  x.hold_target = -30;
  auto f = x.make(GetParam());
  ASSERT_EQ(WIRELUT_DESIGN::pad_hold(x.out), -30);
  cfg_set_value("vesk_pr_wirelut_removal_debug_msg", "on");
  VESK_WIRELUT_REMOVAL removal = pass();
  std::vector<CDB_ATOM_ITERM*> candidates;
  removal.collect_candidates(candidates);
  ASSERT_EQ(candidates, std::vector<CDB_ATOM_ITERM*>{pad_in(x.out)});
  const std::string routing_before = f->state().routing;
  SCOPED_TEMP_WORKING_DIRECTORY cwd;
  vesk_dump_verification_verilog("golden.v");
  host_test::MESSAGE_CAPTURE capture;
  EXPECT_TRUE(removal.fix_chain(pad_in(x.out)));
  // The wire LUT stays; its input got the hold slack and the guard more.
  EXPECT_EQ(pad_in(x.out)->get_source()->get_my_node(), x.w) << ::testing::PrintToString(capture.texts());
  EXPECT_NE(f->state().routing, routing_before);
  EXPECT_GE(WIRELUT_DESIGN::pad_hold(x.out), 0);
  EXPECT_FALSE(f->api->has_vcm_pending_changes());
  // A wire LUT is rerouted once per run.
  EXPECT_FALSE(removal.reroute_with_budget(CUT_LCELL_UTIL::get_wire_lut_iterm(x.w)));
  if (!equivalence_tools_on_path()) GTEST_SKIP() << "yosys or berkeley-abc is not installed; dumps not compared";
  vesk_dump_verification_verilog("revised.v");
  EXPECT_EQ(vesk_design_dumps_equivalent("golden.v", "revised.v"), "");
}

// The pad's own inversion stays on its input when it reads r0 directly.
TEST_P(WireLutRemoval, FailedRerouteThenBypassDeletesTheWireLut) {
  for (const bool pad_inverted : {false, true}) {
    SCOPED_TRACE(pad_inverted ? "pad input inverted" : "pad input plain");
    x = WIRELUT_DESIGN{};
    x.setup_target = -20;
    x.pad_inverted = pad_inverted;
    auto f = x.make(GetParam());
    ASSERT_LT(WIRELUT_DESIGN::pad_setup(x.out), 0);
    VESK_WIRELUT_REMOVAL removal = pass();
    ASSERT_TRUE(removal.needs_fix(pad_in(x.out)));
    const unsigned w_id = x.w->get_id();
    SCOPED_TEMP_WORKING_DIRECTORY cwd;
    vesk_dump_verification_verilog("golden.v");
    // The reroute fails in the change manager; checkpoint B is then taken
    // with nothing pending.
    host_test::vcm_force_next_implement_status(4);
    EXPECT_TRUE(removal.fix_chain(pad_in(x.out)));
    EXPECT_EQ(pad_in(x.out)->get_source()->get_my_node(), x.r0);
    EXPECT_EQ(pad_in(x.out)->is_inverted(), pad_inverted);
    EXPECT_EQ(f->netlist->get_atom_by_id(w_id), nullptr);
    EXPECT_FALSE(removal.needs_fix(pad_in(x.out)));
    EXPECT_FALSE(f->api->has_vcm_pending_changes());
    if (!equivalence_tools_on_path()) GTEST_SKIP() << "yosys or berkeley-abc is not installed; dumps not compared";
    // r0 now drives the pad, and the dump names its register after the port:
    // registers are matched sequentially.
    vesk_dump_verification_verilog("revised.v");
    for (const char* name : {"golden", "revised"})
      ASSERT_EQ(vesk_verilog_to_blif(std::string(name) + ".v", std::string(name) + ".blif"), "");
    EXPECT_EQ(vesk_seq_equivalent("golden.blif", "revised.blif", 10), "equivalent");
  }
}

// A wire mask behind an inverted input is an inverter: not a wire LUT, so
// it is never bypassed and the design keeps its inversion.
TEST_P(WireLutRemoval, AnInvertedInputIsNoWire) {
  x.setup_target = -20;
  x.inverted = true;
  auto f = x.make(GetParam());
  ASSERT_LT(WIRELUT_DESIGN::pad_setup(x.out), 0);
  EXPECT_FALSE(CUT_LCELL_UTIL::atom_is_wire_lut(x.w));
  EXPECT_EQ(CUT_LCELL_UTIL::get_wire_lut_iterm(x.w), nullptr);
  const auto before = f->state();
  SCOPED_TEMP_WORKING_DIRECTORY cwd;
  vesk_dump_verification_verilog("golden.v");
  host_test::vcm_force_next_implement_status(4);  // a reroute would fail: the bypass would come next
  VESK_WIRELUT_REMOVAL removal = pass();
  EXPECT_FALSE(removal.run());
  EXPECT_EQ(pad_in(x.out)->get_source()->get_my_node(), x.w);
  f->expect_state(before);
  if (!equivalence_tools_on_path()) GTEST_SKIP() << "yosys or berkeley-abc is not installed; dumps not compared";
  vesk_dump_verification_verilog("revised.v");
  EXPECT_EQ(vesk_design_dumps_equivalent("golden.v", "revised.v"), "");
}

TEST_P(WireLutRemoval, BypassKeepsAWireLutWithOtherLoads) {
  x.setup_target = -20;
  x.second_load = true;
  auto f = x.make(GetParam());
  VESK_WIRELUT_REMOVAL removal = pass();
  host_test::vcm_force_next_implement_status(4);
  EXPECT_TRUE(removal.fix_chain(pad_in(x.out)));
  EXPECT_EQ(pad_in(x.out)->get_source()->get_my_node(), x.r0);
  EXPECT_EQ(x.r2->get_input_term_by_type(DB_DATA_IN)->get_source()->get_my_node(), x.w);
}

TEST_P(WireLutRemoval, ChainGetsTheSecondRerouteInTheSameCall) {
  x.setup_target = -400;  // still failing without w
  x.chain = true;
  auto f = x.make(GetParam());
  cfg_set_value("vesk_pr_wirelut_removal_debug_msg", "on");
  VESK_WIRELUT_REMOVAL removal = pass();
  host_test::vcm_force_next_implement_status(4);
  host_test::MESSAGE_CAPTURE capture;
  removal.fix_chain(pad_in(x.out));
  EXPECT_EQ(pad_in(x.out)->get_source()->get_my_node(), x.w1) << ::testing::PrintToString(capture.texts());
  EXPECT_TRUE(removal.m_tried_wireluts.contains(x.w->get_id()));
  EXPECT_TRUE(removal.m_tried_wireluts.contains(x.w1->get_id()));
}

TEST_P(WireLutRemoval, LockedDriverSkippedAndKeptForTheNextRound) {
  x.setup_target = -20;
  auto f = x.make(GetParam());
  cfg_set_value("vesk_pr_wirelut_removal_debug_msg", "on");
  cfg_set_value("vesk_max_remove_wirelut_iteration", "2");
  x.r0->set_modifiable(false);
  const auto before = f->state();
  VESK_WIRELUT_REMOVAL removal = pass();
  host_test::MESSAGE_CAPTURE capture;
  EXPECT_FALSE(removal.run());
  int rounds = 0;
  for (const std::string& text : capture.texts())
    rounds += text == "VESK_WIRELUT_REMOVAL number of iterms to fix: 1";
  EXPECT_EQ(rounds, 2);
  f->expect_state(before);
}

TEST_P(WireLutRemoval, ZeroOrNegativeRoundsChangeNothing) {
  x.hold_target = -30;
  auto f = x.make(GetParam());
  const auto before = f->state();
  for (const char* rounds : {"0", "-3"}) {
    cfg_set_value("vesk_max_remove_wirelut_iteration", rounds);
    VESK_WIRELUT_REMOVAL removal = pass();
    EXPECT_FALSE(removal.run()) << rounds;
    f->expect_state(before);
  }
  // A malformed count warns and takes the default.
  cfg_set_value("vesk_max_remove_wirelut_iteration", "ten");
  host_test::MESSAGE_CAPTURE capture;
  EXPECT_TRUE(pass().run());
  EXPECT_TRUE(capture.contains("Setting vesk_max_remove_wirelut_iteration=ten is not an integer; using the default"));
}

TEST_P(WireLutRemoval, SwitchedOffOpensNoProfileBin) {
  x.hold_target = -30;
  auto f = x.make(GetParam());
  cfg_set_value("vesk_wirelut_removal", "off");
  cfg_set_value("vesk_disable_profile_bins", "off");
  const size_t events = host_test::profile_log().size();
  EXPECT_TRUE(pass().run());
  EXPECT_EQ(host_test::profile_log().size(), events);
  cfg_set_value("vesk_wirelut_removal", "on");
  pass().run();
  EXPECT_GT(host_test::profile_log().size(), events);
  cfg_set_value("vesk_disable_profile_bins", "");
}

TEST_P(WireLutRemoval, GuardsFromDefaultsAssignmentsAndKeys) {
  auto f = x.make(GetParam());
  EXPECT_EQ(pass().m_setup_guard, 100);
  EXPECT_EQ(pass().m_hold_guard, 100);
  HDB_SOURCE_COMPONENT& project = VESK_DESIGN::Get()->m_fitcc_env->get_option_interface()->get_source_component();
  project.add("", 0, 1213, "150");
  project.add("", 0, 1214, "160");
  EXPECT_EQ(pass().m_setup_guard, 150);
  EXPECT_EQ(pass().m_hold_guard, 160);
  // A key counts only under its switch.
  cfg_set_value("vesk_remove_wirelut_setup_guard", "170");
  cfg_set_value("vesk_remove_wirelut_hold_guard", "180");
  EXPECT_EQ(pass().m_setup_guard, 150);
  cfg_set_value("set_vesk_remove_wirelut_setup_guard", "on");
  cfg_set_value("set_vesk_remove_wirelut_hold_guard", "on");
  EXPECT_EQ(pass().m_setup_guard, 170);
  EXPECT_EQ(pass().m_hold_guard, 180);
  cfg_set_value("vesk_remove_wirelut_hold_guard", "1x");
  EXPECT_EQ(pass().m_hold_guard, 100);
}

INSTANTIATE_TEST_SUITE_P(Families, WireLutRemoval, ::testing::Values(DEV_FAMILY_MORROWDALE, DEV_FAMILY_VARNEL));

struct BUDGET_CASE {
  ORVIK::DELAY_BUDGET routed;
  int slack, hold;
  ORVIK::DELAY_BUDGET want;
};

TEST(WireLutBudget, Arithmetic) {
  constexpr int NOT_SET = TDB_NOT_SET, NO_NODE = TDB_NOTHING_MEASURED;
  const BUDGET_CASE cases[] = {
      {{200, 400}, 5, -30, {330, 380}},         // hold -30, guard 100: min + 130; max below min: min + 50
      {{200, 800}, -20, 5, {295, 680}},         // setup -20, guard 100: max - 120
      {{200, 260}, -20, 5, {295, 345}},         // max falls below the min
      {{700, 400}, -300, -30, {830, 880}},
      {{NOT_SET, NOT_SET}, -20, -30, {NOT_SET, NOT_SET}},  // more than one segment
      {{200, 400}, NOT_SET, -30, {200, 400}},
      {{200, INT_MAX - 10}, NO_NODE, -30, {330, INT_MAX}},  // saturates
      {{200, 400}, -20, INT_MIN + 1, {INT_MAX, INT_MAX}},
      {{200, 400}, -20, NO_NODE, {0, 280}},
  };
  for (const BUDGET_CASE& c : cases) {
    const ORVIK::DELAY_BUDGET got = vesk_wirelut_budget(c.routed, c.slack, c.hold, 100, 100);
    EXPECT_EQ(got.lower, c.want.lower) << c.routed.lower << "," << c.routed.upper << " " << c.slack << " " << c.hold;
    EXPECT_EQ(got.upper, c.want.upper) << c.routed.lower << "," << c.routed.upper << " " << c.slack << " " << c.hold;
  }
}

}  // namespace
