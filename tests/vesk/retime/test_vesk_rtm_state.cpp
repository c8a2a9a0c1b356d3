// The move transaction, with moves that make real edits through the
// modification context: which snapshots are kept, where the netlist ends,
// the owner's counters and hooks, power-up flags and verification hints.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cga/cga.h"
#include "ffv/ffv.h"
#include "host_test/ffv_log.h"
#include "modify/vesk_ctree.h"
#include "retime/vesk_rtm_state.h"
#include "tdb/tdb_edge.h"
#include "tdb/tdb_node.h"
#include "vesk_retime_fixture.h"

namespace {

// An owner that logs its hooks.
struct TEST_OWNER : VESK_RETIME_BASE<CDB_ATOM_NODE*> {
  // Each hook logs the atom name and direction, so a test can compare the exact sequence of hook
  // calls.
  void record_retimed_lut(CDB_ATOM_NODE* lut, bool forward) override {
    calls.push_back("record " + lut->get_name() + (forward ? " fwd" : " bwd"));
  }
  void mark_failed_move(CDB_ATOM_NODE* lut, bool forward) override {
    calls.push_back("failed " + lut->get_name() + (forward ? " fwd" : " bwd"));
  }
  std::vector<std::string> calls;
};

using STATE = VESK_RTM_STATE<CDB_ATOM_NODE*>;

//   s -> l1 -> l2 -> l3 -> d      (critical, 1000 ps clock)
//   s -> l4 -> e, e2              (short; e2 is l4's last load, so an undone
//                                  rewire of it restores the load order too)
//   l3 also feeds the pad o3, so a rewire never leaves it without a load.
//   l3 -> l5 -> o5                (one LUT longer than the critical path)
struct STATE_TEST : ::testing::Test {
  // The diagram's critical path (s, l1, l2, l3, d) has to fit this 1000 ps clock period.
  RETIME_FIXTURE f{DEV_FAMILY_MORROWDALE, 1000};
  CDB_ATOM_NODE* s = f.b.reg("s", f.b.input("a"), f.clk);
  CDB_ATOM_NODE* l1 = f.b.lut("l1", {s}, 0x1);
  CDB_ATOM_NODE* l2 = f.b.lut("l2", {l1}, 0x1);
  CDB_ATOM_NODE* l3 = f.b.lut("l3", {l2}, 0x1);
  CDB_ATOM_NODE* l4 = f.b.lut("l4", {s}, 0x1);
  CDB_ATOM_NODE* d = f.b.reg("d", l3, f.clk);
  CDB_ATOM_NODE* e = f.b.reg("e", l4, f.clk);
  CDB_ATOM_NODE* e2 = f.b.reg("e2", l4, f.clk);
  CDB_ATOM_NODE* l5 = f.b.lut("l5", {l3}, 0x1);
  TEST_OWNER owner;
  VESK_RTM_FLOP d_flop{d, false};
  VESK_RTM_FLOP e_flop{e, false};

  // Every register also drives a pad so that it has a load. The owner gets the starting WNS map,
  // and both records are initialised and costed against it, which gives each move a baseline from
  // the records.
  STATE_TEST() {
    for (CDB_ATOM_NODE* r : {d, e, e2}) f.b.output("o_" + r->get_name(), r);
    f.b.output("o3", l3);
    f.b.output("o5", l5);
    f.start();
    owner.m_wns_map = f.wns();
    for (VESK_RTM_FLOP* flop : {&d_flop, &e_flop}) {
      flop->init();
      flop->refresh_cost(owner.m_wns_map, true);
    }
  }
  // Every test has to end each transaction, by finalising it or by letting it roll back, so that
  // nothing is left in the modification tree.
  ~STATE_TEST() override { EXPECT_TRUE(VESK_AMU::Get()->ctree()->is_empty()); }

