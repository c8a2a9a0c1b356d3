// Two-LUT resynthesis on the late-input design: A = l, B = d, B's latest
// input x. Kept swaps leave l's function over the registers unchanged;
// refusals and the mended cases change nothing.
#include <gtest/gtest.h>

#include <memory>

#include "apply/vesk_apply_post_route.h"
#include "cfg/cfg.h"
#include "core/vesk_entry.h"
#include "h/vesk_amu.h"
#include "lutopt/vesk_pr_resyn.h"
#include "lutopt_test_support.h"
#include "../postroute/postroute_test_designs.h"
#include "timing/vesk_tdb_api.h"
#include "vesk_dump_check.h"
#include "vesk_run_program.h"
#include "vesk_test_support.h"
#include "vcm/vcm.h"

namespace {

CDB_ATOM_OTERM* out_of(const CDB_ATOM_NODE* atom) { return atom->get_single_oterm(); }
CDB_ATOM_ITERM* data(CDB_ATOM_NODE* atom, int j) { return VESK_VCM_FIXTURE::data(atom, j); }

// The pass on l, with the design's present WNS cost as the best so far.
struct RESYN {
  RESYN(LATE_INPUT& t, std::unique_ptr<VESK_VCM_FIXTURE>& f) : t(t), f(f) {
    cfg_set_value("msg_debug_level.VESK", "2");
  }
  bool run_on_l() {
    VESK_PR_RESYN pass(nullptr, lutopt_test_domain());
    VESK_WNS_MAP map;
    f->api->get_wns_map(map);
    pass.m_best_wns_cost = vesk_get_wns_cost(map);
    VESK_FLOP_TRACKING_SCOPE tracking(f->api);
    VESK_DISCONNECT_FLAG_SCOPE flag(true);
    const bool kept = pass.optimize_one(out_of(t.l));
    tries = pass.m_tries;
    return kept;
  }
  std::vector<bool> function() const { return lutopt_function(out_of(t.l), {t.x, t.y, t.z, t.w}); }
  // Takes l's port B (from d) off and back on with the inversion flag set:
  // l then reads NOT d.
  void invert_port_b_of_l() {
    VCM_CONNECTION c = f->amu->diconnect_iterm_vcm(data(t.l, 1));
    c.set_inverted(true);
    f->amu->connect_iterm_vcm(c);
    ASSERT_EQ(f->amu->implement_vcm_changes(nullptr).status, VCM_STATUS_SUCCESS);
    f->amu->clear_vcm_checkpoints();
  }
  LATE_INPUT& t;
  std::unique_ptr<VESK_VCM_FIXTURE>& f;
  int tries = 0;
};

// d (B) on y, z, x; l (A) on z, d, w. A period that fails setup at l.
constexpr int PERIOD = 500;

struct SWAP_CASE {
  const char* what;
  const char* d;
  const char* l;
  bool inverted;  // symmetry with both inputs complemented
};

void PrintTo(const SWAP_CASE& c, std::ostream* out) { *out << c.what; }

class PrResynSwap : public ::testing::TestWithParam<SWAP_CASE> {};

TEST_P(PrResynSwap, TheLateSignalSkipsBAndThePairKeepsItsFunction) {
  const SWAP_CASE& c = GetParam();
  LATE_INPUT t;
  t.driver_equation = c.d;
  t.sink_equation = c.l;
  auto f = t.make(DEV_FAMILY_VARNEL, PERIOD);
  RESYN r(t, f);
  const std::vector<bool> before = r.function();
  const uint64_t mask_d = vesk_get_lutmask(t.d), mask_l = vesk_get_lutmask(t.l);
  SCOPED_TEMP_WORKING_DIRECTORY cwd;
  vesk_dump_verification_verilog("golden.v");
  host_test::MESSAGE_CAPTURE capture;
  ASSERT_TRUE(r.run_on_l());
  EXPECT_TRUE(capture.contains(c.inverted ? "VM Debug: inverted symmetry found (2, 2)"
                                          : "VM Debug: regular symmetry found (2, 2)"));
  EXPECT_TRUE(capture.contains("VM Debug:   swapping lutB 2 lutA 2"));
  EXPECT_EQ(data(t.l, 2)->get_source(), out_of(t.x));
  EXPECT_EQ(data(t.d, 2)->get_source(), out_of(t.w));
  EXPECT_EQ(vesk_get_lutmask(t.d) != mask_d, c.inverted);
  EXPECT_EQ(vesk_get_lutmask(t.l) != mask_l, c.inverted);
  EXPECT_EQ(r.function(), before);
  EXPECT_FALSE(f->api->has_vcm_pending_changes());
  if (!equivalence_tools_on_path()) GTEST_SKIP() << "yosys or berkeley-abc is not installed; dumps not compared";
  vesk_dump_verification_verilog("revised.v");
  EXPECT_EQ(vesk_design_dumps_equivalent("golden.v", "revised.v"), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, PrResynSwap,
                         ::testing::Values(SWAP_CASE{"XOR chain, regular", "A&!C|!A&C", "B&!C|!B&C", false},
                                           SWAP_CASE{"XNOR of x and w, regular", "C", "B&C|!B&!C", false},
                                           SWAP_CASE{"x AND NOT w, inverted", "A&C", "B&!C", true}),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST(PrResyn, RefusalsChangeNothing) {
  struct CASE {
    const char* what;
    bool second_load;
    const char* l;
    const char* message;
  };
  const CASE cases[] = {
      {"B with two fanout atoms", true, "B&!C|!B&C", "VM Debug: min src fanout > 1"},
      {"no symmetric partner", false, "A&B|C", "VM Debug: no symmetry found (2, 2)"},
  };
  for (const CASE& c : cases) {
    LATE_INPUT t;
    t.driver_equation = "A&!C|!A&C";
    t.sink_equation = c.l;
    t.second_load = c.second_load;
    auto f = t.make(DEV_FAMILY_VARNEL, PERIOD);
    RESYN r(t, f);
    const VESK_VCM_FIXTURE::STATE before = f->state();
    host_test::MESSAGE_CAPTURE capture;
    EXPECT_FALSE(r.run_on_l()) << c.what;
    EXPECT_TRUE(capture.contains(c.message)) << c.what;
    EXPECT_EQ(r.tries, 0) << c.what;
    f->expect_state(before);
  }
}

TEST(PrResyn, APortOfAFedByBItselfIsNoPartner) {
  // l = d XOR d' where d' is d again on port D: the table sees two inputs
  // and finds them symmetric, but swapping would feed d from itself.
  LATE_INPUT t;
  t.driver_equation = "A&!C|!A&C";
  t.sink_equation = "B&!D|!B&D";
  auto f = t.make(DEV_FAMILY_VARNEL, PERIOD);
  VCM_CONNECTION extra(out_of(t.d), nullptr);
  extra.set_dest(t.l, DB_DATAD, 0);
  f->amu->connect_iterm_vcm(extra);
  f->amu->set_lutmask(t.l, lutopt_mask("B&!D|!B&D"));
  ASSERT_EQ(f->amu->implement_vcm_changes(nullptr).status, VCM_STATUS_SUCCESS);
  f->amu->clear_vcm_checkpoints();
  VESK_TRUTH_TABLE pair;
  vesk_resyn_pair_table(vesk_get_lutmask(t.l), vesk_get_lutmask(t.d), 1, false, pair);
  ASSERT_EQ(vesk_resyn_symmetry(pair, 2, 3), VESK_RESYN_SYMMETRY::REGULAR);
  RESYN r(t, f);
  const VESK_VCM_FIXTURE::STATE before = f->state();
  host_test::MESSAGE_CAPTURE capture;
  EXPECT_FALSE(r.run_on_l());
  EXPECT_FALSE(capture.contains("symmetry found (2, 3)"));
  f->expect_state(before);
}

TEST(PrResyn, AnInvertedPortVEntersTheTable) {
  // l = !d AND w with d = y AND x: through the inverted port the pair is not
  // symmetric in x and w (read as a plain port it would be).
  LATE_INPUT t;
  t.driver_equation = "A&C";
  t.sink_equation = "B&C";
  auto f = t.make(DEV_FAMILY_VARNEL, PERIOD);
  RESYN r(t, f);
  r.invert_port_b_of_l();
  const std::vector<bool> before = r.function();
  host_test::MESSAGE_CAPTURE capture;
  EXPECT_FALSE(r.run_on_l());
  EXPECT_TRUE(capture.contains("VM Debug: no symmetry found (2, 2)"));
  EXPECT_EQ(r.function(), before);
}

TEST(PrResyn, ASymmetricPairThroughAnInvertedPortVIsSwappedWithItsFunction) {
  LATE_INPUT t;
  t.driver_equation = "A&!C|!A&C";
  t.sink_equation = "B&!C|!B&C";
  auto f = t.make(DEV_FAMILY_VARNEL, PERIOD);
  RESYN r(t, f);
  r.invert_port_b_of_l();
  const std::vector<bool> before = r.function();
  EXPECT_TRUE(r.run_on_l());
  EXPECT_EQ(r.function(), before);
}

TEST(PrResyn, ExtendedOrWireLutsAreLeftAlone) {
  LATE_INPUT t;
  auto f = t.make(DEV_FAMILY_VARNEL, PERIOD);
  // A tie on l's port G puts l in extended mode.
  VCM_CONNECTION tie(nullptr, nullptr);
  tie.set_dest(t.l, DB_DATAA + 6, 0);
  tie.set_constant(VCM_CONNECTION::VCC);
  f->amu->connect_iterm_vcm(tie);
  ASSERT_EQ(f->amu->implement_vcm_changes(nullptr).status, VCM_STATUS_SUCCESS);
  f->amu->clear_vcm_checkpoints();
  RESYN r(t, f);
  host_test::MESSAGE_CAPTURE capture;
  EXPECT_FALSE(r.run_on_l());
  EXPECT_TRUE(capture.contains("VM Debug: lut A is in extended mode"));
  EXPECT_EQ(r.tries, 0);
}

}  // namespace
