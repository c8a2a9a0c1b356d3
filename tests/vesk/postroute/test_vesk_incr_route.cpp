// The incr_route generator: its driver filter, the equal or opposite driver
// search, the Incremental Route solution with its budget rules, and the
// Change driver solution.
#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <memory>
#include <tuple>

#include "apply/vesk_apply.h"
#include "cfg/cfg.h"
#include "cga/cga.h"
#include "core/vesk_entry.h"
#include "cdb/cdb_types.h"
#include "h/vesk_atom_attr.h"
#include "host_test/vcm_hooks.h"
#include "postroute/vesk_change_driver.h"
#include "postroute/vesk_incr_route_checks.h"
#include "postroute/vesk_incr_route_soln.h"
#include "postroute/vesk_incr_route_trick.h"
#include "postroute/vesk_lab_vimo_backward.h"
#include "postroute_test_designs.h"
#include "pti/pti_delay_model.h"
#include "tdb/tdb_edge.h"
#include "tdb/tdb_netlist.h"
#include "util/vesk_message.h"
#include "vesk_dump_check.h"
#include "vesk_lut_eval.h"
#include "vesk_routed_fixture.h"
#include "vesk_run_program.h"
#include "vesk_test_support.h"

namespace {

VESK_APPLY_DRIVER pair_of(CDB_ATOM_OTERM* oterm, CDB_ATOM_ITERM* iterm) {
  VESK_APPLY_DRIVER driver;
  driver.m_driver_oterm = oterm;
  driver.m_sink_iterm = iterm;
  return driver;
}

CDB_ATOM_OTERM* out_of(CDB_ATOM_NODE* atom) { return atom->get_single_oterm(); }
CDB_ATOM_ITERM* data(CDB_ATOM_NODE* atom, int j) { return VESK_VCM_FIXTURE::data(atom, j); }

// --- the driver filter

class DriverFilter : public ::testing::TestWithParam<DEV_FAMILY_ENUM> {
 protected:
  DriverFilter() : f(designs.make(GetParam())) {}
  bool accepts(CDB_ATOM_OTERM* oterm, CDB_ATOM_ITERM* iterm) {
    VESK_INCR_ROUTE generator;
    std::unique_ptr<VESK_APPLY_DRIVER> driver(generator.create_driver(nullptr, oterm, iterm));
    return driver != nullptr;
  }
  EQUAL_DRIVERS designs;
  std::unique_ptr<VESK_VCM_FIXTURE> f;
};

TEST_P(DriverFilter, EachRuleRefusesAlone) {
  EQUAL_DRIVERS& x = designs;
  CDB_ATOM_ITERM* sink = data(x.s, 0);
  CDB_ATOM_OTERM* driver = out_of(x.d);
  ASSERT_TRUE(accepts(driver, sink));

  sink->set_usage_as(DB_CLOCK);  // 1: used as a clock
  EXPECT_FALSE(accepts(driver, sink));
  sink->clear_usages();
  ASSERT_TRUE(accepts(driver, sink));

  driver->set_global(true);  // 2: a global driver, then a global sink
  EXPECT_FALSE(accepts(driver, sink));
  driver->set_global(false);
  sink->set_global(1);
  EXPECT_FALSE(accepts(driver, sink));
  sink->set_global(0);

  EXPECT_FALSE(accepts(out_of(x.s), data(x.s, 1)));  // 3: a loop on one atom

  for (CDB_ATOM_NODE* atom : {x.d, x.s}) {  // 4: an unmodifiable end
    atom->set_modifiable(false);
    EXPECT_FALSE(accepts(driver, sink));
    atom->set_modifiable(true);
  }

  // 5: a Vimo register at either end outside Vimo mode: p -> d and the pad into p.
  CDB_ATOM_ITERM* p_data = x.p->get_input_term_by_type(DB_DATA_IN);
  for (const auto& [from, to, reg] : {std::tuple{out_of(x.p), data(x.d, 0), x.p},
                                      std::tuple{p_data->get_source(), p_data, x.p}}) {
    ASSERT_TRUE(accepts(from, to));
    VESK_DESIGN::Get()->m_rfpar_regs.insert(reg);
    cfg_set_value("vesk_incr_route_vimo", "off");
    EXPECT_FALSE(accepts(from, to));
    cfg_set_value("vesk_incr_route_vimo", "on");
    EXPECT_TRUE(accepts(from, to));
    VESK_DESIGN::Get()->m_rfpar_regs.erase(reg);
  }
  cfg_set_value("vesk_incr_route_vimo", "");

  // 6: the register in the sink LUT's half-ALE reads it without a route.
  ASSERT_EQ(f->sink_index(x.r->get_input_term_by_type(DB_DATA_IN)), -1);
  EXPECT_FALSE(accepts(out_of(x.s), x.r->get_input_term_by_type(DB_DATA_IN)));

  // 7: a driver without a timing node (a copy not yet implemented).
  CDB_ATOM_NODE* copy = f->amu->m_vcm->duplicate_atom(x.d, nullptr, 1);
  f->amu->open_pending_window();
  EXPECT_FALSE(accepts(out_of(copy), sink));
  f->amu->return_to_vcm_checkpoint(0);

  for (CDB_ATOM_NODE* atom : {x.d, x.s}) {  // 8: a timing dont-touch entry
    f->api->m_dont_touch->set(atom, VESK_TDB_API::DONT_TOUCH_NONE);
    EXPECT_FALSE(accepts(driver, sink));
    f->api->m_dont_touch->erase(atom);
  }

  for (CDB_ATOM_NODE* atom : {x.d, x.s}) {  // 9: a LUT made after routing
    atom->set_bit(CDB_ATOM_BITS_POST_ROUTE_CREATED, true);
    EXPECT_FALSE(accepts(driver, sink));
    atom->set_bit(CDB_ATOM_BITS_POST_ROUTE_CREATED, false);
  }
  EXPECT_TRUE(accepts(driver, sink));
}

INSTANTIATE_TEST_SUITE_P(Families, DriverFilter, ::testing::Values(DEV_FAMILY_MORROWDALE, DEV_FAMILY_VARNEL));

// --- the equal or opposite driver search

TEST(EquivalentDrivers, EqualAndOppositeInFanoutOrder) {
  EQUAL_DRIVERS x;
  auto f = x.make(DEV_FAMILY_VARNEL);
  std::vector<VESK_CHANGE_DRIVER_CANDIDATE> found;
  const VESK_APPLY_DRIVER driver = pair_of(out_of(x.d), data(x.s, 0));
  ASSERT_TRUE(vesk_find_equivalent_drivers(&driver, found));
  EXPECT_EQ(found, (std::vector<VESK_CHANGE_DRIVER_CANDIDATE>{{x.e, true}, {x.o, false}}));
}

// Moves the load onto `source` through the change manager (left pending).
void move_load(VESK_AMU* amu, CDB_ATOM_ITERM* load, CDB_ATOM_OTERM* source) {
  VCM_CONNECTION connection = amu->diconnect_iterm_vcm(load);
  connection.set_source(source);
  amu->connect_iterm_vcm(connection);
}

TEST(EquivalentDrivers, ThePivotIsTheLeastSharedSourceTheFirstOnTies) {
  EQUAL_DRIVERS x;
  auto f = x.make(DEV_FAMILY_MORROWDALE);
  const VESK_APPLY_DRIVER driver = pair_of(out_of(x.d), data(x.s, 0));
  auto search = [&] {
    std::vector<VESK_CHANGE_DRIVER_CANDIDATE> found;
    vesk_find_equivalent_drivers(&driver, found);
    return found;
  };
  const std::vector<VESK_CHANGE_DRIVER_CANDIDATE> p_order{{x.e, true}, {x.o, false}}, q_order{{x.o, false}, {x.e, true}};
  // e's input from q goes last on q's net: q (three loads) now lists o first.
  move_load(f->amu, data(x.e, 1), out_of(x.q));
  EXPECT_EQ(search(), q_order);
  // A fourth load on q ties it with p (d, e, o, s): the first input's source wins.
  CDB_ATOM_ITERM* pad = out_of(x.r)->get_first_fanout();
  move_load(f->amu, pad, out_of(x.q));
  EXPECT_EQ(search(), p_order);
  // With s's input moved from p to q, p has fewer loads.
  move_load(f->amu, pad, out_of(x.r));
  move_load(f->amu, data(x.s, 1), out_of(x.q));
  EXPECT_EQ(search(), p_order);
  f->amu->return_to_vcm_checkpoint(0);
}

TEST(EquivalentDrivers, ASingleLoadSourceOrAFixedSinkInversionNarrowTheSearch) {
  EQUAL_DRIVERS x;
  auto f = x.make(DEV_FAMILY_MORROWDALE);
  std::vector<VESK_CHANGE_DRIVER_CANDIDATE> found;
  // s reads d, whose only load it is: no other atom can offer s's function.
  const VESK_APPLY_DRIVER of_s = pair_of(out_of(x.s), x.r->get_input_term_by_type(DB_DATA_IN));
  EXPECT_FALSE(vesk_find_equivalent_drivers(&of_s, found));
  EXPECT_TRUE(found.empty());
  // A register's data input has no programmable inversion: EQUAL only.
  CDB_ATOM_ITERM* reg_d = x.r->get_input_term_by_type(DB_DATA_IN);
  move_load(f->amu, reg_d, out_of(x.d));
  const VESK_APPLY_DRIVER of_r = pair_of(out_of(x.d), reg_d);
  ASSERT_TRUE(vesk_find_equivalent_drivers(&of_r, found));
  EXPECT_EQ(found, (std::vector<VESK_CHANGE_DRIVER_CANDIDATE>{{x.e, true}}));
  f->amu->return_to_vcm_checkpoint(0);
}
}  // namespace