  static CDB_ATOM_OTERM* out(CDB_ATOM_NODE* atom) { return atom->get_single_oterm(); }
  // The rewire goes through the modification layer, so it is recorded and a rollback can undo it.
  static void rewire(CDB_ATOM_NODE* reg, CDB_ATOM_NODE* from) {
    VESK_AMU::Get()->change_iterms_source({reg->get_input_term_by_type(DB_DATA_IN)}, out(from));
  }
  // A move across l3 that carries d.
  std::unique_ptr<STATE> move(CDB_ATOM_NODE* key = nullptr, VESK_RTM_FLOP* flop = nullptr) {
    key = key ? key : l3;
    auto state = std::make_unique<STATE>(&owner, true, key, static_cast<int>(key->get_id()));
    state->add_flop(out(key), flop ? flop : &d_flop);
    return state;
  }
  // Recomputes timing each time, so it reflects every edit made so far.
  int cost() const { return vesk_get_wns_cost(f.wns()); }
};

TEST_F(STATE_TEST, AcceptRule) {
  // Each case builds a new snapshot, offset from the last saved one, and asks whether it would be
  // accepted. A higher cost always wins and a lower one always loses. At equal cost, neither
  // margin may get worse.
  auto state = move();
  state->begin(false, nullptr);
  const VESK_RTM_STATE_COST& last = *state->m_saved_costs.back();
  struct CASE {
    const char* name;
    int cost_delta, atom_delta, node_delta;
    bool accepted;
  } cases[] = {
      {"cost up", 10, -50, -50, true},
      {"cost down", -10, 50, 50, false},
      {"equal cost, margins equal", 0, 0, 0, true},
      {"equal cost, both margins better", 0, 5, 5, true},
      {"equal cost, atom margin worse", 0, -1, 5, false},
      {"equal cost, node margin worse", 0, 5, -1, false},
  };
  for (const CASE& c : cases) {
    auto next = vesk_make_rtm_state_cost(*state, false);
    next->m_wns_cost = last.m_wns_cost + c.cost_delta;
    next->m_atom_margin = last.m_atom_margin + c.atom_delta;
    next->m_node_margin = last.m_node_margin + c.node_delta;
    EXPECT_EQ(next->improves_on(last), c.accepted) << c.name;
  }
  // Finalising ends the transaction, so the fixture's empty-tree check holds.
  state->finalize(nullptr);
}

// The first snapshot takes its atom margin from the record and its node margin from the key's
// output in the owner's starting map. Only later snapshots come from fresh timing.
TEST_F(STATE_TEST, BaselineFromTheRecordsLaterSnapshotsFromTheTiming) {
  auto state = move();
  state->begin(false, nullptr);
  const VESK_RTM_STATE_COST& baseline = *state->m_saved_costs.front();
  EXPECT_EQ(baseline.m_atom_margin, d_flop.min_margin());
  EXPECT_EQ(baseline.m_node_margin, f.api->get_oterm_margin(out(l3), owner.m_wns_map));
  EXPECT_EQ(baseline.m_node_margin, 0);  // l3 is on the critical path
  EXPECT_EQ(baseline.m_wns_cost, cost());
  EXPECT_EQ(state->first_flop_margin(), baseline.m_atom_margin);
  state->finalize(nullptr);
}

// The first rewire raises the cost and is saved. The second lowers it and is refused. Finalising
// keeps the netlist at the accepted snapshot, not at its last state. Because the cost rose, the
// move counts as an fmax move and not as a non-critical accept.
TEST_F(STATE_TEST, AnAcceptedSnapshotSurvivesALaterRejectedOne) {
  const std::string before = f.digest();
  const int cost_before = cost();
  ASSERT_LT(cost_before, 0);
  std::string accepted;
  {
    auto state = move();
    state->begin(false, nullptr);
    rewire(d, l1);  // two LUTs shorter
    bool changed = false;
    EXPECT_TRUE(state->save_cost(&changed));
    EXPECT_TRUE(changed);
    accepted = f.digest();
    rewire(e2, l3);  // the short path made long
    EXPECT_FALSE(state->would_improve());
    EXPECT_FALSE(state->save_cost(&changed));
    state->finalize(nullptr);
    EXPECT_TRUE(state->succeeded());
  }
  EXPECT_NE(accepted, before);
  EXPECT_EQ(f.digest(), accepted);
  EXPECT_GT(cost(), cost_before);
  EXPECT_EQ(owner.calls, std::vector<std::string>{"record l3 fwd"});
  EXPECT_EQ(owner.m_num_tried, 1u);
  EXPECT_EQ(owner.m_num_succeeded, 1u);
  EXPECT_EQ(owner.m_num_fmax_moves, 1u);
  EXPECT_EQ(owner.m_num_non_crit_accepts, 0u);
}

// There are three ways to fail. In every one the netlist and timing return to where they were, and
// the record's modified flag is cleared. The failed-move hook fires when the state is dropped
// without finalising; a rejection that is finalised fires no hook.
TEST_F(STATE_TEST, RejectedMovesLeaveNetlistAndTimingAsTheyWere) {
  const std::string before = f.digest();
  const VESK_WNS_MAP map_before = f.wns();
  struct CASE {
    const char* name;
    bool begin, edit, finalize;
    const char* hook;
  } cases[] = {
      {"refused before it began", false, false, false, "failed l3 fwd"},
      {"rejected edit, finalised", true, true, true, nullptr},
      {"edit, not finalised", true, true, false, "failed l3 fwd"},
  };
  for (const CASE& c : cases) {
    owner.calls.clear();
    // Counters are reset so each case is counted on its own: one try, no success.
    owner.reset_counters();
    d_flop.m_is_modified = 1;
    {
      auto state = move();
      if (c.begin) state->begin(false, nullptr);
      if (c.edit) rewire(e2, l5);  // longer than the critical path
      if (c.begin && c.finalize) {
        EXPECT_FALSE(state->save_cost(nullptr));
      }
      if (c.finalize) state->finalize(nullptr);
      EXPECT_FALSE(state->succeeded()) << c.name;
    }
    EXPECT_EQ(f.digest(), before) << c.name;
    EXPECT_EQ(f.wns(), map_before) << c.name;
    EXPECT_EQ(owner.calls, c.hook ? std::vector<std::string>{c.hook} : std::vector<std::string>{}) << c.name;
    EXPECT_EQ(owner.m_num_tried, 1u) << c.name;
    EXPECT_EQ(owner.m_num_succeeded, 0u) << c.name;
    EXPECT_FALSE(d_flop.m_is_modified) << c.name;
  }
}

TEST_F(STATE_TEST, MovesThatLeaveTheCostCountAsNonCritical) {
  // An accepted move that changes no cost: the counter rises unless the
  // key's output was critical at the start.
  const struct {
    CDB_ATOM_NODE* key;
    VESK_RTM_FLOP* flop;
    uint32_t expected;
  } cases[] = {{l4, &e_flop, 6}, {l4, &e_flop, 7}, {l3, &d_flop, 0}};
  owner.m_num_non_crit_accepts = 5;
  for (const auto& c : cases) {
    auto state = move(c.key, c.flop);
    state->begin(false, nullptr);
    // A new mask on the same LUT leaves the timing, and so the cost, unchanged, yet the save is
    // still accepted.
    VESK_AMU::Get()->set_lutmask(c.key, 0x2);  // no timing change
    EXPECT_TRUE(state->save_cost(nullptr));
    state->finalize(nullptr);
    // The state is destroyed before the counter is read.
    state.reset();
    EXPECT_EQ(owner.m_num_non_crit_accepts, c.expected);
  }
  EXPECT_EQ(owner.m_num_fmax_moves, 0u);
  EXPECT_EQ(owner.m_num_succeeded, 3u);
}

// d and e2 always start with the flag set, and e has it only in the `all` round. The copy and e2
// end up with it only when both moved registers, d and e, had it. Each round uses its own copy
// name and puts d's source back at the end.
TEST_F(STATE_TEST, CreatedRegistersTakeThePowerUpFlagOfTheMovedOnes) {
  CGA_INTERFACE* cga = cga_current_interface();
  auto dont_care = [&](CDB_ATOM_NODE* atom) { return cut_cga_get_bool_data(atom, CGA_BOOL_DATA_POWER_UP_DONT_CARE, false); };
  for (bool all : {true, false}) {
    cga->set_bool_data(d, CGA_BOOL_DATA_POWER_UP_DONT_CARE, true);
    cga->set_bool_data(e, CGA_BOOL_DATA_POWER_UP_DONT_CARE, all);
    cga->set_bool_data(e2, CGA_BOOL_DATA_POWER_UP_DONT_CARE, true);
    CDB_ATOM_NODE* copy = nullptr;
    {
      auto state = move();
      state->add_flop(out(l3), &e_flop);
      state->begin(false, nullptr);
      copy = VESK_AMU::Get()->duplicate_register(d, all ? "~RTM" : "~RTM2", false);
      state->add_created_atom(copy);
      state->add_clear_dont_care(e2);
      rewire(d, l1);
      EXPECT_TRUE(state->save_cost(nullptr));
      state->finalize(nullptr);
    }
    EXPECT_EQ(dont_care(copy), all);
    EXPECT_EQ(dont_care(e2), all);  // cleared when not every moved register had it
    rewire(d, l3);
  }
}

// With hints on, the whole transaction makes exactly this sequence of verification calls, with one
// key validation for each output that has flops: l3's, then l4's.
TEST_F(STATE_TEST, HintsFollowTheMove) {
  host_test::set_ffv_hints_on(true);
  host_test::clear_ffv_calls();
  {
    auto state = move();
    state->add_flop(out(l4), &e_flop);
    const VESK_RTM_HINTS hints = FITTER::FFV::RTM_FV_HINT_MANAGER::get_instance();
    state->begin(false, hints);
    rewire(d, l1);
    EXPECT_TRUE(state->save_cost(nullptr));
    state->finalize(hints);
  }
  std::vector<std::string> calls;
  std::vector<const void*> keys;
  for (const host_test::FFV_CALL& call : host_test::ffv_calls()) {
    calls.push_back(call.call);
    if (call.call == "validate_hint_with_key") keys.push_back(call.objects.at(0));
  }
  EXPECT_EQ(calls, (std::vector<std::string>{"clear_pending_info", "validate_pending_rtm_luts", "validate_hint_with_key",
                                             "validate_hint_with_key", "validate_pending_hint_inversions",
                                             "commit_demux_ffs"}));
  EXPECT_EQ(keys, (std::vector<const void*>{out(l3), out(l4)}));  // by the keys' atom ids
}

// Each call must raise an internal error carrying the given assertion text. The steps move the
// state from new, to uniquified, to begun, to finalised, so each check meets the state it guards
// against.
TEST_F(STATE_TEST, ProtocolErrors) {
  host_test::THROWING_INTERNAL_ERRORS throwing;
  auto expect_error = [](const std::function<void()>& call, const char* expression) {
    try {
      call();
      ADD_FAILURE() << expression;
    } catch (const host_test::INTERNAL_ERROR& error) {
      EXPECT_EQ(error.expression, expression);
    }
  };
  auto state = move();
  // A null flop is accepted only for an output not yet listed, as for l4 in the next test. l3
  // already holds d, so this call fails.
  expect_error([&] { state->add_flop(out(l3), nullptr); }, "iter.second");
  expect_error([&] { state->get_flops(out(l4)); }, "iter != m_rtm_flops.end()");
  expect_error([&] { state->add_created_atom(d); }, "!m_finalized && !m_saved_costs.empty()");
  expect_error([&] { state->first_flop_margin(); }, "!m_saved_costs.empty()");
  state->uniquify();
  expect_error([&] { state->uniquify(); }, "!m_uniquified");
  state->begin(false, nullptr);
  expect_error([&] { state->add_flop(out(l4), &e_flop); }, "!m_finalized && !m_uniquified && !m_unique_flops_built");
  expect_error([&] { state->begin(false, nullptr); }, "!m_finalized && m_saved_costs.empty()");
  state->finalize(nullptr);
  expect_error([&] { state->finalize(nullptr); }, "!m_finalized");
  expect_error([&] { state->save_cost(nullptr); }, "!m_finalized");
}

// l3 ends with d, then e: repeats are dropped, and each register keeps its first place. Building
// the unique set over both outputs yields two records, because l4 lists none.
TEST_F(STATE_TEST, UniquifyKeepsTheFirstOfEachRegister) {
  auto state = move();
  state->add_flop(out(l3), &e_flop);
  state->add_flop(out(l3), &d_flop);
  state->add_flop(out(l4), nullptr);  // an empty list for an arithmetic output
  state->uniquify();
  EXPECT_EQ(state->get_flops(out(l3)), (std::vector<VESK_RTM_FLOP*>{&d_flop, &e_flop}));
  EXPECT_TRUE(state->get_flops(out(l4)).empty());
  state->build_unique_flops();
  EXPECT_EQ(state->m_unique_flops.size(), 2u);
}

// The first move's edit is recorded, so the rollback restores the cost and the check passes. The
// second sets edge delays directly, in both corners, so the rollback leaves the cost changed and
// the check ends the process with code 3.
TEST_F(STATE_TEST, CostCheckCatchesAnEditTheRollbackCannotUndo) {
  owner.m_cost_check = true;
  {
    auto state = move();
    state->begin(false, nullptr);
    rewire(e2, l3);  // recorded: undone by the rollback
  }
  EXPECT_EQ(owner.m_num_tried, 1u);
  EXPECT_EXIT(
      {
        auto state = move();
        state->begin(false, nullptr);
        // Made behind the modification context's back: nothing records it.
        TDB_NODE* data = f.api->get_iterm_node(d->get_input_term_by_type(DB_DATA_IN));
        for (int corner = 0; corner < 2; ++corner) (*data->fanin_edges().begin())->set_4_delays({900, 900, 900, 900}, corner);
        state.reset();
      },
      ::testing::ExitedWithCode(3), "Internal Error: WNS Cost Mismatch");
}

TEST(CompareWnsMaps, CostValuesOnly) {
  const TDC_INCR_WNS_DOMAIN a{0, 0, 0, 0}, b{1, 1, 1, 1}, c{2, 2, 2, 2};
  // Each value's first element is the cost and is the only one compared; the other two may differ,
  // as the second case shows.
  const VESK_WNS_MAP map{{a, {-100, -100, -300}}, {b, {0, 20, 0}}};
  struct CASE {
    const char* name;
    VESK_WNS_MAP other;
    bool equal;
    int diff;
  } cases[] = {
      {"same", map, true, 0},
      {"other WNS and TNS, same costs", {{a, {-100, -90, -1}}, {b, {0, 500, 0}}}, true, 0},
      {"one cost differs", {{a, {-130, -130, 0}}, {b, {0, 20, 0}}}, false, 30},
      {"a domain missing, another there", {{c, {-5, -5, 0}}, {b, {0, 20, 0}}}, false, -100},
  };
  for (const CASE& x : cases) {
    EXPECT_EQ(vesk_compare_wns_maps(map, x.other, nullptr), x.equal) << x.name;
    int diff = 0;
    EXPECT_EQ(vesk_compare_wns_maps(map, x.other, &diff), x.equal) << x.name;
    EXPECT_EQ(diff, x.diff) << x.name;
  }
  int diff = 7;
  // The maps differ in size, so the result is false and `diff` keeps its 7.
  EXPECT_FALSE(vesk_compare_wns_maps(map, {{a, {-100, -100, 0}}}, &diff));
  EXPECT_EQ(diff, 7);  // maps of other sizes are not walked
}

}  // namespace
