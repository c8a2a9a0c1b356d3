// Inverter removal: the candidate filter, loads moved to the inverter's
// source with the inversion folded in (a LUT's mask, a register's enable
// flag), a load that cannot be inverted staying, and rejections restoring
// everything, the deleted inverter included.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "apply/vesk_apply_post_route.h"
#include "cfg/cfg.h"
#include "core/vesk_entry.h"
#include "h/vesk_amu.h"
#include "host_test/vcm_hooks.h"
#include "lutopt/vesk_pr_rminv.h"
#include "lutopt_test_support.h"
#include "timing/vesk_tdb_api.h"
#include "vcm/vcm.h"
#include "vesk_dump_check.h"
#include "vesk_run_program.h"
#include "vesk_test_support.h"
#include "vesk_vcm_fixture.h"

namespace {

CDB_ATOM_OTERM* out_of(const CDB_ATOM_NODE* atom) { return atom->get_single_oterm(); }

// s (far, LAB 1,3) -> n = NOT s (LAB 1,3) -> l1 = n AND q, l2 = n OR q (LAB
// 4,0) -> registers -> pads; with `data_load` n also feeds register rd's data
// input, which has no programmable inversion; with `enable_load` register e's
// enable.
struct INVERTER {
  // Read by the design callback that make() passes to the fixture, so set both flags before
  // calling make(); each one adds one more load to n.
  bool data_load = false;
  bool enable_load = false;
  // rd and e stay null unless their flag is set. The design callback fills in every other pointer.
  CDB_ATOM_NODE *s, *q, *n, *l1, *l2, *rd = nullptr, *e = nullptr;

