// The post-route LUT framework (selection, pass loop, acceptance, input
// gathering) through a test operation, and the input rotation on the
// change-manager fixture: kept with the function unchanged, rejected or
// failed with the design as before.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <fstream>
#include <sstream>

#include "cdb/cdb_port_names.h"
#include "cfg/cfg.h"
#include "design/design_file.h"
#include "diag/vesk_verilog.h"
#include "h/vesk_amu.h"
#include "host_test/vcm_hooks.h"
#include "apply/vesk_apply_post_route.h"
#include "lutopt/vesk_lut_rot.h"
#include "lutopt_test_support.h"
#include "pti/pti_delay_model.h"
#include "pti/pti_dem_misc.h"
#include "timing/vesk_tdb_api.h"
#include "vesk_dump_check.h"
#include "vesk_run_program.h"
#include "vesk_test_support.h"
#include "vesk_vcm_fixture.h"

namespace {

CDB_ATOM_OTERM* out_of(const CDB_ATOM_NODE* atom) { return atom->get_single_oterm(); }

// An operation that records its candidates and keeps (without a change)
// the first `keeps` of them.
class TEST_OP : public VESK_PR_LUTOPT {
 public:
  explicit TEST_OP(VESK_LUTOPT_SETTINGS settings, int keeps = 0)
      : VESK_PR_LUTOPT(nullptr, lutopt_test_domain(), "vesk_lut_rot", settings), m_keeps(keeps) {}
  VESK_ALGORITHM_KIND kind() const override { return VESK_ALGORITHM_KIND::LUT_ROT; }
  bool accept_node(CDB_ATOM_NODE* atom) override { return vesk_lutopt_accept_lut(atom); }
  bool optimize_one(CDB_ATOM_OTERM* output) override {
    m_seen.push_back(output_slack(output));
    return static_cast<int>(m_seen.size()) <= m_keeps;
  }
  int m_keeps;
  std::vector<int> m_seen;
};

VESK_LUTOPT_SETTINGS settings(int near_critical, int passes = 10, bool exit = true, int max_ops = 10) {
  return {passes, near_critical, 0, max_ops, exit};
}

// A tight clock: the fixture's LUTs all fail setup.
struct TIGHT : ::testing::Test {
  TIGHT() { cfg_set_value("msg_debug_level.VESK", "2"); }
  VESK_VCM_FIXTURE f{{.clock_period = 400}};
};

TEST_F(TIGHT, SelectionBelowTheWindowAboveTheDomainWnsMostCriticalFirst) {
  const int wns = f.api->get_domain_wns(lutopt_test_domain());
  ASSERT_LT(wns, -60);
  TEST_OP all(settings(50));
  all.run_one_pass(-30);  // -30 + 50 is positive: every negative slack (a and c)
  ASSERT_EQ(all.m_seen.size(), 2u);
  EXPECT_LE(all.m_seen[0], all.m_seen[1]);
  EXPECT_LT(all.m_seen[1], 0);
  // Only slacks strictly below the domain WNS plus the window.
  TEST_OP below(settings(50));
  below.run_one_pass(all.m_seen[0] - 50);
  EXPECT_TRUE(below.m_seen.empty());
  TEST_OP at(settings(50));
  at.run_one_pass(all.m_seen[0] - 49);
  EXPECT_EQ(at.m_seen.front(), all.m_seen[0]);
  // A negative window selects nothing above the domain's worst minus it.
  TEST_OP negative(settings(-1000));
  negative.run_one_pass(wns);
  EXPECT_TRUE(negative.m_seen.empty());
}

TEST_F(TIGHT, TheNonImprovingLimitEndsThePassAfterTheChangeOverIt) {
  // Every candidate "keeps" without raising the domain WNS.
  TEST_OP op(settings(100000, 1, true, 1), 100);
  EXPECT_EQ(op.run_one_pass(-1), 2);
  host_test::MESSAGE_CAPTURE capture;
  TEST_OP none(settings(100000, 1, true, 0), 100);
  EXPECT_EQ(none.run_one_pass(-1), 1);
  EXPECT_TRUE(capture.contains("VM Debug: Quiting vesk_lut_rot, reached max non_critical_ops (0)"));
}

TEST_F(TIGHT, TheNoImprovementExitStopsTheRunAfterAPassThatDidNotRaiseTheWns) {
  for (bool exit : {true, false}) {
    host_test::MESSAGE_CAPTURE capture;
    TEST_OP op(settings(100000, 3, exit, 1000), 1000);
    EXPECT_TRUE(op.run());
    EXPECT_TRUE(capture.contains("VM Debug: vesk_lut_rot pass 1 num ops = "));
    EXPECT_EQ(capture.contains("VM Debug: vesk_lut_rot pass 3 num ops = "), !exit);
    EXPECT_TRUE(capture.contains("VM Debug: implement vesk_lut_rot("));
  }
  // No pass at all below one.
  TEST_OP zero(settings(100000, 0), 1000);
  EXPECT_TRUE(zero.run());
  EXPECT_TRUE(zero.m_seen.empty());
  EXPECT_FALSE(f.amu->m_vcm_disconnect_mode);
  EXPECT_FALSE(f.api->m_track_changed_flops);
}

TEST_F(TIGHT, AnEqualWnsCostIsAcceptedAndTheUnchangedSlackIsNot) {
  TEST_OP op(settings(50));
  VESK_WNS_MAP map;
  f.api->get_wns_map(map);
  op.m_best_wns_cost = vesk_get_wns_cost(map);
  const int slack = vesk_get_node_domain_slack(f.api, f.api->m_tdb_netlist->get_tdb_node_from_oterm(out_of(f.c)),
                                               lutopt_test_domain());
  host_test::MESSAGE_CAPTURE capture;
  EXPECT_FALSE(op.check_improvement(out_of(f.c), slack)) << slack;
  EXPECT_TRUE(capture.contains(fmt::format("VM Debug: slack worse {} -> {}", slack, slack)));
  EXPECT_TRUE(op.check_improvement(out_of(f.c), slack - 1));
  EXPECT_EQ(op.m_best_wns_cost, vesk_get_wns_cost(map));
  op.m_best_wns_cost += 1;
  EXPECT_FALSE(op.check_improvement(out_of(f.c), slack - 1));
  EXPECT_TRUE(capture.contains("VM Debug: wns worse "));
}

TEST(LutOptRun, NothingWhenOffOrWhenTheDomainMeetsTiming) {
  {
    VESK_VCM_FIXTURE f{{.clock_period = 400}};
    cfg_set_value("vesk_lut_rot", "off");
    const VESK_VCM_FIXTURE::STATE before = f.state();
    host_test::MESSAGE_CAPTURE capture;
    TEST_OP op(settings(100000), 1000);
    EXPECT_TRUE(op.run());
    EXPECT_TRUE(op.m_seen.empty());
    EXPECT_FALSE(capture.contains("VM Debug:"));
    EXPECT_FALSE(f.api->m_track_changed_flops);
    f.expect_state(before);
  }
  {
    // Another family: the key is off unless set.
    VESK_VCM_FIXTURE f{{.family = DEV_FAMILY_SOLBRIGHT, .clock_period = 400}};
    TEST_OP op(settings(100000), 1000);
    EXPECT_TRUE(op.run());
    EXPECT_TRUE(op.m_seen.empty());
  }
  {
    VESK_VCM_FIXTURE f;  // meets timing
    cfg_set_value("msg_debug_level.VESK", "2");
    f.amu->m_vcm_disconnect_mode = false;
    host_test::MESSAGE_CAPTURE capture;
    TEST_OP op(settings(100000), 1000);
    EXPECT_TRUE(op.run());
    EXPECT_TRUE(op.m_seen.empty());
    EXPECT_TRUE(capture.contains("VM Debug: domain wns = "));
    EXPECT_FALSE(capture.contains("stats tries"));
    EXPECT_FALSE(f.amu->m_vcm_disconnect_mode);
  }
}

TEST_F(TIGHT, MalformedNumbersWarnAndTakeTheDefault) {
  cfg_set_value("vesk_lut_rot_passes", "ten");
  cfg_set_value("post_route_rot_margin", "-70");
  host_test::MESSAGE_CAPTURE capture;
  VESK_LUT_ROT pass(nullptr, lutopt_test_domain());
  EXPECT_EQ(pass.settings().passes, 10);
  EXPECT_TRUE(capture.contains("Setting vesk_lut_rot_passes=ten is not an integer; using the default"));
  EXPECT_EQ(pass.m_margin, -70);  // a negative margin lets every partner through
}

TEST_F(TIGHT, OneSourceOnTwoPortsIsOneRecordWithTheSmallerSlack) {
  VCM_CONNECTION extra(out_of(f.r0), nullptr);
  extra.set_dest(f.c, DB_DATAE, 0);
  f.amu->connect_iterm_vcm(extra);
  ASSERT_EQ(f.amu->implement_vcm_changes(nullptr).status, VCM_STATUS_SUCCESS);
  TEST_OP op(settings(50));
  VESK_LUT_INPUTS in;
  const unsigned signature = op.collect_lut_inputs(f.c, in, 123456);
  ASSERT_EQ(op.m_sources.size(), 2u);
  EXPECT_EQ(in.source[1], in.source[4]);
  const int b = f.api->get_iterm_worst_slack(VESK_VCM_FIXTURE::data(f.c, 1));
  const int e = f.api->get_iterm_worst_slack(f.c->get_input_term_by_type(DB_DATAE));
  EXPECT_EQ(op.m_sources[in.source[1]].slack, std::min(b, e));
  EXPECT_EQ(in.source[2], VESK_LUT_PORT_OPEN);
  EXPECT_EQ(in.mask, vesk_get_lutmask(f.c));
  // The signature chains the seed: another seed, another signature.
  op.m_sources.clear();
  EXPECT_EQ(op.collect_lut_inputs(f.c, in, 123456), signature);
  op.m_sources.clear();
  EXPECT_NE(op.collect_lut_inputs(f.c, in, 654321), signature);
  EXPECT_EQ(cdb_input_port_type_of(VESK_PR_LUTOPT::lut_port_symbol(7)), DB_DATAA + 7);
  host_test::THROWING_INTERNAL_ERRORS throwing;
  EXPECT_THROW(VESK_PR_LUTOPT::lut_port_symbol(8), host_test::INTERNAL_ERROR);
}

// c reads a on port A and r0 on port B; a -> c is critical. Sent on a
// detour, it has a faster port to go to.
class Rotation : public ::testing::Test {
 protected:
  Rotation() {
    cfg_set_value("msg_debug_level.VESK", "2");
    sink = VESK_VCM_FIXTURE::data(f.c, 0);
  }
  void detour() { f.detour(sink); }
  std::vector<bool> function() const { return lutopt_function(out_of(f.c), {f.r0, f.in}); }