namespace {

// --- the budget rules of the Incremental Route solution

struct RULE_CASE {
  const char* what;
  TDB_4_DELAYS edge;  // max rise, min rise, max fall, min fall
  bool hold_positive;
};

void PrintTo(const RULE_CASE& c, std::ostream* out) { *out << c.what; }

class ConnectionRule : public ::testing::TestWithParam<RULE_CASE> {
 protected:
  VESK_VCM_FIXTURE f;
  // r0 -> c, the shortest path into r1, whose hold slack r1's clock moves.
  CDB_ATOM_ITERM* sink = VESK_VCM_FIXTURE::data(f.c, 1);
};

TEST_P(ConnectionRule, Table) {
  const RULE_CASE& c = GetParam();
  TDB_NODE* node = f.api->get_iterm_node(sink);
  if (!c.hold_positive) {
    f.api->set_clock_edge_delay(f.r1, f.api->get_clock_edge_delay(f.r1) + sta_get_node_worst_hold_slack(node, true) + 40,
                                false);
    sta_full_update_timing(true);
  }
  (*node->begin_fanin())->set_4_delays(c.edge);
  const int hold = sta_get_node_worst_hold_slack(node, true);
  ASSERT_EQ(hold > 0, c.hold_positive);
  ORVIK::DELAY_BUDGET budget{1, 2};
  EXPECT_TRUE(vesk_connection_budget_rule(sink, budget, 3));
  const int max = std::min(c.edge.max_rise, c.edge.max_fall);
  const int min = std::max(c.edge.min_rise, c.edge.min_fall) - (c.hold_positive ? hold : 0);
  const int scaled = max == INT_MAX ? max : std::max(static_cast<int>(max * 0.949999988079071), min);
  EXPECT_EQ(budget.lower, min);
  EXPECT_EQ(budget.upper, scaled);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConnectionRule,
    ::testing::Values(RULE_CASE{"the faster maximum scaled and truncated, 400 -> 379", {400, 300, 420, 280}, true},
                      RULE_CASE{"a negative hold slack leaves the minimum", {420, 280, 400, 300}, false},
                      RULE_CASE{"an unmeasured maximum is neither scaled nor clamped",
                                {INT_MAX, 300, INT_MAX, 280}, false},
                      RULE_CASE{"a maximum scaled below the minimum is raised to it", {100, 100, 100, 100}, false}));

TEST(ConnectionRule, WithoutANodeOrAFaninEdgeTheBudgetStays) {
  VESK_VCM_FIXTURE f;
  CDB_ATOM_ITERM loose(DB_DATAA);  // on no atom: no timing node
  ORVIK::DELAY_BUDGET budget{7, 9};
  EXPECT_TRUE(vesk_connection_budget_rule(&loose, budget, 3));
  EXPECT_EQ(budget, (ORVIK::DELAY_BUDGET{7, 9}));
  // r2's data input, taken off its net: its node has no fan-in edge.
  CDB_ATOM_ITERM* d = f.r2->get_input_term_by_type(DB_DATA_IN);
  f.amu->diconnect_iterm_vcm(d);
  ASSERT_EQ(f.amu->implement_vcm_changes(nullptr).status, VCM_STATUS_SUCCESS);
  TDB_NODE* node = f.api->get_iterm_node(d);
  ASSERT_TRUE(!node || node->fanin_edges_empty());
  EXPECT_TRUE(vesk_connection_budget_rule(d, budget, 3));
  EXPECT_EQ(budget, (ORVIK::DELAY_BUDGET{7, 9}));
}

// The margin is read against the engine's map: a map whose WNS sits above
// the sink's slack by m gives margin -m.
struct VIMO_CASE {
  const char* what;
  int margin;
  bool hold_negative;
  bool accepted;
};

void PrintTo(const VIMO_CASE& c, std::ostream* out) { *out << c.what; }

class VimoRule : public ::testing::TestWithParam<VIMO_CASE> {
 protected:
  VimoRule() { cfg_set_value("msg_debug_level.VESK", "2"); }
  VESK_VCM_FIXTURE f;
  CDB_ATOM_ITERM* sink = VESK_VCM_FIXTURE::data(f.c, 1);
};

TEST_P(VimoRule, Table) {
  const VIMO_CASE& c = GetParam();
  TDB_NODE* node = f.api->get_iterm_node(sink);
  if (c.hold_negative) {
    f.api->set_clock_edge_delay(f.r1, f.api->get_clock_edge_delay(f.r1) + sta_get_node_worst_hold_slack(node, false) + 40,
                                false);
    sta_full_update_timing(true);
  }
  VESK_WNS_MAP map = sta_get_wns_map();
  for (auto& [domain, values] : map) values.m_words[1] = f.api->get_iterm_worst_slack(sink) - c.margin;
  ASSERT_EQ(f.api->get_iterm_margin(sink, map), c.margin);
  const int hold = sta_get_node_worst_hold_slack(node, false);
  ASSERT_EQ(hold < 0, c.hold_negative);
  const ORVIK::DELAY_BUDGET start{300, 500};
  ORVIK::DELAY_BUDGET budget = start;
  host_test::MESSAGE_CAPTURE capture;
  EXPECT_EQ(vesk_vimo_connection_budget_rule(sink, budget, map), c.accepted);
  EXPECT_TRUE(capture.contains(vesk_format("Delay Budget: setup=%d (500) hold=%d (300) -- ",
                                           f.api->get_iterm_worst_slack(sink), hold)));
  ORVIK::DELAY_BUDGET expected = start;
  if (c.accepted && c.margin == 0) expected = {300 - hold, 474};  // 500 x 0.95 truncated
  if (c.accepted && c.margin > 300) expected = {300, 550};
  EXPECT_EQ(budget, expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, VimoRule,
                         ::testing::Values(VIMO_CASE{"zero margin with hold to spare", 0, false, true},
                                           VIMO_CASE{"zero margin failing hold", 0, true, false},
                                           VIMO_CASE{"a margin of 300 is refused", 300, false, false},
                                           VIMO_CASE{"a margin of 301 widens by 50", 301, false, true},
                                           VIMO_CASE{"a negative margin is refused", -1, false, false}));

TEST(VimoRule, AnUnboundedMaximumSaturates) {
  VESK_VCM_FIXTURE f;
  CDB_ATOM_ITERM* sink = VESK_VCM_FIXTURE::data(f.c, 1);
  VESK_WNS_MAP map = sta_get_wns_map();
  for (auto& [domain, values] : map) values.m_words[1] = f.api->get_iterm_worst_slack(sink) - 1000;
  ORVIK::DELAY_BUDGET budget{0, INT_MAX};
  EXPECT_TRUE(vesk_vimo_connection_budget_rule(sink, budget, map));
  EXPECT_EQ(budget.upper, INT_MAX);
}

}  // namespace

namespace {

// --- the Incremental Route solution

class IncrementalRoute : public ::testing::Test {
 protected:
  IncrementalRoute() { cfg_set_value("msg_debug_level.VESK", "2"); }
  ORVIK::DELAY_BUDGET routed(CDB_ATOM_ITERM* iterm) const {
    VCM_BUDGET_TABLE now;
    EXPECT_TRUE(f.amu->m_vcm->get_current_delays_for_connection(iterm, now));
    return now[iterm].back();
  }
  // Puts a -> c on a detour of at least two hops and makes that the start.
  int detour() {
    const ORVIK::DELAY_BUDGET before = routed(sink);
    const int hop = pti_family_delays(f.design->device()->get_family()).ic_per_hop;
    VCM_IMPLEMENT_ARGS request;
    request.budgets[sink] = {{before.lower + 2 * hop, 1000000}};
    f.amu->reroute_iterm(sink, 0, nullptr);
    EXPECT_EQ(f.amu->implement_vcm_changes(&request).status, VCM_STATUS_SUCCESS);
    f.amu->clear_vcm_checkpoints();
    return routed(sink).upper - before.upper;
  }

