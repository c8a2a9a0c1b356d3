// Duplicate grouping (by name and by hash), the register hash, and the
// rewiring of loads to the nearest proven copy, on small designs at
// "Post Quench" with estimated positions.
#include <gtest/gtest.h>

#include <sstream>

#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_netlist.h"
#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_atom_oterm.h"
#include "cfg/cfg.h"
#include "host_test/host_test.h"
#include "qdup/vesk_dup_rewire.h"
#include "vesk_legal_fixture.h"
#include "vesk_test_support.h"

namespace {

// Builds the design through f.b first, then calls start(), which sets the VESK debug level to 2
// before taking the fixture to the Post Quench stage; the tests that check captured messages call
// it only after the design is built.
struct RewireTest : ::testing::Test {
  // Sets the estimated position and returns the same atom, so it can wrap a builder call inline;
  // every distance the rewiring tests rely on comes from these coordinates.
  static CDB_ATOM_NODE* at(CDB_ATOM_NODE* atom, float x, float y) {
    atom->set_eplace_location(x, y);
    return atom;
  }
  // Marks `copy` as made from `original`, as the netlist's duplicate list sees it.
  void copy_of(CDB_ATOM_NODE* copy, CDB_ATOM_NODE* original) {
    // Both atoms must already exist, because the entry is recorded by instance name, from the
    // copy's name to the original's.
    f.b.netlist().add_new_atom_to_created_from_map(copy->get_instance_name(), original->get_instance_name());
  }
  void start() {
    cfg_set_value("msg_debug_level.VESK", "2");
    f.start(VESK_POST_QUENCH);
  }
  // Turns each returned oterm group into the hierarchical names of the driving nodes so whole
  // groups compare as strings; when echo is given, the per-pass table is written to it.
  std::vector<std::vector<std::string>> groups(bool use_names, std::ostream* echo = nullptr) {
    std::vector<std::vector<std::string>> out;
    for (const auto& group : get_duplicate_oterm_groups(use_names, false, echo, CDB_TRAVERSE::FLATTEN, 1)) {
      out.emplace_back();
      for (CDB_ATOM_OTERM* oterm : group) out.back().push_back(oterm->get_my_node()->get_string_hpath());
    }
    return out;
  }
  // Returns the node driving the first input whose port type is 20, or nullptr if the load has
  // none; the rewiring tests use it to see which copy a load reads after run().
  static const CDB_ATOM_NODE* source_of(const CDB_ATOM_NODE* load) {
    for (CDB_ATOM_ITERM* in : load->iterms())
      if (in->get_port_type() == 20) return in->get_source()->get_my_node();
    return nullptr;
  }

