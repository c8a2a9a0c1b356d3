// Routing-element trees and move plans on routed designs: which slots a net
// passes, where a forward or backward move puts its registers, which
// registers it takes along, and why a plan fails.
#include <algorithm>
#include <set>

#include "cut/cut_atom_util.h"
#include "dev/dygr_die_info.h"
#include "dev/dygr_route_info.h"
#include "irtm/vesk_irtm_log.h"
#include "pti/pti_delay_model.h"
#include "vesk_irtm_fixture.h"

namespace {

bool contains(const std::vector<unsigned>& list, unsigned gid) {
  return std::find(list.begin(), list.end(), gid) != list.end();
}

// The fixture with a plan on the engine's stack and its undo.
struct PLAN_FIXTURE : IRTM_FIXTURE {
  // Plans the register's move of `kind` on the engine's stack, as a queued
  // repair asks for it.
  bool plan(CDB_ATOM_NODE* reg, int kind) {
    IRTM_FF* obj = ff(reg);
    obj->m_kind = kind;
    obj->m_repair = true;
    return engine().build_move(obj);
  }
  // Why the plan on top failed.
  std::string why() { return irtm_failure_reason_text(engine().top().m_fail_reason); }
  // Takes back what a plan requested.
  void drop_plan() {
    engine().move_stack().clear();
    amu->restore_vcm_checkpoint(0);
  }
};

// r (1,1) drives s1 and s2 in the LAB at (6,4) and s3 at (2,5); each sink
// ends at an output.
struct HOP_DESIGN : PLAN_FIXTURE {
  HOP_DESIGN() {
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

TEST(IrtmTree, SinksSharingASlotShareItsNode) {
  HOP_DESIGN f;
  f.start();
  RE_NON_TERMINAL* src = f.engine().build_net_tree(IRTM_FIXTURE::q(f.r));
  ASSERT_TRUE(src->is_src());
  EXPECT_EQ(src->get_num_leaf_children(), 0);  // every sink is behind a slot
  RE_LEAF* l1 = f.engine().get_leaf(IRTM_FIXTURE::data(f.s1));
  RE_LEAF* l2 = f.engine().get_leaf(IRTM_FIXTURE::data(f.s2));
  RE_LEAF* l3 = f.engine().get_leaf(IRTM_FIXTURE::data(f.s3));
  ASSERT_TRUE(l1 && l2 && l3);
  EXPECT_EQ(l1->get_parent(), l2->get_parent());
  EXPECT_NE(l1->get_parent(), l3->get_parent());
  // The slots on the way, nearest to the driver at the top; never a sink's own location.
  for (const RE_LEAF* leaf : {l1, l3}) {
    int depth = 0;
    for (const RE_NON_TERMINAL* node = leaf->get_parent(); node->is_slot(); node = node->get_parent(), ++depth) {
      EXPECT_TRUE(util()->is_vimo_gid(node->get_gid()));
      EXPECT_NE(node->get_gid(), leaf->get_iterm()->get_my_node()->get_location_index());
    }
    EXPECT_GE(depth, 2);
  }
  // A second build of the same net gives the same tree.
  EXPECT_EQ(f.engine().build_net_tree(IRTM_FIXTURE::q(f.r)), src);
  cfg_set_value("msg_debug_level.VESK", "2");
  host_test::MESSAGE_CAPTURE messages;
  src->print_tree();
  ASSERT_EQ(messages.texts().size(), size_t(1 + src->get_num_children()));
  EXPECT_EQ(messages.texts()[0].rfind("Oterm: nc=", 0), 0u);
  EXPECT_EQ(messages.texts()[1].rfind("---+ Vimo:  nc=", 0), 0u);
}

// A forward move puts one register into the lowest slot of each branch (the
// line slots of the sinks' LABs) when no slot above is fast enough for the
// budget: with a guard band of 400 ps none is. With the default guard band
// the wire slot at the branch point, timed by the host's value of its kind
// (no register sits on one yet), takes the single register for both sinks.
TEST(IrtmForward, OneRegisterPerBranchAtTheLowestSlotOrOneAtTheBranchPoint) {
  for (const bool large_guard_band : {true, false}) {
    SCOPED_TRACE(large_guard_band);
    HOP_DESIGN f;
    if (large_guard_band) cfg_set_value("vesk_vimo_tco_gb", "400");
    f.start();
    const unsigned s1_slot = f.engine().get_leaf(IRTM_FIXTURE::data(f.s1))->get_parent()->get_gid();
    const unsigned s3_slot = f.engine().get_leaf(IRTM_FIXTURE::data(f.s3))->get_parent()->get_gid();
    ASSERT_TRUE(f.plan(f.r, IRTM_FORWARD));
    const IRTM_MOVE& move = f.engine().top();
    EXPECT_EQ(move.m_kind, IRTM_FORWARD);
    EXPECT_EQ(move.m_bypassed_ffs, std::vector<unsigned>{f.r->get_location_index()});
    EXPECT_TRUE(move.m_enabled_ffs.empty());
    if (large_guard_band) {
      ASSERT_EQ(move.m_new_slots.size(), 2u);
      EXPECT_TRUE(contains(move.m_new_slots, s1_slot));
      EXPECT_TRUE(contains(move.m_new_slots, s3_slot));
    } else {
      ASSERT_EQ(move.m_new_slots.size(), 1u);
      EXPECT_FALSE(contains(move.m_new_slots, s1_slot));
      EXPECT_FALSE(contains(move.m_new_slots, s3_slot));
    }
    // The change manager holds the new registers, the moved one is bypassed.
    EXPECT_EQ(move.m_created_atoms.size(), move.m_new_slots.size());
    EXPECT_TRUE(CUT_VIMO_UTIL::is_ff_bypassed(f.r));
    f.drop_plan();
    EXPECT_FALSE(CUT_VIMO_UTIL::is_ff_bypassed(f.r));
  }
}

// The budget of a slot without sinks directly below: the register's clock to
// output minus the guard band, plus the routing delay down to the slot. A
// slot faster than that takes the register; one just as fast passes it on.
struct BUDGET_DESIGN : HOP_DESIGN {
  // A register on a slot of each wire kind, so that every kind the route
  // passes is measured.
  BUDGET_DESIGN() {
    const DYGR_ROUTE_INFO& routes = *b.device()->get_die_info()->get_route_info();
    const DYGR_ROUTE_TILE& tile = *routes.get_tile(4, 2);
    std::set<int> kinds;
    for (int k = 0; k < tile.num_wires; ++k) {
      const unsigned gid = DYGR_ROUTE_INFO::gid_of_index(size_t(tile.first_wire_register + k));
      const int kind = routes.get_route_element(gid)->get_element_enum();
      if (!kinds.insert(kind).second) continue;
      const std::string name = fmt::format("w{}", kind);
      CDB_ATOM_NODE* on_wire = b.reg(name, a, clk);
      on_wire->set_location(gid, kind);
      on_wire->set_eplace_location(4, 2);
      output(fmt::format("o{}", name), reg(fmt::format("after{}", name), on_wire, 5, 1, 1 + 6 * int(kinds.size())));
    }
    start();
    src = engine().build_net_tree(IRTM_FIXTURE::q(r));
  }
  const RE_NON_TERMINAL* first_slot() const {
    return static_cast<const RE_NON_TERMINAL*>(src->get_children().front());
  }
  RE_NON_TERMINAL* src = nullptr;
};

TEST(IrtmForward, ASlotWithoutSinksTakesTheRegisterWithinTheBudget) {
  int hop = 0;
  {
    BUDGET_DESIGN f;
    ASSERT_EQ(f.src->get_num_children(), 1);  // both branches leave through one slot
    ASSERT_EQ(f.first_slot()->get_num_leaf_children(), 0);
    hop = f.engine().slot_hop_delay(f.first_slot());
    EXPECT_GT(hop, 0);
  }
  // Guard band 60 and a register TCO of 200: the budget at the first slot is
  // 140 plus its hop delay.
  for (const int margin : {-10, 0}) {
    SCOPED_TRACE(margin);
    host_test::REGISTER_TCO_OVERRIDE tco(200, 140 + hop + margin);
    BUDGET_DESIGN f;
    const unsigned top = f.first_slot()->get_gid();
    ASSERT_EQ(f.engine().slot_hop_delay(f.first_slot()), hop);
    EXPECT_EQ(util()->get_ff_tco(f.r), 200);
    EXPECT_EQ(util()->get_slot_tco(top), 140 + hop + margin);
    ASSERT_TRUE(f.plan(f.r, IRTM_FORWARD));
    EXPECT_EQ(contains(f.engine().top().m_new_slots, top), margin < 0);
    f.drop_plan();
  }
}

// A register feeding LUTs of its own LAB (no slot between) whose other inputs
// come from one compatible register moves forward across them with that
// register; a LUT fed twice by it is crossed once.
TEST(IrtmForward, AcrossPlainLutsWithTheirOtherRegister) {
  PLAN_FIXTURE f;
  CDB_ATOM_NODE* a = f.input("a");
  CDB_ATOM_NODE* r = f.reg("r", a, 1, 1, 1);
  CDB_ATOM_NODE* r2 = f.reg("r2", a, 1, 1, 2);
  CDB_ATOM_NODE* l1 = f.lut("l1", {r, r2}, 0x6, 1, 1, 6);
  CDB_ATOM_NODE* l2 = f.lut("l2", {r2, r}, 0x8, 1, 1, 9);
  CDB_ATOM_NODE* twice = f.lut("twice", {r, r}, 0x6, 1, 1, 12);
  f.output("o1", f.reg("s1", l1, 6, 5, 1));
  f.output("o2", f.reg("s2", l2, 2, 5, 1));
  f.output("o3", f.reg("s3", twice, 6, 1, 1));
  f.start();
  ASSERT_TRUE(f.plan(r, IRTM_FORWARD)) << f.why();
  const IRTM_MOVE& move = f.engine().top();
  EXPECT_EQ(move.m_luts, (std::vector<CDB_ATOM_NODE*>{l1, l2, twice}));
  EXPECT_EQ(move.m_bypassed_ffs, (std::vector<unsigned>{r2->get_location_index(), r->get_location_index()}));
  EXPECT_EQ(move.m_new_slots.size(), 3u);  // one behind each LUT
  f.drop_plan();
}

// Plain and adder loads, or adders of two carry chains, cannot be crossed
// together: bad fanout at the register's output.
TEST(IrtmForward, MixedOrSeveralChainLoadsAreBadFanout) {
  for (const bool two_chains : {false, true}) {
    SCOPED_TRACE(two_chains);
    PLAN_FIXTURE f;
    CDB_ATOM_NODE* a = f.input("a");
    CDB_ATOM_NODE* r = f.reg("r", a, 1, 1, 1);
    CDB_ATOM_NODE* c0 = f.adder("c0", {r, a}, 0x6, nullptr, 4, 3, 0);
    CDB_ATOM_NODE* c1 = f.adder("c1", {a, a}, 0x6, c0, 4, 3, 6);
    f.output("oc", f.reg("sc", c1, 4, 3, 1));
    f.output("oc0", f.reg("sc0", c0, 4, 3, 2));
    CDB_ATOM_NODE* other =
        two_chains ? f.adder("d0", {r, a}, 0x6, nullptr, 5, 3, 0) : f.lut("p", {r, a}, 0x6, 5, 3, 0);
    f.output("op", f.reg("sp", other, 5, 3, 1));
    f.start();
    std::vector<CDB_ATOM_OTERM*> outputs;
    std::vector<CDB_ATOM_ITERM*> stray;
    IRTM_MOVE move(0);
    EXPECT_FALSE(f.engine().collect_forward_luts(f.ff(r), &outputs, stray, &move));
    EXPECT_EQ(move.m_fail_reason, IRTM_BAD_FANOUT);
    EXPECT_EQ(move.m_fail_port, CDB_ATOM_LOGICAL_PORT(IRTM_FIXTURE::q(r)));
  }
}

// A register whose data input hangs below a slot moves into the lowest slot
// above it that its clock may use.
TEST(IrtmBackward, IntoTheLowestSlotAboveTheDataInput) {
  HOP_DESIGN f;
  f.start();
  const unsigned above = f.engine().get_leaf(IRTM_FIXTURE::data(f.s3))->get_parent()->get_gid();
  ASSERT_TRUE(f.plan(f.s3, IRTM_BACKWARD));
  const IRTM_MOVE& move = f.engine().top();
  EXPECT_EQ(move.m_new_slots, std::vector<unsigned>{above});
  EXPECT_EQ(move.m_bypassed_ffs, std::vector<unsigned>{f.s3->get_location_index()});
  EXPECT_EQ(move.m_qfbk_gid, IRTM_NO_GID);
  f.drop_plan();
}

// A register driven by a LUT of its own LAB moves across it onto the LUT's
// inputs; a LUT whose two inputs share a net is crossed once, never taken as
// its own second LUT.
TEST(IrtmBackward, AcrossTheDrivingLutOnce) {
  PLAN_FIXTURE f;
  CDB_ATOM_NODE* a = f.input("a");
  CDB_ATOM_NODE* x = f.reg("x", a, 6, 5, 1);
  CDB_ATOM_NODE* l = f.lut("l", {x, x}, 0x1, 1, 1, 0);
  CDB_ATOM_NODE* s = f.reg("s", l, 1, 1, 7);
  f.output("o", f.reg("after", s, 2, 2, 1));
  f.start();
  ASSERT_TRUE(f.plan(s, IRTM_BACKWARD)) << f.why();
  const IRTM_MOVE& move = f.engine().top();
  EXPECT_EQ(move.m_luts, std::vector<CDB_ATOM_NODE*>{l});
  EXPECT_EQ(move.m_bypassed_ffs, std::vector<unsigned>{s->get_location_index()});
  EXPECT_EQ(move.m_new_slots.size(), 1u);  // both inputs behind one line slot
  f.drop_plan();
}

// s1 and s2 share their line slot: a backward move of one absorbs the other.
TEST(IrtmBackward, ACompatibleRegisterBelowTheSlotIsTakenAlong) {
  HOP_DESIGN f;
  f.start();
  ASSERT_TRUE(f.plan(f.s1, IRTM_BACKWARD));
  const IRTM_MOVE& move = f.engine().top();
  EXPECT_EQ(move.m_new_slots.size(), 1u);
  EXPECT_TRUE(contains(move.m_bypassed_ffs, f.s1->get_location_index()));
  EXPECT_TRUE(contains(move.m_bypassed_ffs, f.s2->get_location_index()));
  f.drop_plan();
}

// The register fed by its ALM partner, whose output feeds it alone, moves
// into the slot above the partner's data input; the partner's power-up then
// shows first, so the two must power up alike.
TEST(IrtmBackward, QFeedbackMovesAboveThePartner) {
  for (const bool same_power_up : {true, false}) {
    SCOPED_TRACE(same_power_up);
    PLAN_FIXTURE f;
    CDB_ATOM_NODE* a = f.input("a");
    CDB_ATOM_NODE* clr = f.input("clr");
    CDB_ATOM_NODE* far = f.reg("far", a, 6, 5, 1);
    CDB_ATOM_NODE* first = f.reg("first", far, {.clk = f.clk, .sclr = clr}, 1, 1, 1);
    CDB_ATOM_NODE* second = f.reg("second", first, {.clk = f.clk, .sclr = clr}, 1, 1, 2);
    f.output("o", f.reg("last", second, 2, 2, 1));
    first->set_power_up_high(!same_power_up);
    f.start();
    IRTM_FF* obj = f.ff(second);
    obj->m_kind = IRTM_BACKWARD;
    obj->m_repair = true;
    std::vector<RE_LEAF*> marked;
    IRTM_MOVE& move = f.engine().move_stack().emplace_back(0);
    move.clear();
    f.engine().clear_re_tree();
    ASSERT_TRUE(f.engine().get_leaf(IRTM_FIXTURE::data(second)));
    EXPECT_EQ(f.engine().plan_backward_qfbk(obj, move, marked), same_power_up);
    if (same_power_up) {
      EXPECT_EQ(move.m_qfbk_gid, first->get_location_index());
      EXPECT_EQ(move.m_bypassed_ffs, std::vector<unsigned>{second->get_location_index()});
    }
    f.engine().move_stack().clear();
  }
}

}  // namespace

namespace {

// r1 and r2 share a clear in one ALE half of the LAB at (6,4); far
// registers drive their data through the routing. A backward move into the
// slot above r1's data takes r2 along (its data below a slot too) and puts a
// register on the clear path, into the LAB-level slot; a group whose other
// register has no slot above its data input cannot move.
TEST(IrtmBackward, TheLabControlGroupMovesTogether) {
  for (const bool other_has_slot : {true, false}) {
    SCOPED_TRACE(other_has_slot);
    PLAN_FIXTURE f;
    CDB_ATOM_NODE* a = f.input("a");
    CDB_ATOM_NODE* clr = f.input("clr");
    CDB_ATOM_NODE* x1 = f.reg("x1", a, 1, 1, 1);
    CDB_ATOM_NODE* x2 = f.reg("x2", a, 1, 1, 2);
    CDB_ATOM_NODE* d2 = other_has_slot ? x2 : f.lut("l2", {x2, a}, 0x6, 6, 4, 3);
    CDB_ATOM_NODE* r1 = f.reg("r1", x1, {.clk = f.clk, .sclr = clr}, 6, 4, 1);
    CDB_ATOM_NODE* r2 = f.reg("r2", d2, {.clk = f.clk, .sclr = clr}, 6, 4, 2);
    f.output("o1", f.reg("after1", r1, 2, 2, 1));
    f.output("o2", f.reg("after2", r2, 2, 2, 2));
    f.start();
    const bool planned = f.plan(r1, IRTM_BACKWARD);
    const IRTM_MOVE& move = f.engine().top();
    std::set<unsigned> bypassed(move.m_bypassed_ffs.begin(), move.m_bypassed_ffs.end());
    int lab_slots = 0;
    for (const unsigned gid : move.m_new_slots) lab_slots += util()->is_lab_vimo_gid(gid);
    if (other_has_slot) {
      ASSERT_TRUE(planned) << f.why();
      EXPECT_EQ(bypassed, (std::set<unsigned>{r1->get_location_index(), r2->get_location_index()}));
      EXPECT_EQ(lab_slots, 1);
      EXPECT_EQ(move.m_new_slots.size(), 3u);  // one above each data input, the clear's
    } else {
      EXPECT_FALSE(planned);
      EXPECT_EQ(move.m_fail_reason, IRTM_NO_SLOT);
    }
    f.drop_plan();
  }
}

}  // namespace

namespace {

// A carry chain of three in the LAB at (4,3) whose inputs all come from
// registers r and r2 of one clock is crossed whole. Forward from r (r and r2
// beside the chain, the sums ending at far registers) every cell is a
// crossed LUT and r2 moves along; backward from the register at the chain's
// last sum (in the chain's LAB, r and r2 far) the chain is crossed onto
// its inputs.
struct CHAIN_DESIGN : PLAN_FIXTURE {
  explicit CHAIN_DESIGN(bool backward) {
    CDB_ATOM_NODE* a = input("a");
    const int x = backward ? 1 : 4, y = backward ? 1 : 3;
    r = reg("r", a, x, y, 1);
    r2 = reg("r2", a, x, y, 2);
    c0 = adder("c0", {r, r2}, 0x6, nullptr, 4, 3, 0);
    c1 = adder("c1", {r2, r}, 0x6, c0, 4, 3, 6);
    c2 = adder("c2", {r, r2}, 0x6, c1, 4, 3, 12);
    s0 = reg("s0", c0, 6, 5, 1);
    s1 = reg("s1", c1, 2, 5, 1);
    s2 = backward ? reg("s2", c2, 4, 3, 4) : reg("s2", c2, 6, 3, 1);
    output("o0", s0);
    output("o1", s1);
    output("o2", reg("after", s2, 6, 1, 1));
  }
  CDB_ATOM_NODE *r, *r2, *c0, *c1, *c2, *s0, *s1, *s2;
};

TEST(IrtmForward, AcrossACarryChainOfThree) {
  CHAIN_DESIGN f(false);
  f.start();
  ASSERT_TRUE(f.plan(f.r, IRTM_FORWARD)) << f.why();
  const IRTM_MOVE& move = f.engine().top();
  EXPECT_EQ(move.m_luts, (std::vector<CDB_ATOM_NODE*>{f.c0, f.c1, f.c2}));
  EXPECT_EQ(std::set<unsigned>(move.m_bypassed_ffs.begin(), move.m_bypassed_ffs.end()),
            (std::set<unsigned>{f.r->get_location_index(), f.r2->get_location_index()}));
  EXPECT_EQ(move.m_new_slots.size() + move.m_enabled_ffs.size(), 3u);  // one behind each sum
  f.drop_plan();
}

TEST(IrtmBackward, AcrossTheDrivingCarryChain) {
  CHAIN_DESIGN f(true);
  f.start();
  const bool planned = f.plan(f.s2, IRTM_BACKWARD);
  const IRTM_MOVE& move = f.engine().top();
  ASSERT_TRUE(planned) << f.why();
  EXPECT_EQ(move.m_luts, (std::vector<CDB_ATOM_NODE*>{f.c0, f.c1, f.c2}));
  // The registers at the other sums would see one cycle too many: they go too.
  EXPECT_EQ(std::set<unsigned>(move.m_bypassed_ffs.begin(), move.m_bypassed_ffs.end()),
            (std::set<unsigned>{f.s0->get_location_index(), f.s1->get_location_index(), f.s2->get_location_index()}));
  EXPECT_EQ(move.m_new_slots.size(), 2u);  // one above the chain on the nets of r and r2
  f.drop_plan();
}

}  // namespace
