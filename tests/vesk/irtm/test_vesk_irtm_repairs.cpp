// Repairs of the in-routing retimer: power-up inversion around registers on
// family 28 (checked sequentially equivalent by the outside tools), LUT
// placement on rings, the delay budget of a rerouted pin, and the choice of
// a hold repair.
#include <climits>
#include <fstream>

#include "design/vesk_logical_port.h"
#include "h/vesk_amu.h"
#include "host_test/vcm_hooks.h"
#include "irtm/vesk_irtm_repairs.h"
#include "vesk_irtm_fixture.h"
#include "vesk_run_program.h"
#include "vesk_seq_check.h"
#include "vesk_test_support.h"
#include "vlgo/vlgo_netlist_writer.h"

namespace {

// --- the delay budget of a rerouted pin

TEST(IrtmHoldBudget, SlowerByWhatHoldLacksFasterOnTheCriticalPath) {
  struct CASE {
    const char* name;
    int hold, margin;
    ORVIK::DELAY_BUDGET in, out;
    bool changed;
  } cases[] = {
      {"critical path", 5, 0, {100, 200}, {-90, 200}, true},
      {"hold within the margin", -30, 10, {100, 200}, {110, 210}, true},
      {"hold below the margin", -30, 50, {100, 200}, {130, 230}, true},
      {"neither", 5, 10, {100, 200}, {100, 200}, false},
      {"hold not set", IRTM_NOT_SET, 0, {100, 200}, {100, 200}, false},
      {"pin worse than the WNS", -30, -5, {100, 200}, {100, 200}, false},
      {"no timing node", -30, IRTM_NO_TIMING, {100, 200}, {130, 230}, true},
      {"saturated", INT_MIN + 2, IRTM_NO_TIMING, {100, INT_MAX - 5}, {INT_MAX, INT_MAX}, true},
      {"unbounded, critical", 0, 0, {INT_MIN + 1, INT_MAX}, {INT_MIN, INT_MAX}, true},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    ORVIK::DELAY_BUDGET budget = c.in;
    EXPECT_EQ(irtm_hold_budget_rule(c.hold, c.margin, budget), c.changed);
    EXPECT_EQ(budget.lower, c.out.lower);
    EXPECT_EQ(budget.upper, c.out.upper);
  }
}

// --- LUT placement on rings around a point

TEST(IrtmPlaceNear, TwoRingsAreTheCentreThenItsEightNeighboursInOrder) {
  using XY = std::vector<std::pair<int, int>>;
  EXPECT_EQ(irtm_ring_positions(4, 3, 0), (XY{{4, 3}}));
  EXPECT_EQ(irtm_ring_positions(4, 3, 1),
            (XY{{5, 3}, {5, 4}, {4, 4}, {3, 4}, {3, 3}, {3, 2}, {4, 2}, {5, 2}}));
  // Ring 2: corners and axis points, then the edges between them.
  const XY ring2 = irtm_ring_positions(0, 0, 2);
  ASSERT_EQ(ring2.size(), 16u);
  EXPECT_EQ(ring2[8], (std::pair{2, 1}));
  EXPECT_EQ(ring2[15], (std::pair{1, -2}));
}

// --- power-up inversion (family 28)

// A design on family 28 with every register powering up low; the test picks
// the registers that flip and the fix is implemented as one move.
struct POWER_UP_DESIGN : IRTM_FIXTURE {
  POWER_UP_DESIGN() : IRTM_FIXTURE(DEV_FAMILY_MORROWDALE, 1000) {
    x = input("x");
    y = input("y");
  }
  void start_low() {
    for (CDB_ATOM_NODE* atom : b.netlist().nodes())
      if (atom->is_ff()) atom->set_power_up_high(false);
    start();
  }
  // Writes "golden.v", flips the registers, implements, writes "revised.v".
  void flip(const std::vector<CDB_ATOM_NODE*>& regs) {
    ASSERT_TRUE(VLGO_NETLIST_WRITER::write(netlist, "VESK_VERILOG", "golden.v"));
    engine().move_stack().emplace_back(amu->get_vcm_checkpoint());
    IRTM_MOVE& move = engine().top();
    move.m_kind = IRTM_FORWARD;
    ASSERT_TRUE(engine().fix_power_up(regs, move));
    ASSERT_TRUE(engine().implement_move(move));
    inverters = static_cast<int>(move.m_luts.size());
    ASSERT_TRUE(VLGO_NETLIST_WRITER::write(netlist, "VESK_VERILOG", "revised.v"));
    std::string why;
    ASSERT_TRUE(netlist->verify(&why)) << why;
  }
  static std::string equivalence(const std::string& revised) {
    if (const std::string e = vesk_verilog_to_blif("golden.v", "golden.blif"); !e.empty()) return e;
    if (const std::string e = vesk_verilog_to_blif(revised, "revised.blif"); !e.empty()) return e;
    return vesk_seq_equivalent("golden.blif", "revised.blif", 30);
  }
  static uint64_t mask(const CDB_ATOM_NODE* lut) { return vesk_get_lutmask(lut); }
  static CDB_ATOM_NODE* driver(CDB_ATOM_ITERM* iterm) { return iterm->get_source()->get_my_node(); }
  CDB_ATOM_NODE *x, *y;
  int inverters = 0;
};

// One register to fix and one load that cannot invert: the register input
// is inverted, the other load keeps its driver, the Q load absorbs the
// inversion in place.
TEST(IrtmPowerUp, OneRegisterInputAndALoadThatCannotInvert) {
  if (!equivalence_tools_on_path()) GTEST_SKIP() << "yosys or berkeley-abc is not installed";
  SCOPED_TEMP_WORKING_DIRECTORY cwd;
  POWER_UP_DESIGN f;
  CDB_ATOM_NODE* l = f.lut("l", {f.x, f.y}, 0x6, 2, 2, 0);
  CDB_ATOM_NODE* r = f.reg("r", l, 2, 2, 1);
  CDB_ATOM_NODE* o = f.output("o", l);
  CDB_ATOM_NODE* lq = f.lut("lq", {r, f.y}, 0x8, 2, 2, 3);
  f.output("oq", lq);
  f.start_low();
  const uint64_t l_mask = f.mask(l), lq_mask = f.mask(lq);
  f.flip({r});
  EXPECT_EQ(f.inverters, 1);
  EXPECT_TRUE(r->get_power_up_high());
  EXPECT_EQ(f.mask(l), l_mask);
  EXPECT_NE(f.mask(lq), lq_mask);
  EXPECT_EQ(f.driver(o->get_input_term_by_type(DB_DATA_IN)), l);
  EXPECT_EQ(f.equivalence("revised.v"), "equivalent");
}

// A LUT feeding two registers to fix is inverted; its load that cannot
// invert gets an inverter LUT, the invertible one absorbs it in place.
TEST(IrtmPowerUp, ADrivingLutFeedingTwoRegistersIsInverted) {
  if (!equivalence_tools_on_path()) GTEST_SKIP() << "yosys or berkeley-abc is not installed";
  SCOPED_TEMP_WORKING_DIRECTORY cwd;
  POWER_UP_DESIGN f;
  CDB_ATOM_NODE* l = f.lut("l", {f.x, f.y}, 0x6, 2, 2, 0);
  CDB_ATOM_NODE* r1 = f.reg("r1", l, 2, 2, 1);
  CDB_ATOM_NODE* r2 = f.reg("r2", l, 2, 2, 2);
  CDB_ATOM_NODE* o = f.output("o", l);
  CDB_ATOM_NODE* l3 = f.lut("l3", {l, f.y}, 0x8, 2, 2, 3);
  f.output("o3", l3);
  CDB_ATOM_NODE* l4 = f.lut("l4", {r1, r2}, 0x8, 2, 2, 6);
  f.output("o4", l4);
  f.start_low();
  const uint64_t l_mask = f.mask(l), l3_mask = f.mask(l3), l4_mask = f.mask(l4);
  f.flip({r1, r2});
  EXPECT_EQ(f.mask(l), ~l_mask);
  EXPECT_EQ(f.inverters, 1);
  EXPECT_NE(f.driver(o->get_input_term_by_type(DB_DATA_IN)), l);
  EXPECT_NE(f.mask(l3), l3_mask);
  EXPECT_NE(f.mask(l4), l4_mask);
  EXPECT_EQ(f.driver(POWER_UP_DESIGN::data(r1)), l);
  EXPECT_TRUE(r1->get_power_up_high());
  EXPECT_TRUE(r2->get_power_up_high());
  EXPECT_EQ(f.equivalence("revised.v"), "equivalent");
}

// The output of a flipped register feeding a second flipped register and two
// other loads: the second register takes the inverted value as it is, and
// each other load is compensated once. A revised dump with the second
// register's power-up back low is caught.
TEST(IrtmPowerUp, TheOutputOfAFlippedRegisterCompensatesItsOtherLoadsOnly) {
  if (!equivalence_tools_on_path()) GTEST_SKIP() << "yosys or berkeley-abc is not installed";
  SCOPED_TEMP_WORKING_DIRECTORY cwd;
  POWER_UP_DESIGN f;
  CDB_ATOM_NODE* la = f.lut("la", {f.x, f.y}, 0x6, 2, 2, 0);
  CDB_ATOM_NODE* ra = f.reg("ra", la, 2, 2, 1);
  CDB_ATOM_NODE* rb = f.reg("rb", ra, 2, 2, 2);
  CDB_ATOM_NODE* lq = f.lut("lq", {ra, f.y}, 0x8, 2, 2, 3);
  f.output("oq", lq);
  CDB_ATOM_NODE* oa = f.output("oa", ra);
  CDB_ATOM_NODE* lb = f.lut("lb", {rb, f.y}, 0x8, 2, 2, 6);
  f.output("ob", lb);
  f.start_low();
  const uint64_t la_mask = f.mask(la), lq_mask = f.mask(lq);
  f.flip({ra, rb});
  EXPECT_EQ(f.mask(la), ~la_mask);
  EXPECT_EQ(f.driver(POWER_UP_DESIGN::data(rb)), ra);
  EXPECT_NE(f.mask(lq), lq_mask);
  EXPECT_EQ(f.inverters, 1);
  CDB_ATOM_NODE* inverter = f.driver(oa->get_input_term_by_type(DB_DATA_IN));
  EXPECT_EQ(f.driver(inverter->get_input_term_by_type(DB_DATAE)), ra);
  EXPECT_TRUE(ra->get_power_up_high());
  EXPECT_TRUE(rb->get_power_up_high());
  EXPECT_EQ(f.equivalence("revised.v"), "equivalent");

  std::string broken = file_contents("revised.v");
  const std::string flipped = "initial \\rb  = 1'b1;";
  const size_t at = broken.find(flipped);
  ASSERT_NE(at, std::string::npos) << broken;
  broken.replace(at, flipped.size(), "initial \\rb  = 1'b0;");
  std::ofstream("broken.v") << broken;
  EXPECT_NE(f.equivalence("broken.v"), "equivalent");
}

// With no free site on either ring the insertion fails, and the undo takes
// the unplaced LUT back with everything else.
TEST(IrtmPowerUp, AnInverterWithoutASiteFailsAndIsUndone) {
  POWER_UP_DESIGN f;
  CDB_ATOM_NODE* l = f.lut("l", {f.x, f.y}, 0x6, 2, 2, 0);
  f.output("o", l);
  f.start_low();
  const POWER_UP_DESIGN::STATE start = f.state();
  CDB_ATOM_NODE* lut = nullptr;
  EXPECT_FALSE(irtm_place_near(lut = f.amu->create_lut(l, "IRTM", CDB_LUTMASK(6, 0x5555555555555555ull), true),
                               40, 40, 2));
  EXPECT_EQ(lut->get_location_index(), CDB_ATOM_NO_LOCATION);
  f.amu->restore_vcm_checkpoint(0);
  f.expect_state(start);
}

// --- the choice of a hold repair

// r_src (1,1) drives r_dst (6,5); r_dst's clock comes late enough that the
// path fails hold at its data input.
struct HOLD_DESIGN : IRTM_FIXTURE {
  HOLD_DESIGN() : IRTM_FIXTURE(DEV_FAMILY_VARNEL, 2000) {
    CDB_ATOM_NODE* a = input("a");
    r_in = reg("r_in", a, 1, 1, 1);
    r_src = reg("r_src", r_in, 1, 1, 2);
    r_dst = reg("r_dst", r_src, 6, 5, 1);
    r_out = reg("r_out", r_dst, 6, 5, 7);
    output("o", r_out);
  }
  int hold(CDB_ATOM_NODE* reg) { return sta_get_node_worst_hold_slack(api->get_iterm_node(data(reg)), true); }
  void break_hold() {
    api->set_clock_edge_delay(r_dst, api->get_clock_edge_delay(r_dst) + hold(r_dst) + 30, false);
    sta_full_update_timing(true);
    ASSERT_LT(hold(r_dst), 0);
  }
  // A kept move of `kind` waiting on the stack with r_dst's data input failing.
  void wait_with_failure(int kind) {
    engine().move_stack().clear();
    engine().move_stack().emplace_back(0);
    engine().top().m_kind = kind;
    engine().domain().m_hold_failures = {CDB_ATOM_LOGICAL_PORT(data(r_dst))};
    engine().domain().m_repair_count = 0;
  }
  CDB_ATOM_NODE *r_in, *r_src, *r_dst, *r_out;
};

TEST(IrtmFixHold, TheRepairsInTheirOrderAndWhatEndsThem) {
  struct CASE {
    const char* name;
    const char* reroute;
    const char* wirelut;
    int top_kind;
    int want_kind;  // 0: none
    bool want_sink;
  } cases[] = {
      {"reroute first", "on", "on", IRTM_FORWARD, IRTM_REROUTE, false},
      {"then a buffer LUT", "off", "on", IRTM_FORWARD, IRTM_WIRELUT, false},
      {"forward: the sink register", "off", "off", IRTM_FORWARD, IRTM_FORWARD, true},
      {"backward: the launching register", "off", "off", IRTM_BACKWARD, IRTM_BACKWARD, false},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    HOLD_DESIGN f;
    f.start(false);
    cfg_set_value("vesk_vimo_fix_hold_using_reroute", c.reroute);
    cfg_set_value("vesk_vimo_fix_hold_using_wirelut", c.wirelut);
    f.make_engine();
    f.break_hold();
    f.wait_with_failure(c.top_kind);
    std::vector<IRTM_OBJ*> list{f.ff(f.r_dst)};
    host_test::MESSAGE_CAPTURE messages;
    cfg_set_value("msg_debug_level.VESK", "2");
    ASSERT_TRUE(f.engine().fix_hold(0, list));
    EXPECT_TRUE(messages.contains("    hold_slack DEGRADED: "));
    ASSERT_EQ(list.size(), 2u);
    IRTM_OBJ* repair = list.back();
    EXPECT_EQ(repair->m_kind, c.want_kind);
    EXPECT_TRUE(repair->is_hold_repair());
    EXPECT_TRUE(repair->m_scheduled_mask & (1 << c.want_kind));
    if (c.want_kind == IRTM_REROUTE || c.want_kind == IRTM_WIRELUT) {
      ASSERT_EQ(repair->m_type, IRTM_OBJ::PIN);
      EXPECT_EQ(static_cast<IRTM_PIN*>(repair)->m_port, CDB_ATOM_LOGICAL_PORT(HOLD_DESIGN::data(f.r_dst)));
    } else {
      EXPECT_EQ(repair->get_atom(), c.want_sink ? f.r_dst : f.r_src);
    }
  }
}

// The launch of the violation is found back along the path with that slack.
TEST(IrtmFixHold, TheViolatingPathIsTracedToItsLaunchingRegister) {
  HOLD_DESIGN f;
  f.start();
  f.break_hold();
  TDB_NODE* launch = nullptr;
  TDB_NODE* node = f.api->get_iterm_node(HOLD_DESIGN::data(f.r_dst));
  EXPECT_EQ(irtm_hold_slack_and_launch(node, &launch), f.hold(f.r_dst));
  ASSERT_NE(launch, nullptr);
  EXPECT_EQ(launch->get_atom(), f.r_src);
  TDB_NODE* none = nullptr;
  EXPECT_GE(irtm_hold_slack_and_launch(f.api->get_iterm_node(HOLD_DESIGN::data(f.r_out)), &none), 0);
  EXPECT_EQ(none, nullptr);
}

TEST(IrtmFixHold, ARerouteOnceThenBufferLutsUntilOneFails) {
  HOLD_DESIGN f;
  f.start();
  f.break_hold();
  std::vector<IRTM_OBJ*> list{f.ff(f.r_dst)};
  f.wait_with_failure(IRTM_FORWARD);
  ASSERT_TRUE(f.engine().fix_hold(0, list));
  EXPECT_EQ(list.back()->m_kind, IRTM_REROUTE);
  f.wait_with_failure(IRTM_FORWARD);
  ASSERT_TRUE(f.engine().fix_hold(0, list));
  EXPECT_EQ(list.back()->m_kind, IRTM_WIRELUT);
  f.wait_with_failure(IRTM_FORWARD);
  ASSERT_TRUE(f.engine().fix_hold(0, list));
  EXPECT_EQ(list.back()->m_kind, IRTM_WIRELUT);
  // Once inserting one failed, the register move follows.
  list.back()->mark_tried(IRTM_WIRELUT);
  f.wait_with_failure(IRTM_FORWARD);
  ASSERT_TRUE(f.engine().fix_hold(0, list));
  EXPECT_EQ(list.back()->get_atom(), f.r_dst);
  EXPECT_EQ(list.size(), 5u);
}

// The queued reroute of the violated pin asks for the delay hold lacks; the
// narrow window of the stand-in's delay model has no such route here (status
// 4): only the reroute is undone, and the repair falls through to a buffer
// LUT while the kept move waits.
TEST(IrtmFixHold, ARerouteWithoutARouteFallsThroughToABufferLut) {
  HOLD_DESIGN f;
  f.start();
  f.break_hold();
  f.build_queue();
  IRTM_DOMAIN& d = f.engine().domain();
  d.start_pass(&f.domain, 0, util()->wns_cost(), f.ff(f.r_dst)->worst_slack());
  d.m_ref_cost = d.m_current_cost = util()->wns_cost();
  d.m_ref_min_slack = -1000000;  // judged on cost alone
  // The kept forward move that broke hold waits below, at checkpoint 0.
  f.engine().move_stack().emplace_back(0);
  f.engine().top().m_kind = IRTM_FORWARD;
  f.amu->set_power_up_vcm(f.r_out, f.r_out->get_power_up_high(), false);
  ASSERT_EQ(f.amu->implement_vcm_changes(&d.m_implement_args).status, VCM_STATUS_SUCCESS);
  ASSERT_NE(f.amu->get_vcm_checkpoint(), 0u);
  const CDB_ATOM_LOGICAL_PORT port(HOLD_DESIGN::data(f.r_dst));
  d.m_hold_failures = {port};
  std::vector<IRTM_OBJ*> list{f.ff(f.r_dst)};
  host_test::MESSAGE_CAPTURE messages;
  cfg_set_value("msg_debug_level.VESK", "2");
  ASSERT_TRUE(f.engine().fix_hold(0, list));
  ASSERT_EQ(list.back()->m_kind, IRTM_REROUTE);
  ASSERT_TRUE(f.engine().try_move(1, list));
  EXPECT_TRUE(messages.contains("    Delay Budget (hold): {"));
  EXPECT_TRUE(messages.contains("VCM implement result: no-route"));
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list.back()->m_kind, IRTM_WIRELUT);
  // The buffer's pin waits with the kept move; nothing was committed yet.
  EXPECT_TRUE(list.back()->is_hold_repair());
  EXPECT_EQ(f.engine().move_stack().size(), 1u);
  EXPECT_EQ(d.m_accepted_count, 0);
  f.engine().undo_moves(0);
  f.amu->clear_vcm_checkpoints();
}

