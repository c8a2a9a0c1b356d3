// Rescheduling registers along routed nets after routing: the hop tree of a
// net, which registers may move, the forward and backward moves with their
// undo, the solutions' protocol, and the outside check of a kept move.
#include <algorithm>
#include <fstream>
#include <regex>
#include <set>
#include <tuple>

#include "apply/vesk_apply.h"
#include "cga/cga.h"
#include "cut/cut_atom_util.h"
#include "host_test/vcm_hooks.h"
#include "irtm/vesk_re_tree.h"
#include "irtm/vesk_reschedulable.h"
#include "irtm/vesk_reschedule_soln.h"
#include "modify/vesk_vcm_status.h"
#include "tdb/tdb_netlist.h"
#include "vesk_irtm_fixture.h"
#include "vesk_run_program.h"
#include "vesk_seq_check.h"
#include "vesk_test_support.h"
#include "vlgo/vlgo_netlist_writer.h"

namespace {

const TDB_RE_HOP_MANAGER* hop_manager() { return &VESK_DESIGN::Get()->m_tdb_api->m_tdb_netlist->get_re_hop_manager(); }

bool bypassed(const CDB_ATOM_NODE* reg) { return CUT_VIMO_UTIL::is_ff_bypassed(reg); }

void set_dont_care(CDB_ATOM_NODE* reg) {
  cga_current_interface()->set_bool_data(reg, CGA_BOOL_DATA_POWER_UP_DONT_CARE, true);
}

// r (1,1) drives s1 and s2 in the LAB at (6,4) and s3 at (2,5); each sink
// ends at an output.
struct NET_DESIGN : IRTM_FIXTURE {
  explicit NET_DESIGN(DEV_FAMILY_ENUM family = DEV_FAMILY_VARNEL) : IRTM_FIXTURE(family, 2000) {
    a = input("a");
    r = reg("r", a, 1, 1, 1);
    s1 = reg("s1", r, 6, 4, 1);
    s2 = reg("s2", r, 6, 4, 7);
    s3 = reg("s3", r, 2, 5, 1);
    output("o1", s1);
    output("o2", s2);
    output("o3", s3);
  }
  CDB_ATOM_NODE *a, *r, *s1, *s2, *s3;
};

// The registers feeding `sinks` after a move: what each data input reads now.
std::vector<CDB_ATOM_NODE*> drivers_of(std::initializer_list<CDB_ATOM_NODE*> sinks) {
  std::vector<CDB_ATOM_NODE*> out;
  for (CDB_ATOM_NODE* s : sinks) out.push_back(IRTM_FIXTURE::data(s)->get_source()->get_my_node());
  return out;
}

// --- the hop tree

TEST(ReTree, SinksSharingASlotShareItsNodeAndARebuildGivesTheSameMaps) {
  NET_DESIGN f;
  f.start(false);
  VESK_RE_TREE tree(hop_manager());
  ASSERT_TRUE(tree.build(IRTM_FIXTURE::q(f.r)));
  const int root = tree.get_root();
  EXPECT_TRUE(tree.is_root(root));
  std::vector<int> leaves;
  tree.collect_leaves(root, leaves);
  ASSERT_EQ(leaves.size(), 3u);
  const int l1 = tree.get_hop(IRTM_FIXTURE::data(f.s1)), l2 = tree.get_hop(IRTM_FIXTURE::data(f.s2));
  const int l3 = tree.get_hop(IRTM_FIXTURE::data(f.s3));
  EXPECT_TRUE(tree.is_leaf(l1));
  EXPECT_EQ(tree.get_parent(l1), tree.get_parent(l2));
  EXPECT_NE(tree.get_parent(l1), tree.get_parent(l3));
  // Between the root and a sink only slots, never the sink's own location.
  for (const int leaf : {l1, l3}) {
    int depth = 0;
    for (int hop = tree.get_parent(leaf); hop != root; hop = tree.get_parent(hop), ++depth) {
      EXPECT_TRUE(vesk_is_vimo_gid(tree.get_gid(hop)));
      EXPECT_NE(tree.get_gid(hop), tree.get_iterm(leaf)->get_my_node()->get_location_index());
    }
    EXPECT_GE(depth, 1);
  }
  EXPECT_EQ(tree.get_parent(-1), -1);
  const auto children = tree.children();
  const auto parents = tree.parents();
  tree.build(IRTM_FIXTURE::q(f.r));
  EXPECT_EQ(tree.children(), children);
  EXPECT_EQ(tree.parents(), parents);
}

TEST(ReTree, ALoadWithoutAHopIsAbsent) {
  NET_DESIGN f;
  f.start(false);
  // A sink whose chain the incremental router took away.
  VESK_DESIGN::Get()->m_tdb_api->m_tdb_netlist->get_re_hop_manager().erase_re_hop_for_iterm(IRTM_FIXTURE::data(f.s3));
  VESK_RE_TREE tree(hop_manager());
  tree.build(IRTM_FIXTURE::q(f.r));
  std::vector<int> leaves;
  tree.collect_leaves(tree.get_root(), leaves);
  ASSERT_EQ(leaves.size(), 2u);
  for (const int leaf : leaves) EXPECT_NE(tree.get_iterm(leaf), IRTM_FIXTURE::data(f.s3));
}

// Children keep the order they were added in, so the leaves come depth
// first in the order of the driver's loads.
TEST(ReTree, ChildrenInTheOrderTheyWereAdded) {
  NET_DESIGN f;
  f.start(false);
  VESK_RE_TREE tree(hop_manager());
  tree.build(IRTM_FIXTURE::q(f.r));
  const int root = tree.get_root();
  // s1 and s2 share their last slot; s3 branches off above it.
  ASSERT_EQ(tree.get_children(tree.get_parent(tree.get_hop(IRTM_FIXTURE::data(f.s1)))).size(), 2u);
  int branching = 0;
  for (const auto& [parent, children] : tree.children()) branching += children.size() > 1;
  ASSERT_EQ(branching, 2);
  std::vector<int> leaves;
  tree.collect_leaves(root, leaves);
  std::vector<CDB_ATOM_ITERM*> sinks;
  for (const int leaf : leaves) sinks.push_back(tree.get_iterm(leaf));
  std::vector<CDB_ATOM_ITERM*> loads;
  for (CDB_ATOM_ITERM* load : IRTM_FIXTURE::q(f.r)->fanout(CDB_TRAVERSE::FLATTEN)) loads.push_back(load);
  EXPECT_EQ(sinks, loads);
  EXPECT_EQ(loads, (std::vector<CDB_ATOM_ITERM*>{IRTM_FIXTURE::data(f.s1), IRTM_FIXTURE::data(f.s2),
                                                 IRTM_FIXTURE::data(f.s3)}));
}

// --- eligibility

TEST(Reschedulable, InputsAndOutputsOfRegisters) {
  for (const DEV_FAMILY_ENUM family : {DEV_FAMILY_VARNEL, DEV_FAMILY_MORROWDALE}) {
    SCOPED_TRACE(family);
    NET_DESIGN f(family);
    CDB_ATOM_NODE* e = f.reg("e", f.a, {.clk = f.clk, .ena = DESIGN_PIN(f.a)}, 2, 2, 1);
    f.output("oe", e);
    CDB_ATOM_NODE* c = f.reg("c", f.a, {.clk = f.clk, .aclr = DESIGN_PIN(f.a)}, 2, 2, 2);
    f.output("oc", c);
    CDB_ATOM_NODE* lonely = f.reg("lonely", f.r, 5, 3, 1);
    f.start(false);
    // A routed data input of a simple register with loads.
    EXPECT_TRUE(vesk_is_reschedulable_ff_input(IRTM_FIXTURE::data(f.s1)));
    EXPECT_FALSE(vesk_is_reschedulable_ff_input(IRTM_FIXTURE::data(e))) << "a clock enable";
    EXPECT_FALSE(vesk_is_reschedulable_ff_input(IRTM_FIXTURE::data(lonely))) << "no loads";
    EXPECT_FALSE(vesk_is_reschedulable_ff_input(e->get_input_term_by_type(DB_ENA))) << "not the data input";
    EXPECT_FALSE(vesk_is_reschedulable_ff_input(e->get_input_term_by_type(DB_CLOCK)));
    // Outputs: clock enable tolerated, a clear refuses.
    EXPECT_TRUE(vesk_is_reschedulable_ff_output(IRTM_FIXTURE::q(f.r), false));
    EXPECT_TRUE(vesk_is_reschedulable_ff_output(IRTM_FIXTURE::q(f.r), true)) << "an ALM register";
    EXPECT_TRUE(vesk_is_reschedulable_ff_output(IRTM_FIXTURE::q(e), false));
    EXPECT_FALSE(vesk_is_reschedulable_ff_output(IRTM_FIXTURE::q(c), false));
    // A bypassed ALM register is neither.
    f.amu->set_bool_parameter(f.s1, CGA_BOOL_DATA_FF_BYPASS, true, false);
    EXPECT_FALSE(vesk_is_reschedulable_ff_input(IRTM_FIXTURE::data(f.s1)));
    EXPECT_FALSE(vesk_is_reschedulable_ff_output(IRTM_FIXTURE::q(f.s1), false));
    f.amu->restore_vcm_checkpoint(0);
  }
}

// --- forward into the slots of each branch, then backward

TEST(RescheduleForward, OneRegisterPerBranchTheAlmRegisterBypassed) {
  NET_DESIGN f;
  set_dont_care(f.r);
  f.start(false);
  const IRTM_FIXTURE::STATE before = f.state();
  VESK_VIMO_SCHEDULING scheduling(2);
  std::vector<CDB_ATOM_NODE*> created;
  ASSERT_TRUE(scheduling.reschedule_forward(IRTM_FIXTURE::q(f.r), &created));
  const size_t branches = scheduling.m_tree.get_children(scheduling.m_tree.get_root()).size();
  EXPECT_EQ(created.size(), branches);
  EXPECT_TRUE(bypassed(f.r));
  const std::vector<CDB_ATOM_NODE*> regs = drivers_of({f.s1, f.s2, f.s3});
  for (CDB_ATOM_NODE* reg : regs) {
    EXPECT_NE(reg, f.r);
    EXPECT_TRUE(std::find(created.begin(), created.end(), reg) != created.end());
  }
  EXPECT_EQ(regs[0], regs[1]) << "s1 and s2 share their branch";
  const VCM_RESULT result = f.amu->implement_vcm_changes(nullptr);
  ASSERT_EQ(result.status, VCM_STATUS_SUCCESS) << (result.messages.empty() ? "" : result.messages[0]);
  for (CDB_ATOM_NODE* reg : created) EXPECT_TRUE(VESK_DESIGN::Get()->is_vimo_reg(reg));
  f.amu->restore_vcm_checkpoint(0);
  f.expect_state(before);
}

// After the forward move the register in front of s3 walks back up one slot
// at a time; every step is implemented, a refusal changes nothing, and with
// the key off the walk never merges into the driver. The restore gives back
// the routed design.
TEST(RescheduleBackward, OneSlotUpAtATimeAndBackToTheStart) {
  for (const bool key : {true, false}) {
    SCOPED_TRACE(key);
    NET_DESIGN f(DEV_FAMILY_MORROWDALE);
    for (CDB_ATOM_NODE* reg : {f.r, f.s1, f.s2, f.s3}) set_dont_care(reg);
    f.start(false);
    vesk_reset_reschedule_to_alm_ff();
    cfg_set_value("vesk_enable_reschedule_to_alm_ff", key ? "on" : "off");
    const IRTM_FIXTURE::STATE before = f.state();
    VESK_VIMO_SCHEDULING scheduling(2);
    ASSERT_TRUE(scheduling.reschedule_forward(IRTM_FIXTURE::q(f.r), nullptr));
    ASSERT_EQ(f.amu->implement_vcm_changes(nullptr).status, VCM_STATUS_SUCCESS);
    for (int steps = 0; steps < 20; ++steps) {
      CDB_ATOM_NODE* slot_reg = drivers_of({f.s3})[0];
      if (slot_reg == f.r) break;
      ASSERT_TRUE(VESK_DESIGN::Get()->is_vimo_reg(slot_reg));
      const uint64_t checkpoint = f.amu->get_vcm_checkpoint();
      const IRTM_FIXTURE::STATE now = f.state();
      if (!scheduling.reschedule_backward(IRTM_FIXTURE::data(slot_reg))) {
        EXPECT_FALSE(f.api->has_vcm_pending_changes());
        EXPECT_EQ(f.amu->get_vcm_checkpoint(), checkpoint);
        f.expect_state(now);
        break;
      }
      const VCM_RESULT result = f.amu->implement_vcm_changes(nullptr);
      ASSERT_EQ(result.status, VCM_STATUS_SUCCESS) << (result.messages.empty() ? "" : result.messages[0]);
    }
    if (!key) { EXPECT_TRUE(bypassed(f.r)); }
    f.amu->restore_vcm_checkpoint(0);
    f.expect_state(before);
  }
  vesk_reset_reschedule_to_alm_ff();
}

// Three registers below one slot: s1 and s2 share the slot above them, so a
// backward move of s1 puts one copy there feeding both and bypasses both.
TEST(RescheduleBackward, TheRegistersBelowASlotMergeIntoOne) {
  NET_DESIGN f;
  f.start(false);
  const IRTM_FIXTURE::STATE before = f.state();
  VESK_VIMO_SCHEDULING scheduling(2);
  ASSERT_TRUE(scheduling.reschedule_backward(IRTM_FIXTURE::data(f.s1)));
  EXPECT_TRUE(bypassed(f.s1));
  EXPECT_TRUE(bypassed(f.s2));
  EXPECT_FALSE(bypassed(f.s3));
  const std::vector<CDB_ATOM_NODE*> regs = drivers_of({f.s1, f.s2});
  EXPECT_EQ(regs[0], regs[1]);
  EXPECT_NE(regs[0], f.r);
  ASSERT_EQ(f.amu->implement_vcm_changes(nullptr).status, VCM_STATUS_SUCCESS);
  EXPECT_TRUE(VESK_DESIGN::Get()->is_vimo_reg(regs[0]));
  f.amu->restore_vcm_checkpoint(0);
  f.expect_state(before);
}

// s1 and s2 read r inverted: the register at their shared slot reads it so,
// and, bypassed, they pass on what it holds. With s2 reading r as it is, one
// register cannot serve both and nothing changes.
TEST(RescheduleBackward, TheMergedRegistersInversionGoesToTheSlotRegister) {
  for (const bool both : {true, false}) {
    SCOPED_TRACE(both);
    NET_DESIGN f;
    IRTM_FIXTURE::data(f.s1)->set_inverted(true);
    if (both) IRTM_FIXTURE::data(f.s2)->set_inverted(true);
    f.start(false);
    SCOPED_TEMP_WORKING_DIRECTORY cwd;
    ASSERT_TRUE(f.dump("golden.v"));
    const IRTM_FIXTURE::STATE before = f.state();
    VESK_VIMO_SCHEDULING scheduling(2);
    if (!both) {
      EXPECT_FALSE(scheduling.reschedule_backward(IRTM_FIXTURE::data(f.s1)));
      EXPECT_FALSE(f.api->has_vcm_pending_changes());
      f.expect_state(before);
      continue;
    }
    ASSERT_TRUE(scheduling.reschedule_backward(IRTM_FIXTURE::data(f.s1)));
    CDB_ATOM_NODE* slot_reg = drivers_of({f.s1})[0];
    ASSERT_NE(slot_reg, f.r);
    EXPECT_TRUE(IRTM_FIXTURE::data(slot_reg)->is_inverted());
    for (CDB_ATOM_NODE* s : {f.s1, f.s2}) EXPECT_FALSE(IRTM_FIXTURE::data(s)->is_inverted());
    ASSERT_EQ(f.amu->implement_vcm_changes(nullptr).status, VCM_STATUS_SUCCESS);
    if (!equivalence_tools_on_path()) GTEST_SKIP() << "yosys or berkeley-abc is not installed";
    EXPECT_EQ(f.equivalent_to("golden.v"), "equivalent");
  }
}

// An ALM register that powers up high is refused on both families, before
// anything changes.
TEST(RescheduleBackward, AnAlmRegisterThatPowersUpHighIsRefused) {
  for (const DEV_FAMILY_ENUM family : {DEV_FAMILY_VARNEL, DEV_FAMILY_MORROWDALE}) {
    SCOPED_TRACE(family);
    NET_DESIGN f(family);
    f.s3->set_power_up_high(true);
    f.start(false);
    ASSERT_TRUE(vesk_is_reschedulable_ff_input(IRTM_FIXTURE::data(f.s3)));
    const IRTM_FIXTURE::STATE before = f.state();
    VESK_VIMO_SCHEDULING scheduling(2);
    EXPECT_FALSE(scheduling.reschedule_backward(IRTM_FIXTURE::data(f.s3)));
    EXPECT_FALSE(f.api->has_vcm_pending_changes());
    f.expect_state(before);
  }
}

// --- the solutions through the apply engine's protocol

struct SOLN_TRY {
  template <typename SOLN>
  static bool run(SOLN& soln, CDB_ATOM_OTERM* oterm, CDB_ATOM_ITERM* iterm) {
    VESK_APPLY engine;
    engine.refresh_wns_map();
    soln.m_oterm = oterm;
    soln.m_iterm = iterm;
    soln.m_engine = &engine;
    return soln.implement();
  }
};

TEST(RescheduleSolutions, AFailedImplementIsRestoredWithTheDisconnectFlagAsBefore) {
  NET_DESIGN f;
  set_dont_care(f.r);
  f.s3->set_power_up_high(true);
  f.start(false);
  cfg_set_value("msg_debug_level.VESK", "2");
  const IRTM_FIXTURE::STATE before = f.state();
  for (const bool flag : {false, true}) {
    f.amu->m_vcm_disconnect_mode = flag;
    VESK_RESCHEDULE_VIMO_FORWARD_SOLN soln(2);
    host_test::vcm_force_next_implement_status(VCM_STATUS_NO_ROUTE);
    host_test::MESSAGE_CAPTURE messages;
    EXPECT_FALSE(SOLN_TRY::run(soln, IRTM_FIXTURE::q(f.r), IRTM_FIXTURE::data(f.s1)));
    EXPECT_TRUE(messages.contains("Reschedule Forward : VCM Implement Failed\n"));
    EXPECT_EQ(f.amu->m_vcm_disconnect_mode, flag);
    f.expect_state(before);
    // A refused move (s3 powers up high) changes nothing either.
    VESK_RESCHEDULE_VIMO_BACKWARD_SOLN refused(2);
    EXPECT_FALSE(SOLN_TRY::run(refused, IRTM_FIXTURE::q(f.r), IRTM_FIXTURE::data(f.s3)));
    EXPECT_TRUE(messages.contains("Reschedule Backward : move refused, nothing changed"));
    EXPECT_EQ(f.amu->m_vcm_disconnect_mode, flag);
    f.expect_state(before);
  }
  f.amu->m_vcm_disconnect_mode = false;
}

// A kept forward move keeps the WNS cost; with c-cycle bookkeeping each
// created register counts the driver's plus one.
TEST(RescheduleSolutions, AKeptForwardMoveCountsCCyclesOfTheCreatedRegisters) {
  NET_DESIGN f;
  set_dont_care(f.r);
  f.start(false);
  VESK_DESIGN* design = VESK_DESIGN::Get();
  design->m_ccycle_report = true;
  const int domain = f.api->get_flop_domain_index(f.r);
  design->update_ccycle_count(f.r, domain, 3, false);
  VESK_APPLY engine;
  engine.refresh_wns_map();
  const int cost = vesk_get_wns_cost(engine.m_wns_map);
  VESK_RESCHEDULE_VIMO_FORWARD_SOLN soln(2);
  const bool kept = SOLN_TRY::run(soln, IRTM_FIXTURE::q(f.r), IRTM_FIXTURE::data(f.s1));
  VESK_WNS_MAP now;
  f.api->get_wns_map(now);
  ASSERT_TRUE(kept);
  EXPECT_TRUE(bypassed(f.r));
  EXPECT_GE(vesk_get_wns_cost(now), cost);
  for (CDB_ATOM_NODE* reg : drivers_of({f.s1, f.s2, f.s3}))
    EXPECT_EQ(design->get_keyed_atom_value(reg, domain), 4);
}

// --- on family 28 a defined power-up: a low one travels inverted, a high
// one as it is

TEST(RescheduleForward, OnFamily28ALowPowerUpTravelsInvertedAHighOneAsItIs) {
  for (const bool high : {false, true}) {
    SCOPED_TRACE(high);
    // r (1,1), fed by the LUT l = !a that has a second load, drives LUTs in
    // far LABs; every register powers up alike.
    IRTM_FIXTURE f(DEV_FAMILY_MORROWDALE, 2000);
    CDB_ATOM_NODE* a = f.input("a");
    CDB_ATOM_NODE* l = f.lut("l", {a}, 0x1, 1, 1, 6);
    f.output("ol", l);
    CDB_ATOM_NODE* r = f.reg("r", l, 1, 1, 1);
    std::vector<CDB_ATOM_NODE*> loads;
    for (const auto& [name, x, y] : {std::tuple{"t1", 6, 4}, std::tuple{"t2", 6, 4}, std::tuple{"t3", 2, 5}}) {
      loads.push_back(f.lut(name, {r, a}, 0x6, x, y, name[1] == '2' ? 3 : 0));
      f.output(std::string("o") + name, f.reg(std::string("q") + name, loads.back(), x, y, name[1] == '2' ? 4 : 1));
    }
    for (CDB_ATOM_NODE* atom : f.b.netlist().nodes())
      if (atom->is_ff()) atom->set_power_up_high(high);
    f.start(false);
    cfg_set_value("msg_debug_level.VESK", "2");
    SCOPED_TEMP_WORKING_DIRECTORY cwd;
    ASSERT_TRUE(f.dump("golden.v"));
    host_test::MESSAGE_CAPTURE messages;
    // A load reads r inverted through its flag or its mask.
    const auto reads = [](CDB_ATOM_NODE* load) {
      return std::pair(IRTM_FIXTURE::in(load, 0)->is_inverted(), load->get_lutmask().get_value());
    };
    std::vector<std::pair<bool, uint64_t>> before;
    for (CDB_ATOM_NODE* load : loads) before.push_back(reads(load));
    VESK_VIMO_SCHEDULING scheduling(2);
    std::vector<CDB_ATOM_NODE*> created;
    ASSERT_TRUE(scheduling.reschedule_forward(IRTM_FIXTURE::q(r), &created));
    bool printed = false;
    for (const std::string& text : messages.texts()) printed = printed || text.rfind("Schedule forward Fixed Power up -- ", 0) == 0;
    EXPECT_EQ(printed, !high);
    ASSERT_FALSE(created.empty());
    // Slot registers hold high either way.
    for (CDB_ATOM_NODE* reg : created) EXPECT_TRUE(reg->get_power_up_high());
    // A low r: l keeps its other load, so an inverter LUT goes in front of r
    // and the loads read inverted. A high r: nothing inverted.
    CDB_ATOM_NODE* front = IRTM_FIXTURE::data(r)->get_source()->get_my_node();
    EXPECT_EQ(front == l, high);
    EXPECT_EQ(has(front->get_name(), "schfwd"), !high);
    for (size_t k = 0; k < loads.size(); ++k) EXPECT_EQ(reads(loads[k]) != before[k], !high);
    const VCM_RESULT result = f.amu->implement_vcm_changes(nullptr);
    ASSERT_EQ(result.status, VCM_STATUS_SUCCESS) << (result.messages.empty() ? "" : result.messages[0]);
    if (!equivalence_tools_on_path()) GTEST_SKIP() << "yosys or berkeley-abc is not installed";
    EXPECT_EQ(f.equivalent_to("golden.v"), "equivalent");
    if (high) continue;
    // The same dump with one created register's power-up flipped is caught.
    const std::string revised = file_contents("revised.v");
    const std::string broken =
        std::regex_replace(revised, std::regex(R"((  initial \\\S+vesk_ir\S* ) = 1'b1;)"), "$1 = 1'b0;",
                           std::regex_constants::format_first_only);
    ASSERT_NE(broken, revised);
    std::ofstream("broken.v") << broken;
    ASSERT_EQ(vesk_verilog_to_blif("broken.v", "broken.blif"), "");
    EXPECT_NE(vesk_seq_equivalent("golden.blif", "broken.blif", 30), "equivalent");
  }
}

// --- changes that would alter what the design computes

// r (1,1) toggles through t in its own half-ALE (t = a ^ r feeds r, with no
// routing either way) and drives s (6,4) through the routing: t is a load of
// r that the hop tree does not hold.
struct LOCAL_LOAD_DESIGN : IRTM_FIXTURE {
  explicit LOCAL_LOAD_DESIGN(DEV_FAMILY_ENUM family) : IRTM_FIXTURE(family, 2000) {
    CDB_ATOM_NODE* a = input("a");
    t = lut("t", {a, a}, 0x6, 1, 1, 0);
    r = reg("r", t, 1, 1, 1);
    b.netlist().disconnect(in(t, 1));
    b.netlist().connect(q(r), in(t, 1));
    s = reg("s", r, 6, 4, 1);
    output("o", s);
  }
  CDB_ATOM_NODE *t, *r, *s;
};

// Bypassing r would leave t reading r's data, its own output: the forward
// move hands over to the move across all loads, which refuses an ALM
// register, and nothing changes.
TEST(RescheduleForward, ALoadWithoutARoutedHopRefusesTheMove) {
  for (const DEV_FAMILY_ENUM family : {DEV_FAMILY_VARNEL, DEV_FAMILY_MORROWDALE}) {
    SCOPED_TRACE(family);
    LOCAL_LOAD_DESIGN f(family);
    f.start(false);
    cfg_set_value("msg_debug_level.VESK", "2");
    ASSERT_EQ(hop_manager()->get_re_hop_for_iterm(IRTM_FIXTURE::in(f.t, 1)), TDB_RE_HOP_MANAGER::INVALID_ID);
    ASSERT_NE(hop_manager()->get_re_hop_for_iterm(IRTM_FIXTURE::data(f.s)), TDB_RE_HOP_MANAGER::INVALID_ID);
    SCOPED_TEMP_WORKING_DIRECTORY cwd;
    ASSERT_TRUE(f.dump("golden.v"));
    const IRTM_FIXTURE::STATE before = f.state();
    host_test::MESSAGE_CAPTURE messages;
    VESK_RESCHEDULE_VIMO_FORWARD_SOLN soln(2);
    EXPECT_FALSE(SOLN_TRY::run(soln, IRTM_FIXTURE::q(f.r), IRTM_FIXTURE::data(f.s)));
    EXPECT_TRUE(messages.contains("Reschedule Forward : move refused, nothing changed"))
        << ::testing::PrintToString(messages.texts());
    EXPECT_FALSE(bypassed(f.r));
    EXPECT_FALSE(f.api->has_vcm_pending_changes());
    f.expect_state(before);
    EXPECT_TRUE(sta_get_loop_atoms().empty());
    if (!equivalence_tools_on_path()) GTEST_SKIP() << "yosys or berkeley-abc is not installed";
    EXPECT_EQ(f.equivalent_to("golden.v"), "equivalent");
  }
}

// A post-route change that closes a combinational loop is undone whatever
// its timing says, degradation flags or not: here r is bypassed, so t
// reads its own output.
struct BYPASS_SOLN : VESK_APPLY_POST_ROUTE_SOLN {
  const char* name() const override { return "Bypass"; }
  VESK_SOLN_KIND kind() const override { return VESK_SOLN_KIND::SOLN; }
  bool implement() override {
    begin_change(nullptr, false);
    VESK_AMU::Get()->set_bool_parameter(m_oterm->get_my_node(), CGA_BOOL_DATA_FF_BYPASS, true, false);
    return implement_and_check(nullptr, nullptr, &m_setup, &m_hold);
  }
  bool m_setup = false, m_hold = false;
};

TEST(RescheduleSolutions, AChangeThatClosesALoopIsUndone) {
  LOCAL_LOAD_DESIGN f(DEV_FAMILY_VARNEL);
  f.start(false);
  cfg_set_value("msg_debug_level.VESK", "2");
  const IRTM_FIXTURE::STATE before = f.state();
  host_test::MESSAGE_CAPTURE messages;
  BYPASS_SOLN soln;
  EXPECT_FALSE(SOLN_TRY::run(soln, IRTM_FIXTURE::q(f.r), IRTM_FIXTURE::data(f.s)));
  EXPECT_TRUE(messages.contains("Bypass : Combinational loop closed through t") ||
              messages.contains("Bypass : Combinational loop closed through r"))
      << ::testing::PrintToString(messages.texts());
  EXPECT_FALSE(bypassed(f.r));
  f.expect_state(before);
  EXPECT_TRUE(sta_get_loop_atoms().empty());
}

// On family 28 a kept change may not leave a slot register that powers up
// low: a forward move whose copies are then set low is undone.
struct LOW_COPIES_SOLN : VESK_APPLY_POST_ROUTE_SOLN, VESK_VIMO_SCHEDULING {
  LOW_COPIES_SOLN() : VESK_VIMO_SCHEDULING(2) {}
  const char* name() const override { return "Low copies"; }
  VESK_SOLN_KIND kind() const override { return VESK_SOLN_KIND::SOLN; }
  bool implement() override {
    begin_change(nullptr, false);
    std::vector<CDB_ATOM_NODE*> created;
    if (!reschedule_forward(m_oterm, &created)) return false;
    for (CDB_ATOM_NODE* reg : created) VESK_AMU::Get()->set_power_up_vcm(reg, false, false);
    return implement_and_check(nullptr, nullptr, &m_setup, &m_hold);
  }
  bool m_setup = false, m_hold = false;
};

TEST(RescheduleSolutions, OnFamily28ASlotRegisterThatPowersUpLowIsUndone) {
  NET_DESIGN f(DEV_FAMILY_MORROWDALE);
  f.r->set_power_up_high(true);
  f.start(false);
  cfg_set_value("msg_debug_level.VESK", "2");
  const IRTM_FIXTURE::STATE before = f.state();
  host_test::MESSAGE_CAPTURE messages;
  LOW_COPIES_SOLN soln;
  EXPECT_FALSE(SOLN_TRY::run(soln, IRTM_FIXTURE::q(f.r), IRTM_FIXTURE::data(f.s1)));
  bool printed = false;
  for (const std::string& text : messages.texts())
    printed = printed || (text.rfind("Low copies : slot register ", 0) == 0 && has(text, " powers up low"));
  EXPECT_TRUE(printed) << ::testing::PrintToString(messages.texts());
  f.expect_state(before);
}

}  // namespace
