// Transactions of the in-routing retimer on a routed design: a kept and an
// undone move against the change manager's checkpoint, every implement
// status, the tried masks an undo leaves, the stop rules and the statistics.
#include "cut/cut_atom_util.h"
#include "host_test/vcm_hooks.h"
#include "core/vesk_flow.h"
#include "irtm/vesk_irtm.h"
#include "irtm/vesk_irtm_log.h"
#include "modify/vesk_vcm_status.h"
#include "vesk_irtm_fixture.h"

namespace {

// r_src (1,1) drives r_dst (6,5) across the device; r_dst feeds r_out in its
// own LAB. The path between them is the worst; r_dst's data side ends it, so
// a backward move puts r_dst into the slot of its LAB line.
struct MOVE_DESIGN : IRTM_FIXTURE {
  explicit MOVE_DESIGN(DEV_FAMILY_ENUM family = DEV_FAMILY_VARNEL) : IRTM_FIXTURE(family, 400) {
    a = input("a");
    r_in = reg("r_in", a, 1, 1, 1);
    r_src = reg("r_src", r_in, 1, 1, 2);
    r_dst = reg("r_dst", r_src, 6, 5, 1);
    r_out = reg("r_out", r_dst, 6, 5, 7);
    output("o", r_out);
  }
  // r_dst as a pass would take it off the queue: the domain's critical object.
  IRTM_OBJ* worst() {
    build_queue();
    IRTM_FF* obj = ff(r_dst);
    obj->update_slacks(true);
    engine().domain().start_pass(&domain, 0, util()->wns_cost(), obj->worst_slack());
    return obj;
  }
  CDB_ATOM_NODE *a, *r_in, *r_src, *r_dst, *r_out;
};

// The vimo registers of the netlist.
int slot_registers(const CDB_ATOM_NETLIST& netlist) {
  int count = 0;
  for (const CDB_ATOM_NODE* atom : netlist.nodes(CDB_TRAVERSE::FLATTEN))
    count += atom->is_ff() && util()->is_vimo(atom);
  return count;
}

TEST(IrtmTransaction, AKeptMoveStaysAndTheTimingIsTheAnalysersOwn) {
  MOVE_DESIGN f;
  f.start();
  f.build_queue();
  IRTM_OBJ* worst = f.worst();
  EXPECT_EQ(worst->worse_side(), IRTM_BACKWARD);
  const int before = util()->wns_cost();
  std::vector<IRTM_OBJ*> list{worst};
  ASSERT_TRUE(f.engine().try_critical_ff(list));
  // The slot ends the same route: the cost is kept, no slack got worse.
  EXPECT_GE(util()->wns_cost(), before);
  EXPECT_EQ(slot_registers(*f.netlist), 1);
  EXPECT_TRUE(CUT_VIMO_UTIL::is_ff_bypassed(f.r_dst));
  EXPECT_EQ(f.engine().domain().m_accepted_count, 1);
  EXPECT_TRUE(f.engine().move_stack().empty());
  EXPECT_EQ(f.amu->get_vcm_checkpoint(), 0u);
  EXPECT_TRUE(sta_incr_check_slack());
  std::string why;
  EXPECT_TRUE(f.netlist->verify(&why)) << why;
}

// Each forced implement status prints its text and the move goes back to the
// checkpoint: netlist, routing and timing as before.
TEST(IrtmTransaction, EveryImplementFailureIsUndoneToTheCheckpoint) {
  MOVE_DESIGN f;
  f.start();
  cfg_set_value("msg_debug_level.VESK", "2");
  for (int status = 0; status <= 11; ++status) {
    SCOPED_TRACE(status);
    IRTM_OBJ* worst = f.worst();
    const MOVE_DESIGN::STATE start = f.state();
    std::vector<IRTM_OBJ*> list{worst};
    host_test::MESSAGE_CAPTURE messages;
    host_test::vcm_force_next_implement_status(status);
    EXPECT_FALSE(f.engine().try_critical_ff(list));
    EXPECT_TRUE(messages.contains(std::string("VCM implement result: ") + vesk_vcm_status_text(status)));
    f.expect_state(start);
    EXPECT_TRUE(f.engine().move_stack().empty());
    // The undone kind is remembered on the register.
    EXPECT_TRUE(worst->was_tried(IRTM_BACKWARD));
    worst->m_tried_mask = 0;
  }
}

// A move that deletes an in-routing register revives its object on undo,
// with the undone kind marked as tried.
TEST(IrtmTransaction, AnUndoRevivesADeletedSlotRegisterWithItsTriedMask) {
  MOVE_DESIGN f;
  f.start();
  std::vector<IRTM_OBJ*> first{f.worst()};
  ASSERT_TRUE(f.engine().try_critical_ff(first));
  CDB_ATOM_NODE* slot_reg = nullptr;
  for (CDB_ATOM_NODE* atom : f.netlist->nodes(CDB_TRAVERSE::FLATTEN))
    if (atom->is_ff() && util()->is_vimo(atom)) slot_reg = atom;
  ASSERT_NE(slot_reg, nullptr);
  // Its data side is now the worse: a backward move takes it out of its
  // slot into one above, deleting it; an undo brings it back.
  IRTM_FF* obj = f.ff(slot_reg);
  obj->update_slacks(true);
  ASSERT_EQ(obj->worse_side(), IRTM_BACKWARD);
  const MOVE_DESIGN::STATE start = f.state();
  f.engine().domain().m_critical = false;
  std::vector<IRTM_OBJ*> second{obj};
  host_test::vcm_force_next_implement_status(4);
  EXPECT_FALSE(f.engine().try_critical_ff(second));
  f.expect_state(start);
  IRTM_FF* revived = f.engine().find_ff(slot_reg);
  ASSERT_NE(revived, nullptr);
  EXPECT_EQ(revived, obj);
  EXPECT_FALSE(revived->is_deleted());
  EXPECT_TRUE(revived->was_tried(IRTM_BACKWARD));
}

// The pass stops after `vesk_vimo_crit_iterations` critical objects, and
// with the defaults after the first non-critical object 1 ps above the start.
TEST(IrtmTransaction, StopRulesEndThePass) {
  struct CASE {
    const char* key;
    const char* value;
    int critical, non_critical;
  };
  for (const CASE& c : {CASE{"vesk_vimo_crit_iterations", "1", 1, 0}, CASE{"vesk_vimo_max_non_crit_iterations", "1", -1, 1}}) {
    SCOPED_TRACE(c.key);
    MOVE_DESIGN f;
    cfg_set_value(c.key, c.value);
    f.start();
    f.engine().retime_domain(&f.domain, 0);
    if (c.critical >= 0) {
      EXPECT_EQ(f.engine().domain().m_critical_count, c.critical);
    }
    EXPECT_LE(f.engine().domain().m_non_critical_count, c.non_critical);
  }
}

TEST(IrtmTransaction, StatisticsPercentagesAreTruncated) {
  MOVE_DESIGN f;
  f.start();
  cfg_set_value("msg_debug_level.VESK", "2");
  struct CASE {
    int critical, non_critical, accepted;
    const char* line;
  };
  for (const CASE& c : {CASE{3, 1, 2, "Accepted Moves      : 2 (50%)"}, CASE{1, 2, 1, "Accepted Moves      : 1 (33%)"}}) {
    IRTM_DOMAIN& d = f.engine().domain();
    d.start_pass(&f.domain, 0, 0, -10);
    d.m_critical_count = c.critical;
    d.m_non_critical_count = c.non_critical;
    d.m_accepted_count = c.accepted;
    host_test::MESSAGE_CAPTURE messages;
    f.engine().report_domain_stats(false);
    bool found = false;
    for (const std::string& text : messages.texts()) found |= text.find(c.line) != std::string::npos;
    EXPECT_TRUE(found) << c.line;
  }
}

}  // namespace