TEST(IrtmFixHold, PassedFailedAndTheLimit) {
  HOLD_DESIGN f;
  f.start();
  cfg_set_value("msg_debug_level.VESK", "2");
  std::vector<IRTM_OBJ*> list{f.ff(f.r_dst)};
  {
    // Nothing violates: the list is emptied and the repair passes.
    SCOPED_TRACE("passed");
    f.wait_with_failure(IRTM_FORWARD);
    f.engine().domain().m_hold_failures.emplace_back(HOLD_DESIGN::data(f.r_out));
    host_test::MESSAGE_CAPTURE messages;
    EXPECT_TRUE(f.engine().fix_hold(0, list));
    EXPECT_TRUE(f.engine().domain().m_hold_failures.empty());
    EXPECT_TRUE(messages.contains("    hold fix PASSED"));
    EXPECT_EQ(list.size(), 1u);
  }
  f.break_hold();
  {
    // A null port anywhere fails the repair, even after a worst was found.
    SCOPED_TRACE("null port");
    f.wait_with_failure(IRTM_FORWARD);
    f.engine().domain().m_hold_failures.emplace_back();
    EXPECT_FALSE(f.engine().fix_hold(0, list));
  }
  {
    SCOPED_TRACE("limit");
    f.wait_with_failure(IRTM_FORWARD);
    f.engine().domain().m_repair_count = f.engine().domain().m_hold_iterations;
    EXPECT_FALSE(f.engine().fix_hold(0, list));
    EXPECT_EQ(list.size(), 1u);
  }
}

}  // namespace