  VESK_VCM_FIXTURE f{{.clock_period = 1100}};
  CDB_ATOM_ITERM* sink = VESK_VCM_FIXTURE::data(f.c, 0);  // a -> c, the critical connection
};

TEST_F(IncrementalRoute, AConnectionLeftOnADetourComesBackThroughTheEngine) {
  const STA_WNS_MAP start = sta_get_wns_map();
  const int delay = detour();
  ASSERT_GT(delay, 100);
  const int wns = sta_get_wns_map().begin()->second[1];
  ASSERT_EQ(wns, start.begin()->second[1] - delay);
  host_test::MESSAGE_CAPTURE capture;
  {
    VESK_INCR_ROUTE generator;
    VESK_APPLY engine;
    engine.apply_crit_paths_one(&generator, nullptr);
  }
  // The reroute takes the detour back (the WNS as before it), unless a
  // register moved along the net was kept as well.
  EXPECT_TRUE(capture.contains("ACCEPT Incremental Route"));
  if (!capture.contains("ACCEPT Reschedule")) { EXPECT_TRUE(sta_get_wns_map() == start); }
  EXPECT_GT(sta_get_wns_map().begin()->second[1], wns);
  EXPECT_FALSE(f.api->has_vcm_pending_changes());
  EXPECT_FALSE(f.amu->m_vcm_disconnect_mode);
}

TEST_F(IncrementalRoute, ARejectedTryLeavesEverythingAsItWas) {
  // On its shortest route the connection gains nothing: the engine rejects.
  VESK_APPLY engine;
  engine.refresh_wns_map();
  VESK_INCR_ROUTE generator;
  engine.m_generator = &generator;
  const VESK_VCM_FIXTURE::STATE before = f.state();
  auto* soln = new VESK_INCR_ROUTE_SOLN(3, false, true);
  soln->m_oterm = sink->get_source();
  soln->m_iterm = sink;
  soln->m_engine = &engine;
  EXPECT_FALSE(engine.try_soln(soln, true, false, false));
  delete soln;
  f.expect_state(before);
}

TEST_F(IncrementalRoute, WithoutABudgetNothingIsTouched) {
  VESK_APPLY engine;
  engine.refresh_wns_map();
  VESK_INCR_ROUTE_SOLN soln(3, true, true);
  soln.m_iterm = sink;
  soln.m_oterm = sink->get_source();
  soln.m_engine = &engine;
  // Against a map far below the sink's slack every margin lies above 300;
  // against one just below it, between 1 and 300: the Vimo rule refuses.
  for (auto& [domain, values] : engine.m_wns_map) values.m_words[1] -= 10;
  const VESK_VCM_FIXTURE::STATE before = f.state();
  EXPECT_FALSE(soln.implement());
  f.expect_state(before);
  EXPECT_EQ(soln.m_start_wns_cost, static_cast<int>(0x80000001));  // begin_change never ran
  EXPECT_FALSE(f.api->has_vcm_pending_changes());
}

TEST_F(IncrementalRoute, LegalisingAPostRouteSolutionDoesNothingWithoutALabManager) {
  VESK_APPLY engine;
  ASSERT_EQ(VESK_DESIGN::Get()->m_lab_mgr, nullptr);
  VESK_INCR_ROUTE_SOLN soln(3, false, true);
  soln.m_iterm = sink;
  soln.m_oterm = sink->get_source();
  soln.m_engine = &engine;
  EXPECT_EQ(soln.m_lab, -1);
  EXPECT_TRUE(engine.legalize_soln(&soln));
}

// The slot design: a register on an in-routing slot feeds y0 and y1 on one
// routed pin.
class SharedPin : public VESK_ROUTED_TEST {
 protected:
  void SetUp() override {
    VESK_ROUTED_TEST::SetUp();
    s.onslot->set_bit(CDB_ATOM_BITS_VIMO_MARKED, true);
  }
  std::vector<std::string> queued(VESK_INCR_ROUTE_SOLN& soln, VCM_IMPLEMENT_ARGS& request) {
    const size_t from = amu->m_vcm->call_log().size();
    VESK_APPLY engine;
    engine.refresh_wns_map();
    soln.m_iterm = in(s.y0, 0);
    soln.m_oterm = soln.m_iterm->get_source();
    soln.m_engine = &engine;
    EXPECT_TRUE(soln.queue_reroutes(request));
    return {amu->m_vcm->call_log().begin() + from, amu->m_vcm->call_log().end()};
  }
};

TEST_F(SharedPin, TheLoadsOnThePinGoAlongWithACopyOfTheBudget) {
  ASSERT_EQ(VESK_DESIGN::Get()->get_shared_tlp_iterms(in(s.y0, 0)), std::vector<CDB_ATOM_ITERM*>{in(s.y1, 0)});
  for (const bool shared : {true, false}) {
    VESK_INCR_ROUTE_SOLN soln(3, false, shared);
    VCM_IMPLEMENT_ARGS request;
    const std::vector<std::string> log = queued(soln, request);
    const auto own = request.budgets.find(in(s.y0, 0));
    ASSERT_NE(own, request.budgets.end());
    const auto other = request.budgets.find(in(s.y1, 0));
    if (shared) {
      EXPECT_EQ(log.size(), 2u);
      ASSERT_NE(other, request.budgets.end());
      EXPECT_EQ(other->second, own->second);
    } else {
      EXPECT_EQ(log.size(), 1u);
      EXPECT_EQ(other, request.budgets.end());
    }
    amu->return_to_vcm_checkpoint(0);
    amu->m_vcm_disconnect_mode = soln.m_saved_disconnect_flag;
  }
}

}  // namespace

namespace {

// --- the Change driver solution

struct CHANGE_DRIVER_TRY {
  explicit CHANGE_DRIVER_TRY(EQUAL_DRIVERS& x, CDB_ATOM_ITERM* sink,
                             std::vector<VESK_CHANGE_DRIVER_CANDIDATE> candidates)
      : soln(std::move(candidates), 2) {
    engine.refresh_wns_map();
    soln.m_oterm = out_of(x.d);
    soln.m_iterm = sink;
    soln.m_engine = &engine;
  }
  VESK_APPLY engine;
  VESK_CHANGE_DRIVER_SOLN soln;
};

// The output of s over the values of p and q, with d, e and o as they compute.
std::vector<bool> s_function(const EQUAL_DRIVERS& x) {
  std::vector<bool> out;
  for (int v = 0; v < 4; ++v) {
    std::map<const CDB_ATOM_OTERM*, bool> value{{out_of(x.p), v & 1}, {out_of(x.q), (v >> 1) & 1}};
    auto signal = [&](const CDB_ATOM_OTERM* o) { return value.at(o); };
    for (CDB_ATOM_NODE* lut : {x.d, x.e, x.o}) value[out_of(lut)] = vesk_lut_output_of_signals(lut, signal);
    out.push_back(vesk_lut_output_of_signals(x.s, signal));
  }
  return out;
}

TEST(ChangeDriver, TheSecondCandidateIsTriedFromTheSameCheckpointAndKept) {
  EQUAL_DRIVERS x;
  auto f = x.make(DEV_FAMILY_VARNEL);
  cfg_set_value("msg_debug_level.VESK", "2");
  const std::vector<bool> function = s_function(x);
  const uint64_t mask = vesk_get_lutmask(x.s);
  SCOPED_TEMP_WORKING_DIRECTORY cwd;
  vesk_dump_verification_verilog("golden.v");
  CHANGE_DRIVER_TRY t(x, data(x.s, 0), {{x.e, true}, {x.o, false}});
  host_test::MESSAGE_CAPTURE capture;
  host_test::vcm_force_next_implement_status(VCM_STATUS_LAB_ILLEGAL);
  EXPECT_TRUE(t.soln.implement());
  EXPECT_TRUE(capture.contains("Found eqop drivers 2  : "));
  EXPECT_TRUE(capture.contains("  trying IS EQUAL       "));
  EXPECT_TRUE(capture.contains("  trying IS OPPOSITE    "));
  EXPECT_TRUE(capture.contains("Change driver : VCM Implement Failed\n"));
  // The opposite driver feeds s, its inversion folded into s's mask.
  EXPECT_EQ(data(x.s, 0)->get_source(), out_of(x.o));
  EXPECT_NE(vesk_get_lutmask(x.s), mask);
  EXPECT_EQ(s_function(x), function);
  EXPECT_FALSE(f->amu->m_vcm_disconnect_mode);
  EXPECT_FALSE(f->api->has_vcm_pending_changes());
  EXPECT_EQ(f->amu->get_vcm_checkpoint(), 1u);  // only the kept batch
  if (!equivalence_tools_on_path()) GTEST_SKIP() << "yosys or berkeley-abc is not installed; dumps not compared";
  vesk_dump_verification_verilog("revised.v");
  EXPECT_EQ(vesk_design_dumps_equivalent("golden.v", "revised.v"), "");
}

TEST(ChangeDriver, AnOppositeDriverOnARegisterFlipsTheConnection) {
  EQUAL_DRIVERS x;
  auto f = x.make(DEV_FAMILY_MORROWDALE);
  // d also drives r's clock enable.
  VCM_CONNECTION enable(out_of(x.d), nullptr);
  enable.set_dest(x.r, DB_ENA, 0);
  CDB_ATOM_ITERM* ena = f->amu->m_vcm->connect(enable);
  f->amu->open_pending_window();
  ASSERT_EQ(f->amu->implement_vcm_changes(nullptr).status, VCM_STATUS_SUCCESS);
  f->amu->clear_vcm_checkpoints();
  ASSERT_FALSE(ena->is_inverted());
  SCOPED_TEMP_WORKING_DIRECTORY cwd;
  vesk_dump_verification_verilog("golden.v");
  CHANGE_DRIVER_TRY t(x, ena, {{x.o, false}});
  EXPECT_TRUE(t.soln.implement());
  EXPECT_EQ(ena->get_source(), out_of(x.o));
  EXPECT_TRUE(ena->is_inverted());
  if (!equivalence_tools_on_path()) GTEST_SKIP() << "yosys or berkeley-abc is not installed; dumps not compared";
  vesk_dump_verification_verilog("revised.v");
  EXPECT_EQ(vesk_design_dumps_equivalent("golden.v", "revised.v"), "");
}

// The caller's disconnect flag comes back whatever it was.
TEST(ChangeDriver, WhenEveryCandidateFailsTheNetlistIsBackAtTheCheckpoint) {
  for (const bool caller_flag : {false, true}) {
    EQUAL_DRIVERS x;
    auto f = x.make(DEV_FAMILY_VARNEL);
    const VESK_VCM_FIXTURE::STATE before = f->state();
    CHANGE_DRIVER_TRY t(x, data(x.s, 0), {{x.e, true}});
    f->amu->m_vcm_disconnect_mode = caller_flag;
    host_test::vcm_force_next_implement_status(VCM_STATUS_NO_ROUTE);
    EXPECT_FALSE(t.soln.implement());
    f->expect_state(before);
    EXPECT_EQ(f->amu->m_vcm_disconnect_mode, caller_flag);
  }
}

}  // namespace

namespace {
TEST(EquivalentDrivers, RegistersAreEqualOnlyWithTheSameBypassAndPowerUp) {
  CDB_ATOM_NODE *rd = nullptr, *same = nullptr, *high = nullptr, *bypassed = nullptr, *sink = nullptr;
  VESK_VCM_FIXTURE_OPTIONS options;
  options.design = [&](DESIGN_BUILDER& b, CDB_ATOM_OTERM* clk) {
    CDB_ATOM_NODE* i0 = b.input("i0");
    b.place_pad(i0, 0, 1, 0);
    rd = b.reg("rd", i0, clk);
    same = b.reg("same", i0, clk);
    high = b.reg("high", i0, clk);
    bypassed = b.reg("bypassed", i0, clk);
    sink = b.lut("sink", {rd}, 0x1);
    b.place(rd, 1, 1, 1);
    b.place(same, 1, 1, 2);
    b.place(high, 1, 1, 4);
    b.place(bypassed, 1, 1, 5);
    b.place(sink, 2, 1, 0);
    b.place_pad(b.output("o", sink), 6, 1, 0);
  };
  VESK_VCM_FIXTURE f(options);
  high->set_power_up_high(true);
  cga_current_interface()->set_bool_data(bypassed, CGA_BOOL_DATA_FF_BYPASS, true);
  std::vector<VESK_CHANGE_DRIVER_CANDIDATE> found;
  const VESK_APPLY_DRIVER driver = pair_of(out_of(rd), data(sink, 0));
  ASSERT_TRUE(vesk_find_equivalent_drivers(&driver, found));
  EXPECT_EQ(found, (std::vector<VESK_CHANGE_DRIVER_CANDIDATE>{{same, true}}));
}
}  // namespace

namespace {
// --- the late-input rewrite pre-check

class LateInputCheck : public ::testing::Test {
 protected:
  LateInputCheck() : f(x.make(DEV_FAMILY_VARNEL)) {}
  // Accepted, and with it the dup-only flag; "refused" otherwise.
  std::string check(CDB_ATOM_ITERM* sink) {
    const VESK_APPLY_DRIVER driver = pair_of(out_of(x.d), sink);
    bool dup_only = true;
    if (!vesk_can_resyn_and_reroute(&driver, dup_only)) return "refused";
    return dup_only ? "dup only" : "all";
  }
  EQUAL_DRIVERS x;
  std::unique_ptr<VESK_VCM_FIXTURE> f;
};

TEST_F(LateInputCheck, SinkKindFanoutsPartnerAndInputs) {
  CDB_ATOM_ITERM* sink = data(x.s, 0);
  EXPECT_EQ(check(sink), "all");
  // An extended sink is not plain: with the driver's single load, refused.
  x.s->set_bit(CDB_ATOM_BITS_EXTENDED_LUT, true);
  EXPECT_EQ(check(sink), "refused");
  // With a second load (r's data input) only the copy is possible.
  move_load(f->amu, x.r->get_input_term_by_type(DB_DATA_IN), out_of(x.d));
  EXPECT_EQ(check(sink), "dup only");
  // Two loads need the partner half free: a LUT moved into it refuses.
  const DYGR_PLACE_INFO& place = *f->design->device()->get_die_info()->get_place_info();
  f->amu->set_gid(x.e, place.get_lab_slot_gid(1, 3, 3), false);
  EXPECT_EQ(check(sink), "refused");
  f->amu->return_to_vcm_checkpoint(0);
  move_load(f->amu, x.r->get_input_term_by_type(DB_DATA_IN), out_of(x.d));
  // Dup only with six sourced inputs: refused.
  for (int port = DB_DATAC; port <= DB_DATAF; ++port) {
    VCM_CONNECTION extra(out_of(x.p), nullptr);
    extra.set_dest(x.d, port, 0);
    f->amu->m_vcm->connect(extra);
  }
  EXPECT_EQ(check(sink), "refused");
  x.s->set_bit(CDB_ATOM_BITS_EXTENDED_LUT, false);
  EXPECT_EQ(check(sink), "all");
  f->amu->return_to_vcm_checkpoint(0);
}

TEST_F(LateInputCheck, TheDriverMustBeAPlainModifiableLut) {
  CDB_ATOM_ITERM* sink = data(x.s, 0);
  x.d->set_bit(CDB_ATOM_BITS_EXTENDED_LUT, true);
  EXPECT_EQ(check(sink), "refused");
  x.d->set_bit(CDB_ATOM_BITS_EXTENDED_LUT, false);
  f->api->m_dont_touch->set(x.d, VESK_TDB_API::DONT_TOUCH_CROSS_CLOCK_SOURCE);  // every reason counts
  EXPECT_EQ(check(sink), "refused");
  f->api->m_dont_touch->erase(x.d);
  EXPECT_EQ(check(sink), "all");
}
}  // namespace

namespace {
// --- the emission list

// The edits a case makes stay pending: generating reads no timing.
std::vector<std::string> emitted(CDB_ATOM_OTERM* oterm, CDB_ATOM_ITERM* iterm) {
  VESK_INCR_ROUTE generator;
  VESK_APPLY engine;
  VESK_APPLY_DRIVER driver = pair_of(oterm, iterm);
  std::vector<VESK_APPLY_SOLN*> out;
  generator.generate(&engine, &driver, out);
  std::vector<std::string> names;
  for (VESK_APPLY_SOLN* soln : out) {
    names.push_back(soln->name());
    delete soln;
  }
  return names;
}

using NAMES = std::vector<std::string>;
const std::string IR = "Incremental Route", ROTATE = "Rotate and Reroute", RESYN = "Resyn and Reroute",
                  CHANGE = "Change driver", ALM = "ALM FF Reschedule Forward", BACKWARD = "Reschedule Backward",
                  FORWARD = "Reschedule Forward", LAB = "Reroute and Reschedule LAB ViMo Backward";

TEST(Emission, TheSwitchesInOrder) {
  EQUAL_DRIVERS x;
  auto f = x.make(DEV_FAMILY_VARNEL);
  CDB_ATOM_OTERM* d = out_of(x.d);
  EXPECT_EQ(emitted(d, data(x.s, 0)), (NAMES{IR, ROTATE}));
  cfg_set_value("vesk_incr_route_rotate_and_reroute", "off");
  EXPECT_EQ(emitted(d, data(x.s, 0)), (NAMES{IR}));
  cfg_set_value("vesk_incr_route_rotate_and_reroute", "on");
  cfg_set_value("vesk_incr_route_resyn_and_reroute", "on");
  cfg_set_value("vesk_incr_route_change_driver", "on");
  cfg_set_value("vesk_enable_alm_ff_only_retime", "on");
  EXPECT_EQ(emitted(d, data(x.s, 0)), (NAMES{IR, ROTATE, RESYN, CHANGE}));
  // A register driver: moved forward along its net first, no rewrite of its
  // logic, no equal driver (its data source has one load), the copy toward
  // its loads.
  EXPECT_EQ(emitted(out_of(x.p), data(x.d, 0)), (NAMES{FORWARD, IR, ROTATE, ALM}));
}

TEST(Emission, RotationByLutModeAndPort) {
  EQUAL_DRIVERS x;
  auto f = x.make(DEV_FAMILY_MORROWDALE);
  cfg_set_value("vesk_incr_route_vimo", "off");  // no reschedule of the register drivers
  auto port = [&](int type) {
    VCM_CONNECTION extra(out_of(x.q), nullptr);
    extra.set_dest(x.s, type, 0);
    f->amu->m_vcm->connect(extra);
    f->amu->open_pending_window();
    return x.s->get_input_term_by_type(type);
  };
  CDB_ATOM_ITERM* on_e = port(DB_DATAE);
  CDB_ATOM_ITERM* on_f = port(DB_DATAF);
  CDB_ATOM_ITERM* on_d = port(DB_DATAD);
  EXPECT_EQ(emitted(out_of(x.q), on_e), (NAMES{IR, ROTATE}));
  EXPECT_EQ(emitted(out_of(x.q), on_f), (NAMES{IR}));  // 17 on a plain LUT
  x.s->set_bit(CDB_ATOM_BITS_EXTENDED_LUT, true);
  EXPECT_EQ(emitted(out_of(x.q), on_f), (NAMES{IR, ROTATE}));  // 17 on an extended LUT
  x.s->set_bit(CDB_ATOM_BITS_EXTENDED_LUT, false);
  // An arithmetic LUT rotates ports 12 to 14 only.
  VCM_CONNECTION carry(out_of(x.q), nullptr);
  carry.set_dest(x.s, DB_CARRY_IN, 0);
  f->amu->m_vcm->connect(carry);
  EXPECT_EQ(emitted(out_of(x.q), on_d), (NAMES{IR}));
  EXPECT_EQ(emitted(out_of(x.d), data(x.s, 0)), (NAMES{IR, ROTATE}));
  f->amu->return_to_vcm_checkpoint(0);
}

// The slot design: x feeds the register on a LAB-line slot, which feeds y0.
class EmissionAtSlots : public VESK_ROUTED_TEST {
 protected:
  void SetUp() override {
    VESK_ROUTED_TEST::SetUp();
    s.onslot->set_bit(CDB_ATOM_BITS_VIMO_MARKED, true);
  }
};

TEST_F(EmissionAtSlots, ADriverOnARegisterSlotIsReroutedOnlyIntoAVimoRegister) {
  ASSERT_TRUE(VESK_DESIGN::Get()->is_register_element_location(static_cast<int>(s.onslot->get_location_index())));
  cfg_set_value("vesk_incr_route_rotate_and_reroute", "off");
  EXPECT_EQ(emitted(s.onslot->get_single_oterm(), in(s.y0, 0)), NAMES{FORWARD});
  EXPECT_EQ(emitted(s.x->get_single_oterm(), s.onslot->get_input_term_by_type(DB_DATA_IN)), (NAMES{BACKWARD, IR}));
}

// The register reschedules around the reroute: backward, forward, the
// reroute, then the LAB input port merge; none without Vimo mode.
TEST_F(EmissionAtSlots, TheReschedulesInTheirPlacesAndOnlyInVimoMode) {
  cfg_set_value("vesk_incr_route_rotate_and_reroute", "off");
  s.lab_slot->set_bit(CDB_ATOM_BITS_VIMO_MARKED, true);
  CDB_ATOM_ITERM* lab_data = s.lab_slot->get_input_term_by_type(DB_DATA_IN);
  EXPECT_EQ(emitted(lab_data->get_source(), lab_data), (NAMES{BACKWARD, IR, LAB}));
  cfg_set_value("vesk_incr_route_vimo", "off");
  EXPECT_EQ(emitted(lab_data->get_source(), lab_data), (NAMES{IR}));
  EXPECT_EQ(emitted(s.onslot->get_single_oterm(), in(s.y0, 0)), NAMES{});
}

TEST(LabVimoBudget, TheLastSegmentTightenedAndOneMoreWithinHold) {
  using B = std::vector<ORVIK::DELAY_BUDGET>;
  EXPECT_EQ(vesk_lab_vimo_budget({}, 400), B{});
  EXPECT_EQ(vesk_lab_vimo_budget({{100, 500}, {200, 400}}, 400), (B{{100, 500}, {-100, 300}, {0, 250}}));
  EXPECT_EQ(vesk_lab_vimo_budget({{200, 400}}, 200), (B{{-100, 300}, {0, 150}}));
  EXPECT_EQ(vesk_lab_vimo_budget({{200, 400}}, INT_MAX), (B{{-100, 300}, {0, INT_MAX - 150}}));
}
}  // namespace

namespace {
TEST(IncrRouteSettings, LoadTimeValuesAndMalformedNumbers) {
  host_test::reset_process();
  cfg_set_value("vesk_ir_max_fanout", "12");
  cfg_set_value("vesk_ir_stress_factor", "0.9");
  vesk_read_incr_route_options();
  EXPECT_EQ(vesk_ir_max_fanout, 12);
  EXPECT_EQ(vesk_ir_stress_factor, 0.9f);
  host_test::MESSAGE_CAPTURE capture;
  cfg_set_value("vesk_ir_max_fanout", "lots");
  cfg_set_value("vesk_ir_stress_factor", "0.9x");
  vesk_read_incr_route_options();
  EXPECT_EQ(vesk_ir_max_fanout, 16);
  EXPECT_EQ(vesk_ir_stress_factor, 0.95f);
  EXPECT_EQ(capture.messages().size(), 2u);
  host_test::reset_process();
  vesk_read_incr_route_options();
}
}  // namespace