namespace {

// The flow of the post-route stage builds the step on a family with slots;
// off, its run does nothing and prints nothing.
TEST(IrtmStep, TheFlowBuildsItAndOffItRunsNothing) {
  MOVE_DESIGN f;
  f.start(false);
  cfg_set_value("msg_debug_level.VESK", "2");
  VESK_FLOW flow(VESK_POST_ROUTE);
  const VESK_ALGORITHM_BASE* step = nullptr;
  for (int i = 0; i < flow.size(); ++i)
    if (flow.kind_at(i) == VESK_ALGORITHM_KIND::IRTM) step = &flow.algorithm(i);
  ASSERT_NE(step, nullptr);
  EXPECT_STREQ(step->name(), "vesk_irtm");

  cfg_set_value("vesk_irtm", "off");
  VESK_IRTM off(nullptr, TDC_INCR_WNS_DOMAIN{});
  host_test::MESSAGE_CAPTURE messages;
  const MOVE_DESIGN::STATE start = f.state();
  EXPECT_TRUE(off.run());
  EXPECT_TRUE(messages.texts().empty());
  f.expect_state(start);
  EXPECT_FALSE(s_skew_flop_mode);

  cfg_set_value("vesk_irtm", "on");
  VESK_IRTM on(nullptr, TDC_INCR_WNS_DOMAIN{});
  EXPECT_TRUE(on.run());
  EXPECT_TRUE(messages.contains("Rtm Number of DOMAINS: 1"));
  EXPECT_FALSE(s_skew_flop_mode);  // set for the run only
}

}  // namespace