namespace {

// --- the setup chain

// r_src (1,1) feeds r_dst (6,5) through the LUT l beside it, with a
// negative slack on the way; a backward move of r_dst waits on the stack.
struct SETUP_DESIGN : IRTM_FIXTURE {
  SETUP_DESIGN() : IRTM_FIXTURE(DEV_FAMILY_VARNEL, 400) {
    CDB_ATOM_NODE* a = input("a");
    CDB_ATOM_NODE* r_in = reg("r_in", a, 1, 1, 1);
    r_src = reg("r_src", r_in, 1, 1, 2);
    l = lut("l", {r_src, a}, 0x6, 1, 1, 0);
    r_dst = reg("r_dst", l, 6, 5, 1);
    r_out = reg("r_out", r_dst, 6, 5, 7);
    output("o", r_out);
  }
  // A critical move rejected on cost, with `degraded` listed; true when a
  // neighbour was queued.
  bool queue(const CDB_ATOM_LOGICAL_PORT& degraded, int ref_min_slack, std::vector<IRTM_OBJ*>& list) {
    build_queue();
    engine().move_stack().clear();
    engine().move_stack().emplace_back(0);
    engine().top().m_kind = IRTM_BACKWARD;
    IRTM_DOMAIN& d = engine().domain();
    d.m_critical = true;
    d.m_repair_count = 0;
    d.m_ref_min_slack = ref_min_slack;
    d.m_setup_degraded = {degraded};
    return engine().queue_setup_degraded(0, list);
  }
  CDB_ATOM_NODE *r_src, *l, *r_dst, *r_out;
};

TEST(IrtmSetupChain, AnInputPinNeighbourIsRerouted) {
  SETUP_DESIGN f;
  f.start();
  const CDB_ATOM_LOGICAL_PORT pin(IRTM_FIXTURE::in(f.l, 0));
  ASSERT_LT(util()->get_port_slack(pin), 0);
  std::vector<IRTM_OBJ*> list{f.ff(f.r_dst)};
  host_test::MESSAGE_CAPTURE messages;
  cfg_set_value("msg_debug_level.VESK", "2");
  ASSERT_TRUE(f.queue(pin, 0, list));
  ASSERT_EQ(list.size(), 2u);
  ASSERT_EQ(list.back()->m_type, IRTM_OBJ::PIN);
  EXPECT_EQ(list.back()->m_kind, IRTM_REROUTE);
  EXPECT_FALSE(list.back()->is_hold_repair());
  EXPECT_TRUE(messages.contains("    Added setup degrading ff to queue=2"));
  EXPECT_TRUE(f.engine().domain().m_setup_degraded.empty());
}

TEST(IrtmSetupChain, WhatEndsTheChain) {
  struct CASE {
    const char* name;
    bool output_port, switch_off, above_zero, full, hold_repair, not_critical, created = false;
  } cases[] = {
      {"a pin neighbour on an output port", true, false, false, false, false, false},
      {"reroute for setup switched off", false, true, false, false, false, false},
      {"below the reference but not negative", false, false, true, false, false, false},
      {"the list at its limit", false, false, false, true, false, false},
      {"a hold repair ran", false, false, false, false, true, false},
      {"not the domain's worst", false, false, false, false, false, true},
      {"the register the rejected move made", false, false, false, false, false, false, true},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    SETUP_DESIGN f;
    f.start(false);
    if (c.switch_off) cfg_set_value("vesk_vimo_reroute_setup_fix", "off");
    f.make_engine();
    CDB_ATOM_LOGICAL_PORT port(IRTM_FIXTURE::in(f.l, 0));
    if (c.output_port) port = CDB_ATOM_LOGICAL_PORT(f.l->get_output_term_by_type(DB_COMB_OUT));
    // A slack of 0 or more stays below a reference far above it.
    if (c.above_zero) port = CDB_ATOM_LOGICAL_PORT(IRTM_FIXTURE::data(f.r_out));
    if (c.above_zero) { ASSERT_GE(util()->get_port_slack(port), 0); }
    if (c.created) port = CDB_ATOM_LOGICAL_PORT(IRTM_FIXTURE::data(f.r_dst));
    if (c.created) { ASSERT_LT(util()->get_port_slack(port), 0); }
    std::vector<IRTM_OBJ*> list{f.ff(f.r_dst)};
    if (c.full) list.assign(4, f.ff(f.r_dst));
    const size_t before = list.size();
    f.build_queue();
    if (c.hold_repair) f.engine().domain().m_repair_count = 1;
    IRTM_DOMAIN& d = f.engine().domain();
    f.engine().move_stack().clear();
    f.engine().move_stack().emplace_back(0);
    f.engine().top().m_kind = IRTM_BACKWARD;
    if (c.created) f.engine().top().m_created_atoms.insert(f.r_dst->get_id());
    d.m_critical = !c.not_critical;
    d.m_ref_min_slack = c.above_zero ? 100000 : 0;
    d.m_setup_degraded = {port};
    EXPECT_FALSE(f.engine().queue_setup_degraded(0, list));
    EXPECT_EQ(list.size(), before);
  }
}

// On family 28 the slot register of r_dst's backward move powers up low: the
// inverters around it cost more than the move gains. The only register whose
// slack fell below the reference is that slot register, which the rejected
// move made itself: no chain follows (moving it would only rework the move),
// and the move is undone.
TEST(IrtmSetupChain, ARejectedMoveDoesNotChainTheRegisterItMade) {
  struct CHAIN_DESIGN : IRTM_FIXTURE {
    CHAIN_DESIGN() : IRTM_FIXTURE(DEV_FAMILY_MORROWDALE, 400) {
      CDB_ATOM_NODE* a = input("a");
      CDB_ATOM_NODE* r_in = reg("r_in", a, 1, 1, 1);
      CDB_ATOM_NODE* r_src = reg("r_src", r_in, 1, 1, 2);
      r_dst = reg("r_dst", r_src, 6, 5, 1);
      output("o", reg("r_out", r_dst, 6, 5, 7));
      for (CDB_ATOM_NODE* atom : b.netlist().nodes())
        if (atom->is_ff()) atom->set_power_up_high(false);
    }
    CDB_ATOM_NODE* r_dst;
  } f;
  f.start();
  f.build_queue();
  IRTM_FF* obj = f.ff(f.r_dst);
  obj->update_slacks(true);
  f.engine().domain().start_pass(&f.domain, 0, util()->wns_cost(), obj->worst_slack());
  const CHAIN_DESIGN::STATE start = f.state();
  std::vector<IRTM_OBJ*> list{obj};
  host_test::MESSAGE_CAPTURE messages;
  cfg_set_value("msg_debug_level.VESK", "2");
  EXPECT_FALSE(f.engine().try_critical_ff(list));
  EXPECT_TRUE(messages.contains("    cost DEGRADED ("));
  EXPECT_FALSE(messages.contains("    Added setup degrading ff to queue="));
  EXPECT_EQ(list.size(), 1u);
  EXPECT_TRUE(f.engine().move_stack().empty());
  EXPECT_EQ(f.engine().domain().m_accepted_count, 0);
  f.expect_state(start);
}

}  // namespace

