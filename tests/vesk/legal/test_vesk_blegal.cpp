// The bump legaliser on one LAB with a new, unslotted register.
//
// Family 50, one clock. LAB X at (1,1) holds registers on three clock/enable
// pairs; the new register N brings a fourth, so it can only join X when a
// register of a pair of its own leaves. LAB Y at (1,2) is empty.
#include <gtest/gtest.h>

#include "cfg/cfg.h"
#include "h/vesk_amu.h"
#include "h/vesk_design.h"
#include "host_test/host_test.h"
#include "lblk/lblk_limits.h"
#include "legal/vesk_blegal.h"
#include "modify/vesk_ctree.h"
#include "place/lab_manager.h"
#include "timing/vesk_tdb_api.h"
#include "util/vesk_message.h"
#include "vesk_legal_fixture.h"

namespace {

struct LegalizeTest : ::testing::Test {
  LegalizeTest() : f(DEV_FAMILY_SOLBRIGHT, 30) {}
  // A register on enable `enable` (-1: none) in slot `slot` of the LAB at (x, y); slot -1: unslotted.
  CDB_ATOM_NODE* reg(const std::string& name, int enable, int x, int y, int slot, DESIGN_SOURCE d = {}) {
    while (static_cast<int>(enables.size()) <= enable) enables.push_back(f.b.input(vesk_format("e%zu", enables.size())));
    DESIGN_REG_PINS pins;
    pins.clk = f.clk;
    if (enable >= 0) pins.ena = enables[enable];
    CDB_ATOM_NODE* r = f.b.reg(name, d.m_oterm ? d : DESIGN_SOURCE(f.b.input(name + "_d")), pins);
    if (slot >= 0)
      f.b.place(r, x, y, slot);
    else
      f.b.place_unslotted(r, x, y);
    return r;
  }
  // X with pairs 1 and 2 used twice; pair 3 by one register at slot 1 or,
  // with `crowded`, by two.
  void fill_x(bool crowded) {
    reg("r1a", 1, 1, 1, 2);
    reg("r1b", 1, 1, 1, 5);
    reg("r2a", 2, 1, 1, 8);
    reg("r2b", 2, 1, 1, 11);
    r3 = reg("r3", 3, 1, 1, 1);
    if (crowded) reg("r3b", 3, 1, 1, 14);
  }
  void start() {
    f.start(VESK_POST_QUENCH);
    x = f.lab_mgr->lab_of_atom(r3);
    y = f.lab_at(1, 2);
    cfg_set_value("msg_debug_level.VESK", "2");
  }
  bool legalize(CDB_ATOM_ITERM* target, const VESK_WNS_MAP* baseline, int local_baseline) {
    VESK_BUMP_LEGALIZER legalizer(nullptr);
    return legalizer.legalize_lab(x, 1, target, baseline, local_baseline);
  }
  int slot_of(const CDB_ATOM_NODE* atom) const {
    int ale = -1, frag = -1;
    f.lab_mgr->lab_of_atom(atom, &ale, &frag);
    return ale < 0 ? -1 : ale * 6 + frag;
  }
  std::string lines() const {
    std::string out;
    for (const auto& m : capture.messages()) out += m.text + "\n";
    return out;
  }

