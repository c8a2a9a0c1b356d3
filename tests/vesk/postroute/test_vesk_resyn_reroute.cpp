// The late-input rewrites: Dup, Move and Swap, checked electrically (the
// function at the sink LUT's output over every value of its registers), their
// budget rules, their refusals and the order of their candidates.
#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <memory>

#include "apply/vesk_apply.h"
#include "cdb/cdb_lutmask.h"
#include "cfg/cfg.h"
#include "core/vesk_entry.h"
#include "h/vesk_amu.h"
#include "host_test/vcm_hooks.h"
#include "postroute/vesk_resyn_reroute.h"
#include "postroute_test_designs.h"
#include "pti/pti_dem_misc.h"
#include "sta/sta.h"
#include "util/vesk_message.h"
#include "vesk_dump_check.h"
#include "vesk_lut_eval.h"
#include "vesk_run_program.h"
#include "vesk_test_support.h"

namespace {

CDB_ATOM_OTERM* out_of(const CDB_ATOM_NODE* atom) { return atom->get_single_oterm(); }
CDB_ATOM_ITERM* data(CDB_ATOM_NODE* atom, int j) { return VESK_VCM_FIXTURE::data(atom, j); }

// The value on an output when the registers carry `regs`.
bool value_of(const CDB_ATOM_OTERM* oterm, const std::map<const CDB_ATOM_NODE*, bool>& regs) {
  const CDB_ATOM_NODE* atom = oterm->get_my_node();
  if (atom->is_ff()) return regs.at(atom);
  return vesk_lut_output_of_signals(atom, [&](const CDB_ATOM_OTERM* source) { return value_of(source, regs); });
}

// l's output over every value of x, y, z and w.
std::vector<bool> sink_function(const LATE_INPUT& t) {
  std::vector<bool> out;
  for (int v = 0; v < 16; ++v)
    out.push_back(value_of(out_of(t.l), {{t.x, v & 1}, {t.y, (v >> 1) & 1}, {t.z, (v >> 2) & 1}, {t.w, (v >> 3) & 1}}));
  return out;
}

// A rewrite solution on d -> l, stamped as the engine stamps it.
struct REWRITE {
  REWRITE(LATE_INPUT& t, bool dup_only = false) : soln(2, dup_only) {
    engine.refresh_wns_map();
    soln.m_oterm = out_of(t.d);
    soln.m_iterm = data(t.l, 1);
    soln.m_engine = &engine;
  }
  VESK_APPLY engine;
  VESK_RESYN_AND_REROUTE_SOLN soln;
};

enum class REWRITE_KIND { MOVE, SWAP };

struct REWRITE_CASE {
  const char* what;
  REWRITE_KIND kind;
  const char* driver;
  const char* sink;
  bool second_load, partner_busy;
  bool applies;
};

void PrintTo(const REWRITE_CASE& c, std::ostream* out) { *out << c.what; }

class LateInputRewrite : public ::testing::TestWithParam<REWRITE_CASE> {};

TEST_P(LateInputRewrite, TheSinkComputesWhatItDidWhenItApplies) {
  const REWRITE_CASE& c = GetParam();
  LATE_INPUT t;
  t.driver_equation = c.driver;
  t.sink_equation = c.sink;
  t.second_load = c.second_load;
  t.partner_busy = c.partner_busy;
  auto f = t.make();
  cfg_set_value("msg_debug_level.VESK", "2");
  const std::vector<bool> function = sink_function(t);
  const VESK_VCM_FIXTURE::STATE before = f->state();
  SCOPED_TEMP_WORKING_DIRECTORY cwd;
  vesk_dump_verification_verilog("golden.v");
  REWRITE r(t);
  ASSERT_EQ(r.soln.get_late_iterm(t.d), data(t.d, 2));  // x is late
  ASSERT_GT(f->api->get_iterm_margin(data(t.d, 2), r.engine.m_wns_map), 200);
  const bool applied = c.kind == REWRITE_KIND::MOVE ? r.soln.move_late_arrival() : r.soln.swap_late_arrival();
  EXPECT_EQ(applied, c.applies);
  EXPECT_FALSE(f->api->has_vcm_pending_changes());
  if (!applied) {
    f->expect_state(before);
    return;
  }
  EXPECT_EQ(sink_function(t), function);
  // The late signal enters l directly; d's other loads see d unchanged.
  bool x_on_l = false;
  for (const CDB_ATOM_ITERM* iterm : t.l->iterms()) x_on_l = x_on_l || iterm->get_source() == out_of(t.x);
  EXPECT_TRUE(x_on_l);
  const bool copied = data(t.l, 1)->get_source() != out_of(t.d);
  EXPECT_EQ(copied, c.second_load);
  if (copied) {
    EXPECT_EQ(data(t.d, 2)->get_source(), out_of(t.x));
    EXPECT_EQ(data(t.l, 1)->get_source()->count_flatten_fanouts(), 1);
  }
  if (!equivalence_tools_on_path()) GTEST_SKIP() << "yosys or berkeley-abc is not installed; dumps not compared";
  vesk_dump_verification_verilog("revised.v");
  EXPECT_EQ(vesk_design_dumps_equivalent("golden.v", "revised.v"), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LateInputRewrite,
    ::testing::Values(
        // d on y, z, x (A, B, C); l on z, d, w.
        REWRITE_CASE{"Move: the late input ANDed with the rest", REWRITE_KIND::MOVE, "A&B&C", "B&!C|!B&C", false,
                     false, true},
        REWRITE_CASE{"Move: ORed, the other cofactor constant", REWRITE_KIND::MOVE, "C|A&B", "!B&C", false, false,
                     true},
        REWRITE_CASE{"Move refuses an XOR driver", REWRITE_KIND::MOVE, "A&!C|!A&C", "B&!C|!B&C", false, false, false},
        REWRITE_CASE{"Move with a second load copies into the free partner", REWRITE_KIND::MOVE, "A&B&C",
                     "B&!C|!B&C", true, false, true},
        REWRITE_CASE{"Move with a second load and a busy partner", REWRITE_KIND::MOVE, "A&B&C", "B&!C|!B&C", true,
                     true, false},
        REWRITE_CASE{"Swap on a symmetric composite", REWRITE_KIND::SWAP, "A&!C|!A&C", "B&!C|!B&C", false, false,
                     true},
        REWRITE_CASE{"Swap with both inputs inverted", REWRITE_KIND::SWAP, "B&C", "B&!C", false, false, true},
        REWRITE_CASE{"Swap refuses a constant composite", REWRITE_KIND::SWAP, "B&C", "B&!B", false, false, false},
        REWRITE_CASE{"Swap without a symmetric input", REWRITE_KIND::SWAP, "A&C", "B|!C", false, false, false},
        REWRITE_CASE{"Swap with a second load copies", REWRITE_KIND::SWAP, "A&!C|!A&C", "B&!C|!B&C", true, false,
                     true}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

}  // namespace

namespace {

TEST(LateInputRewrite, SwapTriesTheInputWithTheMostSlackFirstAndItsBudgetsFollowTheSignals) {
  LATE_INPUT t;
  t.driver_equation = "A&!C|!A&C";          // y ^ x
  t.sink_equation = "A&!B&!C|!A&B&!C|!A&!B&C|A&B&C";  // z ^ d ^ w
  t.second_load = true;
  auto f = t.make();
  REWRITE r(t);
  VESK_SWAP_PLAN plan;
  ASSERT_TRUE(r.soln.plan_swap(plan));
  ASSERT_EQ(plan.candidates.size(), 2u);  // z and w, both symmetric with x
  const VESK_SWAP_CANDIDATE& first = plan.candidates[0];
  const VESK_SWAP_CANDIDATE& second = plan.candidates[1];
  EXPECT_TRUE(first.margin > second.margin ||
              (first.margin == second.margin && first.iterm->get_port_type() > second.iterm->get_port_type()));
  ASSERT_NE(plan.partner, DEV_ILLEGAL_GLOBAL_ID);  // d has a second load: a copy feeds l
  VCM_IMPLEMENT_ARGS request;
  r.soln.queue_swap(plan, first, request);
  CDB_ATOM_NODE* copy = data(t.l, 1)->get_source()->get_my_node();
  ASSERT_NE(copy, t.d);
  // The copy's late terminal now carries s's signal: it has s's budget; d's
  // own late input is unchanged and has none; s carries the late signal.
  CDB_ATOM_ITERM* copy_late = copy->get_input_term_by_type(DB_DATAC);
  EXPECT_NE(request.budgets.find(copy_late), request.budgets.end());
  EXPECT_EQ(request.budgets.find(plan.late), request.budgets.end());
  ASSERT_NE(request.budgets.find(first.iterm), request.budgets.end());
  EXPECT_EQ(request.budgets.find(first.iterm)->second, plan.late_budgets.find(plan.late)->second);
  EXPECT_EQ(first.iterm->get_source(), out_of(t.x));
  f->amu->return_to_vcm_checkpoint(0);
}

TEST(LateInputRewrite, AFreePositionTakenByARedundantInputSaysSo) {
  LATE_INPUT t;
  t.sink_equation = "B&!C|!B&C";  // ignores z on port A
  auto f = t.make();
  cfg_set_value("msg_debug_level.VESK", "2");
  host_test::MESSAGE_CAPTURE capture;
  REWRITE r(t);
  EXPECT_TRUE(r.soln.move_late_arrival());
  EXPECT_TRUE(capture.contains("Move late arrival is fed by redundant input "));
}

TEST(LateInputRewrite, WithoutALateInputNothingIsTouched) {
  LATE_INPUT t;
  t.second_load = true;
  auto f = t.make();
  REWRITE r(t);
  // x taken off d (left pending): no sourced input of d has d's worst margin.
  f->amu->diconnect_iterm_vcm(data(t.d, 2));
  ASSERT_EQ(r.soln.get_late_iterm(t.d), nullptr);
  const size_t calls = f->amu->m_vcm->call_log().size();
  EXPECT_FALSE(r.soln.dup_late_arrival());
  EXPECT_FALSE(r.soln.move_late_arrival());
  EXPECT_FALSE(r.soln.swap_late_arrival());
  EXPECT_EQ(f->amu->m_vcm->call_log().size(), calls);
  EXPECT_EQ(r.soln.m_start_wns_cost, static_cast<int>(0x80000001));
  f->amu->return_to_vcm_checkpoint(0);
}

TEST(LateInputRewrite, DupCopiesTheDriverForTheSinkAndAFailureLeavesTheNextRewriteClean) {
  LATE_INPUT t;
  t.second_load = true;
  auto f = t.make();
  const std::vector<bool> function = sink_function(t);
  {
    REWRITE r(t);
    // A forced failure of Dup, then Move from the restored netlist.
    host_test::vcm_force_next_implement_status(VCM_STATUS_ALE_ILLEGAL);
    EXPECT_FALSE(r.soln.dup_late_arrival());
    EXPECT_FALSE(f->api->has_vcm_pending_changes());
    EXPECT_TRUE(r.soln.move_late_arrival());
  }
  EXPECT_EQ(sink_function(t), function);
  f->amu->return_to_vcm_checkpoint(0);
  REWRITE r(t);
  EXPECT_TRUE(r.soln.dup_late_arrival());
  EXPECT_NE(data(t.l, 1)->get_source(), out_of(t.d));
  EXPECT_EQ(sink_function(t), function);
}

TEST(LateInputRewrite, DupOnlyStopsAfterDupAndASingleLoadNeverDups) {
  LATE_INPUT t;
  auto f = t.make();
  const VESK_VCM_FIXTURE::STATE before = f->state();
  {
    REWRITE single(t);
    EXPECT_FALSE(single.soln.dup_late_arrival());  // d has one load
    f->expect_state(before);
    REWRITE only(t, true);
    EXPECT_FALSE(only.soln.implement());  // Move would apply; dup-only stops first
    f->expect_state(before);
  }
  // A driver that reads six inputs is never copied.
  for (int port = DB_DATAD; port <= DB_DATAF; ++port) {
    VCM_CONNECTION extra(out_of(t.w), nullptr);
    extra.set_dest(t.d, port, 0);
    f->amu->m_vcm->connect(extra);
  }
  f->amu->set_lutmask(t.d, LATE_INPUT::mask("A&B&C&D&E&F"));
  ASSERT_EQ(f->amu->implement_vcm_changes(nullptr).status, VCM_STATUS_SUCCESS);
  VCM_CONNECTION load(out_of(t.d), nullptr);
  load.set_dest(t.r, DB_ENA, 0);
  f->amu->m_vcm->connect(load);
  f->amu->open_pending_window();
  ASSERT_EQ(f->amu->implement_vcm_changes(nullptr).status, VCM_STATUS_SUCCESS);
  f->amu->clear_vcm_checkpoints();
  REWRITE six(t);
  const size_t calls = f->amu->m_vcm->call_log().size();
  EXPECT_FALSE(six.soln.dup_late_arrival());
  EXPECT_EQ(f->amu->m_vcm->call_log().size(), calls);
}

}  // namespace

namespace {

// The debug lines of Move's tries.
std::vector<std::string> move_tries(const host_test::MESSAGE_CAPTURE& capture) {
  std::vector<std::string> tries;
  for (const std::string& text : capture.texts())
    if (text.rfind("Move late arrival fn(", 0) == 0) tries.push_back(text);
  return tries;
}

// x reaches d inverted, d's mask complemented on that input: d computes what
// it did (queued, not implemented).
void invert_late_input(const LATE_INPUT& t, VESK_VCM_FIXTURE& f) {
  VCM_CONNECTION late = f.amu->diconnect_iterm_vcm(data(t.d, 2));
  late.set_inverted(true);
  f.amu->connect_iterm_vcm(late);
  f.amu->set_lutmask(t.d, CDB_LUTMASK(6, vesk_get_lutmask(t.d)).invert_input(2).get_value());
}

TEST(LateInputRewrite, AnInvertedLateConnectionGoesOnlyWhereATerminalExists) {
  LATE_INPUT t;
  auto f = t.make();
  invert_late_input(t, *f);
  ASSERT_EQ(f->amu->implement_vcm_changes(nullptr).status, VCM_STATUS_SUCCESS);
  f->amu->clear_vcm_checkpoints();
  cfg_set_value("msg_debug_level.VESK", "2");
  host_test::MESSAGE_CAPTURE capture;
  host_test::THROWING_INTERNAL_ERRORS throwing;
  REWRITE r(t);
  r.soln.move_late_arrival();
  // Ports D to F of l have no terminal: only port A (z, unused) is tried.
  const std::vector<std::string> tries = move_tries(capture);
  for (const std::string& text : tries) EXPECT_TRUE(has(text, "move_index = 0")) << text;
  EXPECT_EQ(tries.size(), 1u);
}

// x reaches d inverted and l has an unconnected port D: Move takes x there
// with its flag, and d's port C is left without one.
TEST(LateInputRewrite, AnInvertedLateInputTakesItsFlagAlong) {
  LATE_INPUT t;
  auto f = t.make();
  invert_late_input(t, *f);
  VCM_CONNECTION spare(nullptr, nullptr);
  spare.set_dest(t.l, DB_DATAD, 0);
  f->amu->connect_iterm_vcm(spare);
  ASSERT_EQ(f->amu->implement_vcm_changes(nullptr).status, VCM_STATUS_SUCCESS);
  f->amu->clear_vcm_checkpoints();
  const std::vector<bool> function = sink_function(t);
  REWRITE r(t);
  ASSERT_TRUE(r.soln.move_late_arrival());
  EXPECT_EQ(data(t.l, 3)->get_source(), out_of(t.x));
  EXPECT_TRUE(data(t.l, 3)->is_inverted());
  EXPECT_FALSE(data(t.d, 2)->is_connected());
  EXPECT_FALSE(data(t.d, 2)->is_inverted());
  EXPECT_EQ(sink_function(t), function);
}

// d's output arrives at l's port B on pin D through a saved rotation: port D
// is free but its pin is not, so Move leaves it out.
TEST(LateInputRewrite, AFreePositionWhosePinCarriesARotatedInputIsLeftOut) {
  LATE_INPUT t;
  auto f = t.make();
  PTI_DEM_MISC::save_pin_rotation(data(t.l, 1), DB_DATAD);
  cfg_set_value("msg_debug_level.VESK", "2");
  host_test::MESSAGE_CAPTURE capture;
  REWRITE r(t);
  r.soln.move_late_arrival();
  const std::vector<std::string> tries = move_tries(capture);
  for (const std::string& text : tries) EXPECT_FALSE(has(text, "move_index = 3")) << text;
  EXPECT_FALSE(tries.empty());
}

// The rewrites' budget rules, on r's data input (an atom neither d nor l):
// the margin is set through the map, the hold slack through r's clock.
struct BUDGET_CASE {
  const char* what;
  bool dup;          // the Dup rule, else Move/Swap
  int margin;
  int hold;          // r's hold slack to set; 0 keeps it
  ORVIK::DELAY_BUDGET start, expected;
};

void PrintTo(const BUDGET_CASE& c, std::ostream* out) { *out << c.what; }

class RewriteBudget : public ::testing::TestWithParam<BUDGET_CASE> {};

TEST_P(RewriteBudget, Table) {
  const BUDGET_CASE& c = GetParam();
  LATE_INPUT t;
  auto f = t.make();
  CDB_ATOM_ITERM* sink = t.r->get_input_term_by_type(DB_DATA_IN);
  TDB_NODE* node = f->api->get_iterm_node(sink);
  if (c.hold) {
    f->api->set_clock_edge_delay(t.r, f->api->get_clock_edge_delay(t.r) + sta_get_node_worst_hold_slack(node, false) - c.hold,
                                 false);
    sta_full_update_timing(true);
  }
  ASSERT_EQ(sta_get_node_worst_hold_slack(node, false), c.hold ? c.hold : sta_get_node_worst_hold_slack(node, false));
  VESK_WNS_MAP map = sta_get_wns_map();
  for (auto& [domain, values] : map) values.m_words[1] = f->api->get_iterm_worst_slack(sink) - c.margin;
  ORVIK::DELAY_BUDGET budget = c.start;
  EXPECT_TRUE(c.dup ? vesk_dup_budget_rule(sink, budget, map)
                    : vesk_move_swap_budget_rule(sink, budget, map, t.d, t.l));
  EXPECT_EQ(budget, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RewriteBudget,
    ::testing::Values(
        BUDGET_CASE{"Dup: margin 300, hold 40 stops after the maximum", true, 300, 40, {100, 200}, {100, 250}},
        BUDGET_CASE{"Dup: margin 300, hold 60 loosens the minimum", true, 300, 60, {100, 200}, {50, 250}},
        BUDGET_CASE{"Dup: margin 300, a minimum of 50 stays", true, 300, 60, {50, 200}, {50, 250}},
        BUDGET_CASE{"Dup: margin 0 takes both down by 50", true, 0, 0, {100, 200}, {50, 150}},
        BUDGET_CASE{"Dup: margin 0 takes both down by a small minimum", true, 0, 0, {30, 200}, {0, 170}},
        BUDGET_CASE{"Dup: margin 150 changes nothing", true, 150, 0, {100, 200}, {100, 200}},
        BUDGET_CASE{"Move/Swap: margin 200 changes nothing", false, 200, 0, {100, 200}, {100, 200}},
        BUDGET_CASE{"Move/Swap: margin 301, hold 40", false, 301, 40, {100, 200}, {100, 250}},
        BUDGET_CASE{"Move/Swap: margin 400, hold 150", false, 400, 150, {100, 200}, {50, 300}},
        BUDGET_CASE{"Move/Swap: margin 400, hold 350 clamps at 0", false, 400, 350, {100, 200}, {0, 300}}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST(RewriteBudget, WithoutANodeTheWindowIsUnboundedAndTheEndsOfThePairStay) {
  LATE_INPUT t;
  auto f = t.make();
  const VESK_WNS_MAP map = sta_get_wns_map();
  // No node measures the "nothing" margin: the maximum grows by half of it.
  CDB_ATOM_ITERM loose(DB_DATAA);
  const int unbounded = 200 + (INT_MAX - 200) / 2;
  ORVIK::DELAY_BUDGET budget{100, 200};
  EXPECT_TRUE(vesk_move_swap_budget_rule(&loose, budget, map, t.d, t.l));
  EXPECT_EQ(budget, (ORVIK::DELAY_BUDGET{0, unbounded}));
  budget = {100, 200};
  EXPECT_TRUE(vesk_dup_budget_rule(&loose, budget, map));
  EXPECT_EQ(budget, (ORVIK::DELAY_BUDGET{50, unbounded}));
  budget = {100, 200};
  EXPECT_TRUE(vesk_move_swap_budget_rule(data(t.l, 0), budget, map, t.d, t.l));
  EXPECT_EQ(budget, (ORVIK::DELAY_BUDGET{100, 200}));
}

}  // namespace