namespace {

// --- a chain that wins

// r_src (1,1) feeds r_dst (6,5) across the device. r_src's forward move
// into the slot beside r_dst loses on cost (the path into the slot is the
// longer); its worst neighbour r_in follows it forward, which brings the cost
// back: both moves are committed as one. A guard band of 400 ps keeps the
// register off the wire slot at r_src's own tile, which would win at once.
TEST(IrtmSetupChain, AChainThatWinsIsCommittedTogether) {
  if (!equivalence_tools_on_path()) GTEST_SKIP() << "yosys or berkeley-abc is not installed";
  SCOPED_TEMP_WORKING_DIRECTORY cwd;
  struct CHAIN_DESIGN : IRTM_FIXTURE {
    CHAIN_DESIGN() : IRTM_FIXTURE(DEV_FAMILY_VARNEL, 400) {
      CDB_ATOM_NODE* a = input("a");
      r_in = reg("r_in", a, 1, 1, 1);
      r_src = reg("r_src", r_in, 1, 1, 2);
      output("o", reg("r_out", reg("r_dst", r_src, 6, 5, 1), 6, 5, 7));
    }
    CDB_ATOM_NODE *r_in, *r_src;
  } f;
  cfg_set_value("vesk_vimo_tco_gb", "400");
  f.start();
  ASSERT_TRUE(VLGO_NETLIST_WRITER::write(f.netlist, "VESK_VERILOG", "golden.v"));
  f.build_queue();
  IRTM_FF* obj = f.ff(f.r_src);
  obj->update_slacks(true);
  f.engine().domain().start_pass(&f.domain, 0, util()->wns_cost(), obj->worst_slack());
  std::vector<IRTM_OBJ*> list{obj};
  host_test::MESSAGE_CAPTURE messages;
  cfg_set_value("msg_debug_level.VESK", "2");
  ASSERT_TRUE(f.engine().try_critical_ff(list));
  EXPECT_TRUE(messages.contains("    cost DEGRADED ("));
  EXPECT_TRUE(messages.contains("    Added setup degrading ff to queue=2"));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1]->get_atom(), f.r_in);
  EXPECT_EQ(f.engine().domain().m_accepted_count, 1);
  EXPECT_TRUE(f.engine().move_stack().empty());
  std::string why;
  EXPECT_TRUE(f.netlist->verify(&why)) << why;
  ASSERT_TRUE(VLGO_NETLIST_WRITER::write(f.netlist, "VESK_VERILOG", "revised.v"));
  ASSERT_EQ(vesk_verilog_to_blif("golden.v", "golden.blif"), "");
  ASSERT_EQ(vesk_verilog_to_blif("revised.v", "revised.blif"), "");
  EXPECT_EQ(vesk_seq_equivalent("golden.blif", "revised.blif", 30), "equivalent");
}

}  // namespace