  VESK_LEGAL_FIXTURE f;
  std::vector<CDB_ATOM_NODE*> enables;
  CDB_ATOM_NODE* r3 = nullptr;
  int x = -1, y = -1;
  host_test::MESSAGE_CAPTURE capture;
};

TEST_F(LegalizeTest, ALabWithoutUnslottedAtomsIsOnlyChecked) {
  fill_x(false);
  CDB_ATOM_NODE* wrong = f.lut("wrong", 1);
  start();
  const std::string before = f.digest();
  EXPECT_TRUE(legalize(nullptr, nullptr, 0));
  f.lab_mgr->add_atom_to_lab(wrong, x, 5, 1);  // a LUT at a register fragment
  EXPECT_FALSE(legalize(nullptr, nullptr, 0));
  f.lab_mgr->remove_atom_from_lab(wrong);
  EXPECT_EQ(f.digest(), before);
  EXPECT_TRUE(f.amu->ctree()->is_empty());
  EXPECT_EQ(lines(), "");
}

TEST_F(LegalizeTest, AnUnslottedRegisterThatFitsIsPackedAtOnce) {
  fill_x(false);
  CDB_ATOM_NODE* n = reg("n", 1, 1, 1, -1);
  start();
  EXPECT_TRUE(legalize(nullptr, nullptr, 0));
  EXPECT_EQ(lines(), vesk_format("Try legalize cluster %d to preserve timing (1 new atoms)\n  Atom %d succeeded.\n"
                                 "Legalize to preserve timing succeeded\n", x, n->get_id()));
  EXPECT_NE(slot_of(n), -1);
  EXPECT_TRUE(f.all_labs_legal());
}

TEST_F(LegalizeTest, AFullLabIsLegalisedByBumpingARegisterIntoAnotherLab) {
  fill_x(false);
  CDB_ATOM_NODE* n = reg("n", 4, 1, 1, -1);
  start();
  EXPECT_TRUE(legalize(nullptr, nullptr, 0));
  EXPECT_EQ(f.lab_mgr->lab_of_atom(n), x);
  EXPECT_NE(slot_of(n), -1);
  EXPECT_EQ(f.lab_mgr->lab_of_atom(r3), y);
  EXPECT_NE(slot_of(r3), -1);
  EXPECT_TRUE(f.all_labs_legal());
  EXPECT_TRUE(capture.contains("  Bump succeeded (group 0 with 1 elements)"));
  EXPECT_TRUE(f.amu->ctree()->is_empty());
}

TEST_F(LegalizeTest, WithoutABaselineOneFailureUndoesTheWholeCall) {
  fill_x(true);  // no pair of its own: nothing can make room for n
  CDB_ATOM_NODE* fits = reg("fits", 1, 1, 1, -1);
  CDB_ATOM_NODE* n = reg("n", 4, 1, 1, -1);
  start();
  const std::string before = f.digest();
  EXPECT_FALSE(legalize(nullptr, nullptr, 0));
  EXPECT_EQ(f.digest(), before);
  EXPECT_TRUE(capture.contains(vesk_format("  Atom %d succeeded.", fits->get_id())));
  EXPECT_TRUE(capture.contains(vesk_format("  Atom %d failed.", n->get_id())));
  EXPECT_TRUE(capture.contains("Legalize to preserve timing failed"));
  EXPECT_TRUE(f.amu->ctree()->is_empty());
}

// Relaxed pass without a timing failure: no bump, only a move-out of n
// towards its sink s at (2,1), which must raise the target's local cost
// (0) strictly above the caller's.
struct RelaxedMoveOut : LegalizeTest {
  RelaxedMoveOut() {
    fill_x(true);
    n = reg("n", 4, 1, 1, -1);
    s = reg("s", -1, 2, 1, 1, n);
    start();
    before = f.digest();
    f.api->get_wns_map(baseline);
  }
  bool legalize_against(int local_baseline) {
    const bool ok = legalize(s->get_input_term_by_type(DB_DATA_IN), &baseline, local_baseline);
    EXPECT_TRUE(capture.contains("Try legalize with relaxed timing (1 atoms)"));
    EXPECT_TRUE(capture.contains("Skip bump-legalize because no previous timing failure."));
    EXPECT_FALSE(capture.contains(vesk_format("  Atom %d bump-legalize failed.", n->get_id())));
    return ok;
  }
  CDB_ATOM_NODE *n, *s;
  std::string before;
  VESK_WNS_MAP baseline;
};

TEST_F(RelaxedMoveOut, ALowerCallerBaselineLetsTheNewRegisterMoveOut) {
  EXPECT_TRUE(legalize_against(-1));
  EXPECT_EQ(f.lab_mgr->lab_of_atom(n), f.lab_mgr->lab_of_atom(s));
  EXPECT_NE(slot_of(n), -1);
  EXPECT_TRUE(f.all_labs_legal());
  EXPECT_TRUE(capture.contains(vesk_format("  Atom %d move-out succeeded (local: 0  wns: 0).", n->get_id())));
}

TEST_F(RelaxedMoveOut, AnEqualLocalCostFailsAndUndoesTheCall) {
  EXPECT_FALSE(legalize_against(0));
  EXPECT_EQ(f.digest(), before);
  EXPECT_TRUE(capture.contains(vesk_format("  Atom %d move-out failed.", n->get_id())));
  EXPECT_TRUE(capture.contains("Legalize with relaxed timing failed"));
  EXPECT_TRUE(f.amu->ctree()->is_empty());
}

// A 250 ps clock. r3 feeds n, n feeds s at (2,1): r3 -> n inside X (-20
// on n's input, the target), n -> s one hop (-65, the WNS). Bumping r3
// out costs the target 45, so the preserving pass fails on timing. With a
// low caller baseline both the bump (r3 one hop away) and the move-out (n
// into s's LAB) end at (-65, -65): the tie keeps the bump.
TEST_F(LegalizeTest, InTheRelaxedPassATieBetweenBumpAndMoveOutKeepsTheBump) {
  f.clk = f.b.clock("fast", 250);
  fill_x(false);
  CDB_ATOM_NODE* n = reg("n", 4, 1, 1, -1, r3);
  CDB_ATOM_NODE* s = reg("s", -1, 2, 1, 1, n);
  start();
  CDB_ATOM_ITERM* target = n->get_input_term_by_type(DB_DATA_IN);
  VESK_WNS_MAP baseline;
  f.api->get_wns_map(baseline);
  for (auto& [domain, values] : baseline) values.m_words[0] = -1000;  // a caller that was worse off
  EXPECT_TRUE(legalize(target, &baseline, -1000));
  EXPECT_TRUE(capture.contains("Legalize to preserve timing failed"));
  EXPECT_TRUE(capture.contains(vesk_format("  Atom %d bump-legalize succeeded (local: -65  wns: -65).", n->get_id())));
  EXPECT_TRUE(capture.contains(vesk_format("  Atom %d move-out succeeded (local: -65  wns: -65).", n->get_id())));
  EXPECT_EQ(f.lab_mgr->lab_of_atom(n), x);
  EXPECT_NE(f.lab_mgr->lab_of_atom(r3), x);
  EXPECT_NE(f.lab_mgr->lab_of_atom(n), f.lab_mgr->lab_of_atom(s));
  EXPECT_TRUE(f.all_labs_legal());
  EXPECT_TRUE(f.amu->ctree()->is_empty());
}

// Too many LAB lines ends a group pass: the first group of each pass frees
// no line (its registers share their source), so the groups that would free
// one are never tried.
TEST_F(LegalizeTest, TooManyLabLinesEndsTheGroupPass) {
  CDB_ATOM_NODE* shared = f.b.input("shared");
  reg("a1", -1, 1, 1, 1, shared);
  reg("a2", -1, 1, 1, 4, shared);
  reg("a3", -1, 1, 1, 2, shared);
  reg("b1", -1, 1, 1, 7);
  reg("b2", -1, 1, 1, 10);
  r3 = reg("n", -1, 1, 1, -1);
  start();
  VESK_LEGAL_FIXTURE::set_option("vesk_packer_check_feasible", "0");
  LBLK_LIMITS limits;
  limits.m_lab_input_lines = 3;
  host_test::LBLK_LIMITS_OVERRIDE narrow(limits);
  VESK_BUMP_LEGALIZER legalizer(nullptr);
  EXPECT_FALSE(legalizer.bump_legalize_recur(x, {r3, nullptr, 0}, 1, true));
  EXPECT_EQ(legalizer.refused_labs(), std::set<int>{x});
  EXPECT_FALSE(capture.contains("  Bump succeeded"));
}

TEST_F(LegalizeTest, AfterTheTwentiethImmediatePackFailureLabsAreRefused) {
  fill_x(true);
  CDB_ATOM_NODE* n = reg("n", 4, 1, 1, -1);
  start();
  VESK_BUMP_LEGALIZER legalizer(nullptr);
  for (int i = 1; i <= 21; ++i) {
    EXPECT_FALSE(legalizer.bump_legalize_recur(x, {n, nullptr, 0}, 0, true));
    EXPECT_EQ(legalizer.refused_labs().count(x), i > 20 ? 1u : 0u) << i;
  }
}

TEST_F(LegalizeTest, RepackAtomAppliesThePackersSlotsWithoutATimingTest) {
  fill_x(false);
  CDB_ATOM_NODE* fits = reg("fits", 1, 1, 1, -1);
  CDB_ATOM_NODE* n = reg("n", 4, 1, 1, -1);
  start();
  VESK_BUMP_LEGALIZER legalizer(nullptr);
  EXPECT_FALSE(legalizer.repack_atom(x, n, false));
  EXPECT_TRUE(legalizer.repack_atom(x, fits, true));
  EXPECT_NE(slot_of(fits), -1);
  EXPECT_EQ(slot_of(n), -1);
}

TEST(VeskBlegalPartners, LutsWhoseAlePartnerChangedExceptExtendedOnes) {
  VESK_LEGAL_FIXTURE f;
  CDB_ATOM_NODE* l1 = f.lut("l1", 2);
  CDB_ATOM_NODE* l2 = f.lut("l2", 2);
  CDB_ATOM_NODE* l3 = f.lut("l3", 2);
  CDB_ATOM_NODE* wide = f.b.ext_lut("wide", {f.b.input("w")}, 0x2);
  f.start();
  using SLOTS = std::vector<CDB_ATOM_NODE*>;
  const auto slots = [](std::initializer_list<std::pair<int, CDB_ATOM_NODE*>> atoms) {
    SLOTS out(60, nullptr);
    for (auto [slot, atom] : atoms) out[slot] = atom;
    return out;
  };
  struct CASE {
    const char* name;
    SLOTS current, next, expected;
  };
  const CASE cases[] = {
      {"unchanged", slots({{0, l1}, {3, l2}}), slots({{0, l1}, {3, l2}}), {}},
      {"same pair, other ALE", slots({{0, l1}, {3, l2}}), slots({{9, l1}, {6, l2}}), {}},
      {"new partner", slots({{0, l1}, {3, l2}}), slots({{0, l1}, {3, l3}}), {l1, l3}},
      {"partner left", slots({{0, l1}, {3, l2}}), slots({{0, l1}, {6, l2}}), {l1, l2}},
      {"extended LUTs stay", slots({{0, l1}}), slots({{0, l1}, {3, wide}}), {l1}},
  };
  VESK_BUMP_LEGALIZER legalizer(nullptr);
  for (const CASE& c : cases) EXPECT_EQ(legalizer.partner_changes(c.current, c.next), c.expected) << c.name;
}

}  // namespace