  VESK_LEGAL_FIXTURE f;
};

// Golden outputs pin the combining step exactly, including all-zero and all-ones inputs, so any
// change to its arithmetic fails here.
TEST(DupHash, CombiningStepGoldenValues) {
  EXPECT_EQ(vesk_dup_hash_combine(0, 0), 720020139u);
  EXPECT_EQ(vesk_dup_hash_combine(1, 2), 269180586u);
  EXPECT_EQ(vesk_dup_hash_combine(0xffffffff, 0xffffffff), 532412650u);
  EXPECT_EQ(vesk_dup_hash_combine(123456789, 987654321), 1550437067u);
}

// a and b differ only in which pad drives them, and the test expects equal hashes; c differs only
// by its inverted data input, and the test expects a different hash; unused has no load and is
// expected to hash to 1.
TEST_F(RewireTest, HashSeparatesMarksAndNotDriverIdentity) {
  CDB_ATOM_NODE* d1 = f.b.input("d1");
  CDB_ATOM_NODE* d2 = f.b.input("d2");
  CDB_ATOM_NODE* a = f.b.reg("a", d1, f.clk);
  CDB_ATOM_NODE* b = f.b.reg("b", d2, f.clk);
  CDB_ATOM_NODE* c = f.b.reg("c", d1, f.clk);
  CDB_ATOM_NODE* unused = f.b.reg("unused", d1, f.clk);
  for (CDB_ATOM_NODE* r : {a, b, c}) f.b.output(r->get_string_hpath() + "_o", r);
  for (CDB_ATOM_ITERM* in : c->iterms())
    if (in->get_port_type() == 20) in->set_inverted(true);
  start();
  DUPLICATE_OTERM_HASHER hasher(CDB_TRAVERSE::FLATTEN);
  EXPECT_EQ(hasher.cached_hash(unused->get_single_oterm(), 1), 1u);
  EXPECT_EQ(hasher.cached_hash(a->get_single_oterm(), 1), hasher.cached_hash(b->get_single_oterm(), 1));
  EXPECT_NE(hasher.cached_hash(a->get_single_oterm(), 1), hasher.cached_hash(c->get_single_oterm(), 1));
  EXPECT_NE(hasher.cached_hash(a->get_single_oterm(), 1), 1u);
  EXPECT_TRUE(hasher.is_hashable(a->get_single_oterm()));
  // With the segment set to zzz, a is no longer hashable; clearing the key restores the default
  // before the fanout checks.
  cfg_set_value("vesk_dup_rewire_hash_regname_segment", "zzz");
  EXPECT_FALSE(DUPLICATE_OTERM_HASHER(CDB_TRAVERSE::FLATTEN).is_hashable(a->get_single_oterm()));
  cfg_set_value("vesk_dup_rewire_hash_regname_segment", "");
  cfg_set_value("vesk_dup_rewire_hash_min_fanout", "1");
  EXPECT_TRUE(DUPLICATE_OTERM_HASHER(CDB_TRAVERSE::FLATTEN).is_hashable(a->get_single_oterm()));
  // a has a single load, its output pad, so a minimum fanout of 1 admits it and 2 rejects it.
  cfg_set_value("vesk_dup_rewire_hash_min_fanout", "2");
  EXPECT_FALSE(DUPLICATE_OTERM_HASHER(CDB_TRAVERSE::FLATTEN).is_hashable(a->get_single_oterm()));
}

// In the expected table, u starts in group 0 with p and moves to its own group 2 in pass 1; the !
// mark appears on q in pass 1 and on t in pass 2, following the order in which they validate.
TEST_F(RewireTest, HashModeValidatesPairsAndChainsAndSplitsTheRest) {
  CDB_ATOM_NODE* d = f.b.input("d");
  CDB_ATOM_NODE* e = f.b.input("e");
  CDB_ATOM_NODE* p = f.b.reg("p", d, f.clk);
  CDB_ATOM_NODE* q = f.b.reg("q", d, f.clk);  // copy of p
  CDB_ATOM_NODE* s = f.b.reg("s", p, f.clk);
  CDB_ATOM_NODE* t = f.b.reg("t", q, f.clk);  // copy of s through the copies
  CDB_ATOM_NODE* u = f.b.reg("u", e, f.clk);  // same shape, other driver
  for (CDB_ATOM_NODE* r : {s, t, u}) f.b.output(r->get_string_hpath() + "_o", r);
  start();
  std::ostringstream echo;
  // Only s, t and u drive output pads; p and q are grouped through the registers they feed.
  EXPECT_EQ(groups(false, &echo), (std::vector<std::vector<std::string>>{{"p", "q"}, {"s", "t"}}));
  // u shares p's hash (a pad feeds each) but not its driver: split off in
  // pass 1. t waits on q in pass 1 and validates in pass 2.
  EXPECT_EQ(echo.str(),
            "ID,Oterm,\nI0,p|OUT_10,\nI1,q|OUT_10,\nI2,s|OUT_10,\nI3,t|OUT_10,\nI4,u|OUT_10,\n\nPass,I0,I1,I2,I3,I4,\n"
            "0,0*,0,1*,1,0,\n"
            "1,0*,0!,1*,1,2*,\n"
            "2,0*,0!,1*,1!,2*,\n");
}

// Each pair is recorded with copy_of but differs from its original in exactly one respect, and
// name mode must reject every such pair.
TEST_F(RewireTest, NoGroupForDifferentPortsMarksOrPowerUp) {
  CDB_ATOM_NODE* d = f.b.input("d");
  DESIGN_REG_PINS pins;
  pins.clk = f.clk;
  DESIGN_REG_PINS with_enable = pins;
  with_enable.ena = d;
  DESIGN_REG_PINS sclr_high = pins, sclr_low = pins;
  sclr_high.sclr = DESIGN_PIN::vcc();
  sclr_low.sclr = DESIGN_PIN::gnd();
  // Each original with a copy that differs in one respect only.
  CDB_ATOM_NODE* power_up = f.b.reg("power_up", d, pins);
  power_up->set_power_up_high(true);
  // The original o1 is built inside the call with the default power-up, while its copy power_up is
  // set high.
  copy_of(power_up, f.b.reg("o1", d, pins));
  CDB_ATOM_NODE* inverted = f.b.reg("inverted", d, pins);
  for (CDB_ATOM_ITERM* in : inverted->iterms())
    if (in->get_port_type() == 20) in->set_inverted(true);
  copy_of(inverted, f.b.reg("o2", d, pins));
  copy_of(f.b.reg("extra_port", d, with_enable), f.b.reg("o3", d, pins));
  copy_of(f.b.reg("missing_port", d, pins), f.b.reg("o4", d, with_enable));
  // Both registers have sclr tied to a constant, gnd on one and vcc on the other, so the tied
  // value, not only the connection, must match.
  copy_of(f.b.reg("tied_low", d, sclr_low), f.b.reg("o5", d, sclr_high));
  // The control: an exact copy is grouped.
  copy_of(f.b.reg("same", d, sclr_high), f.b.reg("o6", d, sclr_high));
  start();
  EXPECT_EQ(groups(true), (std::vector<std::vector<std::string>>{{"o6", "same"}}));
}

// Pass 2 repeats pass 1 exactly because b never validates, and the pair that is left unresolved
// yields no group at all.
TEST_F(RewireTest, SelfFeedingPairIsResolvedUnequalAndNotReported) {
  CDB_ATOM_NODE* d = f.b.input("d");
  CDB_ATOM_NODE* a = f.b.reg("a", d, f.clk);
  CDB_ATOM_NODE* b = f.b.reg("b", d, f.clk);
  // Each feeds its own data input: b waits on itself and never validates.
  for (CDB_ATOM_NODE* r : {a, b})
    for (CDB_ATOM_ITERM* in : r->iterms())
      if (in->get_port_type() == 20) f.b.netlist().connect(r->get_single_oterm(), in);
  copy_of(b, a);
  start();
  std::ostringstream echo;
  EXPECT_TRUE(groups(true, &echo).empty());
  EXPECT_EQ(echo.str(), "ID,Oterm,\nI0,a|OUT_10,\nI1,b|OUT_10,\n\nPass,I0,I1,\n0,0*,0,\n1,0*,1*,\n2,0*,1*,\n");
}

// A at (0,0) drives loads at (9,0) and (1,0); its copy B at (10,0) drives none.
struct WorkedExample : RewireTest {
  // Distances in these tests are Manhattan, as the coordinates show: far is 9 from A and 1 from B,
  // near is 1 from A and 9 from B.
  WorkedExample() {
    CDB_ATOM_NODE* d = f.b.input("d");
    a = at(f.b.reg("A", d, f.clk), 0, 0);
    b = at(f.b.reg("B", d, f.clk), 10, 0);
    far = at(f.b.reg("far", a, f.clk), 9, 0);
    near = at(f.b.reg("near", a, f.clk), 1, 0);
    f.b.output("B_o", b);
    copy_of(b, a);
  }
  CDB_ATOM_NODE *a, *b, *far, *near;
};

// Trace: total distance before is 9 + 1 = 10, and after moving far to B it is 1 + 1 = 2, a saving
// of 8; the 3 iterms are A's two loads plus B's output pad.
TEST_F(WorkedExample, TheFarLoadMovesToTheNearerCopy) {
  start();
  host_test::MESSAGE_CAPTURE capture;
  VESK_DUP_REWIRE rewire(nullptr, TDC_INCR_WNS_DOMAIN());
  EXPECT_TRUE(rewire.run());
  EXPECT_EQ(source_of(far), b);
  EXPECT_EQ(source_of(near), a);
  EXPECT_TRUE(capture.contains(
      "DUP_REWIRE: \t1 of 2 oterms will adopt 1 of 3 iterms, reducing overall distance by 8 (10 -> 2)"));
  EXPECT_TRUE(capture.contains("DUP_REWIRE: 1 oterms adopted a total of 1 iterms (1 per oterm on average)"));
}

// In skip mode the plan is still computed and reported, with the SKIPPED suffix, while the fixture
// digest stays the same.
TEST_F(WorkedExample, SkipModeReportsThePlanAndChangesNothing) {
  cfg_set_value("vesk_dup_rewire_skip_modification", "on");
  start();
  const std::string before = f.digest();
  host_test::MESSAGE_CAPTURE capture;
  VESK_DUP_REWIRE(nullptr, TDC_INCR_WNS_DOMAIN()).run();
  EXPECT_EQ(f.digest(), before);
  EXPECT_TRUE(capture.contains("DUP_REWIRE: 1 oterms adopted a total of 1 iterms (1 per oterm on average) - SKIPPED"));
}

// mid is 2 from A and 2 from B and stays on its source A; both is 2 from B and 2 from C, 6 from A,
// and goes to B, which was recorded before C.
TEST_F(RewireTest, TiesKeepTheSourceOrGoToTheFirstCopy) {
  CDB_ATOM_NODE* d = f.b.input("d");
  CDB_ATOM_NODE* a = at(f.b.reg("A", d, f.clk), 0, 0);
  CDB_ATOM_NODE* b = at(f.b.reg("B", d, f.clk), 4, 0);
  CDB_ATOM_NODE* c = at(f.b.reg("C", d, f.clk), 6, 2);
  CDB_ATOM_NODE* mid = at(f.b.reg("mid", a, f.clk), 2, 0);    // 2 from A and from B
  CDB_ATOM_NODE* both = at(f.b.reg("both", a, f.clk), 5, 1);  // 2 from B and from C, 6 from A
  f.b.output("B_o", b);
  f.b.output("C_o", c);
  copy_of(b, a);
  copy_of(c, a);
  start();
  VESK_DUP_REWIRE(nullptr, TDC_INCR_WNS_DOMAIN()).run();
  EXPECT_EQ(source_of(mid), a);
  EXPECT_EQ(source_of(both), b);
}

// from_a is 19, 9 and 1 from A, B and C; from_b is 11 from B and 1 from C; both move to C, so a
// single oterm adopts two iterms.
TEST_F(RewireTest, ACopyAdoptsLoadsFromSeveralCopiesAtOnce) {
  CDB_ATOM_NODE* d = f.b.input("d");
  CDB_ATOM_NODE* a = at(f.b.reg("A", d, f.clk), 0, 0);
  CDB_ATOM_NODE* b = at(f.b.reg("B", d, f.clk), 10, 0);
  CDB_ATOM_NODE* c = at(f.b.reg("C", d, f.clk), 20, 0);
  CDB_ATOM_NODE* from_a = at(f.b.reg("from_a", a, f.clk), 19, 0);
  CDB_ATOM_NODE* from_b = at(f.b.reg("from_b", b, f.clk), 21, 0);
  f.b.output("C_o", c);
  copy_of(b, a);
  copy_of(c, a);
  start();
  host_test::MESSAGE_CAPTURE capture;
  VESK_DUP_REWIRE(nullptr, TDC_INCR_WNS_DOMAIN()).run();
  EXPECT_EQ(source_of(from_a), c);
  EXPECT_EQ(source_of(from_b), c);
  EXPECT_TRUE(capture.contains("DUP_REWIRE: 1 oterms adopted a total of 2 iterms (2 per oterm on average)"));
}

// r is 9 from l1 and 1 from l2, so a move would pay off, but the group holds LUTs and is skipped;
// the summary still prints with zero totals.
TEST_F(RewireTest, AGroupHoldingALutIsSkippedAndNoGroupsIsReportedAsZero) {
  CDB_ATOM_NODE* d = f.b.input("d");
  CDB_ATOM_NODE* l1 = at(f.b.lut("l1", {d}, 0x2), 0, 0);
  CDB_ATOM_NODE* l2 = at(f.b.lut("l2", {d}, 0x2), 10, 0);
  at(f.b.reg("r", l1, f.clk), 9, 0);
  f.b.output("l2_o", l2);
  copy_of(l2, l1);
  start();
  host_test::MESSAGE_CAPTURE capture;
  VESK_DUP_REWIRE(nullptr, TDC_INCR_WNS_DOMAIN()).run();
  EXPECT_TRUE(capture.contains("DUP_REWIRE: [0] Skipping group for containing one or more invalid atom types"));
  EXPECT_TRUE(capture.contains("DUP_REWIRE: 0 oterms adopted a total of 0 iterms (0 per oterm on average)"));
}

}  // namespace