  std::unique_ptr<VESK_VCM_FIXTURE> make(int period = 500) {
    VESK_VCM_FIXTURE_OPTIONS options;
    options.family = DEV_FAMILY_VARNEL;
    options.clock_period = period;
    // The callback writes the atoms it builds into this struct's pointers, so the tests can reach
    // them after make() returns.
    options.design = [this](DESIGN_BUILDER& b, CDB_ATOM_OTERM* clk) {
      CDB_ATOM_NODE* pad = b.input("pad");
      b.place_pad(pad, 0, 1, 0);
      s = b.reg("s", pad, clk);
      q = b.reg("q", pad, clk);
      b.place(s, 1, 3, 1);
      b.place(q, 4, 0, 1);
      // A one-input LUT with mask !A: n is the inverter under test. Both l1 and l2 read it on port
      // A (index 0).
      n = b.lut("n", {s}, lutopt_mask("!A"));
      b.place(n, 1, 3, 0);
      l1 = b.lut("l1", {n, q}, lutopt_mask("A&B"));
      l2 = b.lut("l2", {n, q}, lutopt_mask("A|B"));
      b.place(l1, 4, 0, 6);
      b.place(l2, 4, 0, 12);
      CDB_ATOM_NODE* r1 = b.reg("r1", l1, clk);
      CDB_ATOM_NODE* r2 = b.reg("r2", l2, clk);
      b.place(r1, 4, 0, 7);
      b.place(r2, 4, 0, 13);
      b.place_pad(b.output("o1", r1), 6, 1, 0);
      b.place_pad(b.output("o2", r2), 6, 1, 1);
      if (data_load) {
        rd = b.reg("rd", n, clk);
        b.place(rd, 4, 0, 19);
        b.place_pad(b.output("o3", rd), 6, 2, 0);
      }
      if (enable_load) {
        // Register e takes its data from q and its enable from n, so n's only use here is as e's
        // enable.
        e = b.reg("e", q, {.clk = clk, .ena = n});
        b.place(e, 4, 0, 20);
        b.place_pad(b.output("o4", e), 6, 2, 1);
      }
    };
    return std::make_unique<VESK_VCM_FIXTURE>(options);
  }
  // Evaluates a LUT's output over the two registers s and q. Each test records this before the
  // pass runs and compares it afterwards.
  std::vector<bool> function(const CDB_ATOM_NODE* lut) const { return lutopt_function(out_of(lut), {s, q}); }
};

struct RMINV {
  // Seeds the pass's best WNS cost with the design's present cost. A change is kept only against
  // this bar, and the rejection test below overwrites it with 1 to force a worse result.
  explicit RMINV(std::unique_ptr<VESK_VCM_FIXTURE>& f) : f(f), pass(nullptr, lutopt_test_domain()) {
    cfg_set_value("msg_debug_level.VESK", "2");
    VESK_WNS_MAP map;
    f->api->get_wns_map(map);
    pass.m_best_wns_cost = vesk_get_wns_cost(map);
  }
  // The tracking and disconnect-flag scopes last only for this one optimize_one call.
  bool run_on(CDB_ATOM_NODE* inverter) {
    VESK_FLOP_TRACKING_SCOPE tracking(f->api);
    VESK_DISCONNECT_FLAG_SCOPE flag(true);
    return pass.optimize_one(out_of(inverter));
  }
  std::unique_ptr<VESK_VCM_FIXTURE>& f;
  VESK_PR_RMINV pass;
};

TEST(PrRminv, EveryLoadMovesTheMasksTakeTheInversionAndTheInverterGoes) {
  INVERTER t;
  auto f = t.make();
  RMINV r(f);
  ASSERT_TRUE(r.pass.accept_node(t.n));
  const std::vector<bool> f1 = t.function(t.l1), f2 = t.function(t.l2);
  SCOPED_TEMP_WORKING_DIRECTORY cwd;
  vesk_dump_verification_verilog("golden.v");
  // The golden dump is written before the run, so the equivalence check compares the design with
  // and without n.
  ASSERT_TRUE(r.run_on(t.n));
  EXPECT_EQ(VESK_VCM_FIXTURE::data(t.l1, 0)->get_source(), out_of(t.s));
  EXPECT_FALSE(VESK_VCM_FIXTURE::data(t.l1, 0)->is_inverted());  // folded into the mask
  EXPECT_FALSE(t.n->is_alive());
  EXPECT_EQ(t.function(t.l1), f1);
  EXPECT_EQ(t.function(t.l2), f2);
  // The one kept removal is counted in m_better.
  EXPECT_EQ(r.pass.m_better, 1);
  if (!equivalence_tools_on_path()) GTEST_SKIP() << "yosys or berkeley-abc is not installed; dumps not compared";
  vesk_dump_verification_verilog("revised.v");
  EXPECT_EQ(vesk_design_dumps_equivalent("golden.v", "revised.v"), "");
}

TEST(PrRminv, ALoadThatCannotBeInvertedStaysOnTheInverterAnEnableTakesTheFlag) {
  INVERTER t;
  t.data_load = true;
  t.enable_load = true;
  auto f = t.make();
  RMINV r(f);
  const std::vector<bool> f1 = t.function(t.l1);
  ASSERT_TRUE(r.run_on(t.n));
  // rd's data input cannot take an inversion, so it stays on n, and n therefore survives. The two
  // LUT loads and e's enable still move to s.
  EXPECT_TRUE(t.n->is_alive());
  EXPECT_EQ(t.rd->get_input_term_by_type(DB_DATA_IN)->get_source(), out_of(t.n));
  const CDB_ATOM_ITERM* ena = t.e->get_input_term_by_type(DB_ENA);
  EXPECT_EQ(ena->get_source(), out_of(t.s));
  EXPECT_TRUE(ena->is_inverted());
  EXPECT_EQ(VESK_VCM_FIXTURE::data(t.l1, 0)->get_source(), out_of(t.s));
  EXPECT_EQ(t.function(t.l1), f1);
}

TEST(PrRminv, RejectedAndFailedRemovalsRestoreEverything) {
  // Two rejection routes. A forced no-route on the next implement is counted in m_fails, and a WNS
  // bar no change can meet is counted in m_worse. Either must leave the design as it was.
  for (bool forced : {false, true}) {
    INVERTER t;
    auto f = t.make();
    RMINV r(f);
    const VESK_VCM_FIXTURE::STATE before = f->state();
    host_test::MESSAGE_CAPTURE capture;
    if (forced)
      host_test::vcm_force_next_implement_status(VCM_STATUS_NO_ROUTE);
    else
      r.pass.m_best_wns_cost = 1;  // no change can reach it
    EXPECT_FALSE(r.run_on(t.n));
    EXPECT_TRUE(capture.contains(forced ? "VM Debug: implement failed = no-route" : "VM Debug: wns worse "));
    EXPECT_EQ(forced ? r.pass.m_fails : r.pass.m_worse, 1);
    EXPECT_TRUE(t.n->is_alive());
    EXPECT_FALSE(f->api->has_vcm_pending_changes());
    f->expect_state(before);
  }
}

TEST(PrRminv, Candidates) {
  // n with 8 and with 9 LUT loads, a buffer, an inverter of an inverted
  // input, and an inverter of a data register only.
  CDB_ATOM_NODE *n8, *n9, *buf, *ninv, *nreg;
  VESK_VCM_FIXTURE_OPTIONS options;
  options.family = DEV_FAMILY_VARNEL;
  options.design = [&](DESIGN_BUILDER& b, CDB_ATOM_OTERM* clk) {
    CDB_ATOM_NODE* pad = b.input("pad");
    b.place_pad(pad, 0, 1, 0);
    CDB_ATOM_NODE* s = b.reg("s", pad, clk);
    b.place(s, 1, 0, 1);
    n8 = b.lut("n8", {s}, lutopt_mask("!A"));
    n9 = b.lut("n9", {s}, lutopt_mask("!A"));
    buf = b.lut("buf", {s}, lutopt_mask("A"));
    ninv = b.lut("ninv", {s}, lutopt_mask("!A"));
    nreg = b.lut("nreg", {s}, lutopt_mask("!A"));
    b.place(n8, 1, 0, 0);
    b.place(n9, 1, 0, 6);
    b.place(buf, 1, 0, 12);
    b.place(ninv, 1, 0, 18);
    b.place(nreg, 1, 0, 24);
    for (int k = 0; k < 9; ++k) {
      // The eight a loads go to column 2, rows k%4, slots 0 and 6. The b loop places nine loads,
      // and the ninth (k=8) lands in row 0, slot 12.
      if (k < 8) b.place(b.lut(fmt::format("a{}", k), {n8}, 0x1), 2, k % 4, 6 * (k / 4));
      b.place(b.lut(fmt::format("b{}", k), {n9}, 0x1), 4, k % 4, 6 * (k / 4));
    }
    b.place(b.lut("c", {buf, ninv}, 0x1), 2, 3, 30);
    b.place(b.reg("rd", nreg, clk), 2, 3, 31);
  };
  auto f = std::make_unique<VESK_VCM_FIXTURE>(options);
  // Setting the inversion flag on ninv's only input cancels its !A mask.
  VCM_CONNECTION c = f->amu->diconnect_iterm_vcm(VESK_VCM_FIXTURE::data(ninv, 0));
  c.set_inverted(true);
  f->amu->connect_iterm_vcm(c);
  ASSERT_EQ(f->amu->implement_vcm_changes(nullptr).status, VCM_STATUS_SUCCESS);
  // Built after the implement, so the pass's WNS baseline reflects the inverted port.
  RMINV r(f);
  EXPECT_TRUE(r.pass.accept_node(n8));
  EXPECT_FALSE(r.pass.accept_node(n9));
  EXPECT_FALSE(r.pass.accept_node(buf));
  EXPECT_FALSE(r.pass.accept_node(ninv));  // electrically a buffer
  EXPECT_TRUE(r.pass.accept_node(nreg));
  // No load of nreg can take the inversion: nothing is implemented.
  const size_t calls = f->amu->m_vcm->call_log().size();
  EXPECT_FALSE(r.run_on(nreg));
  EXPECT_EQ(f->amu->m_vcm->call_log().size(), calls);
  EXPECT_EQ(r.pass.m_tries, 0);
}

}  // namespace