  VESK_VCM_FIXTURE f{{.clock_period = 1100}};
  CDB_ATOM_ITERM* sink;
};

TEST_F(Rotation, TheLateInputMovesToAFreePortWithTheFunctionKept) {
  detour();
  const std::vector<bool> before = function();
  const uint64_t mask = vesk_get_lutmask(f.c);
  SCOPED_TEMP_WORKING_DIRECTORY cwd;
  VESK_VERILOG dump({f.c}, 0, "rotate", "lut", nullptr);
  dump.write("golden", "m", nullptr);
  host_test::MESSAGE_CAPTURE capture;
  VESK_LUT_ROT pass(nullptr, lutopt_test_domain());
  EXPECT_TRUE(pass.run());
  EXPECT_TRUE(capture.contains("VM Debug:   swapping 0 2"));
  EXPECT_TRUE(capture.contains("VM Debug:   swapping into unused port 2"));
  EXPECT_TRUE(capture.contains("VM Debug: slack better "));
  EXPECT_TRUE(capture.contains("VM Debug: implement vesk_lut_rot("));
  EXPECT_GE(pass.m_better, 1);
  EXPECT_EQ(f.c->get_input_term_by_type(DB_DATAC)->get_source(), out_of(f.a));
  EXPECT_FALSE(VESK_VCM_FIXTURE::data(f.c, 0)->is_connected());
  EXPECT_NE(vesk_get_lutmask(f.c), mask);
  EXPECT_EQ(function(), before);
  EXPECT_FALSE(f.amu->m_vcm_disconnect_mode);
  EXPECT_FALSE(f.api->m_track_changed_flops);
  if (!equivalence_tools_on_path()) GTEST_SKIP() << "yosys or berkeley-abc is not installed; dumps not compared";
  dump.write("revised", "m", nullptr);
  ASSERT_EQ(vesk_dump_to_blif(dump.files()[0], "m", "golden.blif"), "");
  ASSERT_EQ(vesk_dump_to_blif(dump.files()[1], "m", "revised.blif"), "");
  std::string said;
  EXPECT_TRUE(abc_equivalent("cec", "golden.blif", "revised.blif", &said)) << said;
  // The check can fail: the rotated LUT's mask complemented in the revised dump.
  std::stringstream read;
  read << std::ifstream(dump.files()[1]).rdbuf();
  std::string text = read.str();
  const size_t at = text.find(" = 64'h");
  ASSERT_NE(at, std::string::npos);
  for (size_t k = at + 7; k < at + 23; ++k) text[k] = "fedcba9876543210"[std::stoi(text.substr(k, 1), nullptr, 16)];
  std::ofstream("broken.v") << text;
  ASSERT_EQ(vesk_dump_to_blif("broken.v", "m", "broken.blif"), "");
  EXPECT_FALSE(abc_equivalent("cec", "golden.blif", "broken.blif", &said)) << said;
}

// a reaches c inverted: the flag goes with the signal into the free port,
// the port it leaves keeps none, and the design as written loads again.
TEST_F(Rotation, AnInvertedInputTakesItsFlagIntoTheFreePort) {
  sink->set_inverted(true);
  detour();
  const std::vector<bool> before = function();
  host_test::MESSAGE_CAPTURE capture;
  VESK_LUT_ROT pass(nullptr, lutopt_test_domain());
  EXPECT_TRUE(pass.run());
  EXPECT_TRUE(capture.contains("VM Debug:   swapping into unused port 2"));
  const CDB_ATOM_ITERM* moved = f.c->get_input_term_by_type(DB_DATAC);
  EXPECT_EQ(moved->get_source(), out_of(f.a));
  EXPECT_TRUE(moved->is_inverted());
  EXPECT_FALSE(sink->is_connected());
  EXPECT_FALSE(sink->is_inverted());
  EXPECT_EQ(function(), before);
  std::string error;
  EXPECT_NE(design_parse_json(design_format_json(*f.design), "rotated.json", error), nullptr) << error;
}

TEST_F(Rotation, ATiedPortIsTriedFirstAndTakesTheLatestInputsPort) {
  // c reads r0 on ports C and D too (its mask ignores them) and has port E
  // tied high: partners C, D (r0's slack) and E (a tie, counted as free).
  detour();
  for (int port : {DB_DATAC, DB_DATAD}) {
    VCM_CONNECTION extra(out_of(f.r0), nullptr);
    extra.set_dest(f.c, port, 0);
    f.amu->connect_iterm_vcm(extra);
  }
  VCM_CONNECTION tie(nullptr, nullptr);
  tie.set_dest(f.c, DB_DATAE, 0);
  tie.set_constant(VCM_CONNECTION::VCC);
  f.amu->connect_iterm_vcm(tie);
  ASSERT_EQ(f.amu->implement_vcm_changes(nullptr).status, VCM_STATUS_SUCCESS);
  f.amu->clear_vcm_checkpoints();
  const std::vector<bool> before = function();
  VESK_LUT_ROT pass(nullptr, lutopt_test_domain());
  VESK_WNS_MAP map;
  f.api->get_wns_map(map);
  pass.m_best_wns_cost = vesk_get_wns_cost(map);
  host_test::MESSAGE_CAPTURE capture;
  EXPECT_TRUE(pass.optimize_one(out_of(f.c)));
  const std::vector<std::string> texts = capture.texts();
  const auto first = std::find_if(texts.begin(), texts.end(),
                                  [](const std::string& t) { return t.find("VM Debug:   swapping 0 ") == 0; });
  ASSERT_NE(first, texts.end());
  EXPECT_EQ(*first, "VM Debug:   swapping 0 4");
  EXPECT_FALSE(capture.contains("swapping into unused port"));
  // The tie went to port A, a to E.
  EXPECT_TRUE(VESK_VCM_FIXTURE::data(f.c, 0)->is_logical_vcc());
  EXPECT_EQ(f.c->get_input_term_by_type(DB_DATAE)->get_source(), out_of(f.a));
  EXPECT_EQ(function(), before);
}

// r0 on port B arrives on pin C through a saved rotation: port C is free but
// its pin is not, so a move onto port C would put two signals on one pin.
TEST_F(Rotation, AFreePortWhosePinCarriesARotatedInputIsNotTaken) {
  detour();
  PTI_DEM_MISC::save_pin_rotation(f.c->get_input_term_by_type(DB_DATAB), DB_DATAC);
  VESK_LUT_ROT pass(nullptr, lutopt_test_domain());
  VESK_WNS_MAP map;
  f.api->get_wns_map(map);
  pass.m_best_wns_cost = vesk_get_wns_cost(map);
  host_test::MESSAGE_CAPTURE capture;
  pass.optimize_one(out_of(f.c));
  EXPECT_TRUE(capture.contains("VM Debug:   port 2 is free but its pin carries another input"));
  EXPECT_FALSE(capture.contains("VM Debug:   swapping 0 2"));
  EXPECT_TRUE(capture.contains("VM Debug:   swapping 0 3"));
  std::vector<int> pins;
  for (const CDB_ATOM_ITERM* iterm : f.c->iterms())
    if (iterm->get_source()) pins.push_back(PTI_DEM_MISC::get_rotated_lut_input(iterm, 0));
  std::sort(pins.begin(), pins.end());
  EXPECT_EQ(std::adjacent_find(pins.begin(), pins.end()), pins.end()) << "two inputs on one pin";
}

TEST_F(Rotation, ARejectedOrFailedTryLeavesTheDesignAsItWasAndIsNotRepeated) {
  sink->set_inverted(true);  // a restore gives the port its flag back
  const VESK_VCM_FIXTURE::STATE before = f.state();
  // No register keeps this hold margin: every implemented try is undone.
  cfg_set_value("vesk_lut_rot_hold_margin", "1000000");
  VESK_LUT_ROT pass(nullptr, lutopt_test_domain());
  VESK_WNS_MAP map;
  f.api->get_wns_map(map);
  pass.m_best_wns_cost = vesk_get_wns_cost(map);
  VESK_FLOP_TRACKING_SCOPE tracking(f.api);
  host_test::MESSAGE_CAPTURE capture;
  host_test::vcm_force_next_implement_status(VCM_STATUS_NO_ROUTE);
  EXPECT_FALSE(pass.optimize_one(out_of(f.c)));
  EXPECT_TRUE(capture.contains("VM Debug: implement failed = no-route"));
  EXPECT_TRUE(capture.contains("VM Debug: hold fail "));
  EXPECT_EQ(pass.m_fails, 1);
  EXPECT_EQ(pass.m_worse, 2);  // ports D and E after C
  EXPECT_EQ(pass.m_tries, 3);
  EXPECT_FALSE(capture.contains("ERROR mismatch"));
  EXPECT_FALSE(f.api->has_vcm_pending_changes());
  f.expect_state(before);
  // The same signature is not tried again.
  EXPECT_FALSE(pass.optimize_one(out_of(f.c)));
  EXPECT_EQ(pass.m_tries, 3);
}

}  // namespace
