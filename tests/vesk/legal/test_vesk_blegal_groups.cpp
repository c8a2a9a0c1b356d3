// Which slotted atoms may be bumped and in which groups, and the quick
// reject of LABs whose register controls leave no room for a register.
#include <gtest/gtest.h>

#include "h/vesk_atom_attr.h"
#include "h/vesk_design.h"
#include "legal/vesk_blegal.h"
#include "place/lab_manager.h"
#include "util/vesk_message.h"
#include "vesk_legal_fixture.h"

namespace {

using SLOTS = std::vector<CDB_ATOM_NODE*>;

// Registers by (ALE, fragment) with their clock, enable and sync-clear
// numbers; the new register comes last.
struct CONTROLS {
  int ale;
  int frag;
  // Index into the clocks vector built in feasible(): 0 is the fixture's own clock, 1 to 4 are
  // extra 2000 ps clocks.
  int clock;
  int enable;  // -1: none
  int sclr;    // -1: none
};

// Each call builds its own fixture, so the table cases share no atoms, clocks or state.
struct FeasibleTest : ::testing::Test {
  // Lays the registers into a slot vector; `fresh` is the new register's controls.
  bool feasible(const std::vector<CONTROLS>& lab, CONTROLS fresh, DEV_FAMILY_ENUM family = DEV_FAMILY_SOLBRIGHT) {
    VESK_LEGAL_FIXTURE f(family);
    // Any register whose clock index differs from the new register's uses a clock pair foreign to
    // it.
    std::vector<CDB_ATOM_OTERM*> clocks = {f.clk, f.b.clock("c1", 2000), f.b.clock("c2", 2000), f.b.clock("c3", 2000),
                                           f.b.clock("c4", 2000)};
    std::vector<CDB_ATOM_NODE*> signals;
    // Enable and sync-clear indices pick from these five inputs, so equal indices mean the same
    // net and the same control.
    for (int i = 0; i < 5; ++i) signals.push_back(f.b.input(vesk_format("s%d", i)));
    // Every register takes this one data input, so registers differ only in their controls.
    CDB_ATOM_NODE* d = f.b.input("d");
    const auto make = [&](const CONTROLS& c, const std::string& name) {
      DESIGN_REG_PINS pins;
      pins.clk = clocks[c.clock];
      if (c.enable >= 0) pins.ena = signals[c.enable];
      if (c.sclr >= 0) pins.sclr = signals[c.sclr];
      return f.b.reg(name, d, pins);
    };
    // Sixty entries cover ten ALEs of six fragments; slots not named by a case stay null.
    SLOTS slots(60, nullptr);
    for (const CONTROLS& c : lab) slots[c.ale * 6 + c.frag] = make(c, vesk_format("r%d_%d", c.ale, c.frag));
    // The new register is built but never put in the slot vector, so its ale and frag fields have
    // no effect.
    CDB_ATOM_NODE* reg = make(fresh, "fresh");
    f.start();
    VESK_BUMP_LEGALIZER legalizer(nullptr);
    // The atoms are never placed, so the verdict comes only from the slot vector handed in.
    return legalizer.ff_feasible(0, slots, reg);
  }
};

TEST_F(FeasibleTest, ForeignSyncClearsFitOnlyAtFragmentsOneAndFourOfOneAle) {
  struct CASE {
    const char* name;
    std::vector<CONTROLS> lab;
    int fresh_sclr;
    bool expected;
  };
  // The new register runs on clock 0 with no enable; a clear index other than fresh_sclr counts as
  // foreign, and -1 gives it no clear at all.
  const CASE cases[] = {
      {"one foreign", {{0, 1, 0, -1, 1}}, 0, true},
      {"fragments 1 and 4", {{0, 1, 0, -1, 1}, {0, 4, 0, -1, 2}}, 0, true},
      {"fragments 2 and 4", {{0, 2, 0, -1, 1}, {0, 4, 0, -1, 2}}, 0, false},
      {"fragments 1 and 5", {{0, 1, 0, -1, 1}, {0, 5, 0, -1, 2}}, 0, false},
      {"two ALEs", {{0, 1, 0, -1, 1}, {1, 4, 0, -1, 2}}, 0, false},
      {"a third", {{0, 1, 0, -1, 1}, {0, 4, 0, -1, 2}, {1, 1, 0, -1, 3}}, 0, false},
      {"the same clear is not foreign", {{0, 2, 0, -1, 0}, {0, 4, 0, -1, 2}, {1, 1, 0, -1, 0}}, 0, true},
      {"no clear of its own", {{0, 2, 0, -1, 1}, {1, 4, 0, -1, 2}, {2, 1, 0, -1, 3}}, -1, true},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases put the new register on clock 0 with no enable, so only its sync clear varies.
    EXPECT_EQ(feasible(c.lab, {0, 0, 0, -1, c.fresh_sclr}), c.expected);
  }
}

TEST_F(FeasibleTest, AThirdForeignClockPairNeedsOneThatALoneRegisterOrAPairAtOneAndFourUses) {
  struct CASE {
    const char* name;
    std::vector<CONTROLS> lab;
    bool expected;
  };
  // Existing registers here have no enable or clear, so only their clock index decides which
  // foreign pair each belongs to.
  const CASE cases[] = {
      {"two foreign pairs", {{0, 1, 1, -1, -1}, {0, 2, 1, -1, -1}, {1, 1, 2, -1, -1}, {1, 2, 2, -1, -1}}, true},
      {"three, one alone", {{0, 1, 1, -1, -1}, {0, 2, 1, -1, -1}, {1, 1, 2, -1, -1}, {2, 1, 3, -1, -1}}, true},
      {"three, each twice", {{0, 1, 1, -1, -1}, {0, 2, 1, -1, -1}, {1, 1, 2, -1, -1}, {1, 2, 2, -1, -1},
                              {2, 1, 3, -1, -1}, {2, 2, 3, -1, -1}}, false},
      {"three, one at 1 and 4", {{0, 1, 1, -1, -1}, {0, 2, 1, -1, -1}, {1, 1, 2, -1, -1}, {1, 2, 2, -1, -1},
                                  {2, 1, 3, -1, -1}, {2, 4, 3, -1, -1}}, true},
      {"an enable makes a pair", {{0, 1, 0, 1, -1}, {0, 2, 0, 1, -1}, {1, 1, 1, -1, -1}, {1, 2, 1, -1, -1},
                                   {2, 1, 2, -1, -1}, {2, 2, 2, -1, -1}}, false},
      {"four", {{0, 1, 1, -1, -1}, {1, 1, 2, -1, -1}, {2, 1, 3, -1, -1}, {3, 1, 4, -1, -1}}, false},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(feasible(c.lab, {0, 0, 0, -1, -1}), c.expected);
  }
}

TEST_F(FeasibleTest, OtherFamiliesAlwaysPass) {
  // The same four-foreign-clock LAB is refused on the default family but passes on the other.
  EXPECT_FALSE(feasible({{0, 1, 1, -1, -1}, {1, 1, 2, -1, -1}, {2, 1, 3, -1, -1}, {3, 1, 4, -1, -1}}, {0, 0, 0, -1, -1}));
  EXPECT_TRUE(feasible({{0, 1, 1, -1, -1}, {1, 1, 2, -1, -1}, {2, 1, 3, -1, -1}, {3, 1, 4, -1, -1}}, {0, 0, 0, -1, -1},
                       DEV_FAMILY_MORROWDALE));
}

// One LAB at (1, 0), family 50 (a LUT at slot s feeds registers s + 1, s + 2):
//   0 plain LUT   1 lone register   3 LUT -> 4 its register (with a load)   6 arithmetic LUT   9 clock gate
//   12 locked LUT 15 SLM LUT        13 SLM register           18 blacklisted LUT 21 LUT with a zero entry
//   24 LUT and 25 register it does not feed
struct GroupTest : ::testing::Test {
  GroupTest() {
    CDB_ATOM_NODE* d = f.b.input("d");
    plain = place(f.lut("plain", 2), 0);
    lone = place(f.b.reg("lone", d, f.clk), 1);
    pair_lut = place(f.lut("pair_lut", 2), 3);
    pair_reg = place(f.b.reg("pair_reg", pair_lut, f.clk), 4);
    // The output gives pair_reg a load, so the pair at slots 3 and 4 is not free-standing.
    f.b.output("q", pair_reg);
    arith = place(f.b.arith("arith", {d}, 0x2), 6);
    // sum_load is left unplaced; it only gives the arithmetic LUT a register load.
    f.b.reg("sum_load", arith, f.clk);
    gate = place(f.b.lut("gate", {f.clk}, 0x2), 9);
    // Driving a register's clock through gate makes slot 9 a clock-network LUT.
    f.b.reg("gated", d, DESIGN_REG_PINS{.clk = gate});
    locked = place(f.lut("locked", 2), 12);
    slm_lut = place(f.lut("slm_lut", 2), 15);
    slm_reg = place(f.b.reg("slm_reg", d, f.clk), 13);
    black = place(f.lut("black", 2), 18);
    zero = place(f.lut("zero", 2), 21);
    other_lut = place(f.lut("other_lut", 2), 24);
    other_reg = place(f.b.reg("other_reg", d, f.clk), 25);
    f.b.slm(slm_lut);
    f.b.slm(slm_reg);
    f.start(VESK_POST_CLUSTER);  // no LAB counts as a clock driver's
    // Locks are switched on before `locked` is locked; the group cases treat that LUT as
    // unmodifiable.
    f.lab_mgr->set_locks_enabled(true);
    f.lab_mgr->set_atom_locked(locked, true);
    // black gets entry 1 and zero gets entry 0; only the nonzero entry keeps an atom out of the
    // groups.
    blacklist = std::make_unique<AMM_ATOM_ATTR_SPARSE<int>>("bump_blacklist", VESK_DESIGN::Get()->m_amu);
    blacklist->set(black, 1);
    blacklist->set(zero, 0);
    // Slots are read once after start and shared by every call in the tests.
    slots = f.slots(f.lab_mgr->lab_of_atom(plain));
  }
  CDB_ATOM_NODE* place(CDB_ATOM_NODE* atom, int slot) {
    f.b.place(atom, 1, 0, slot);
    return atom;
  }
  // Returns the first element of the first group made, or nothing when no group was added.
  std::vector<CDB_ATOM_NODE*> single(int slot, bool want_register) {
    std::vector<VESK_BUMP_GROUP> groups;
    VESK_BUMP_LEGALIZER(blacklist.get()).add_single_group(slots, slot, want_register, groups);
    return groups.empty() ? std::vector<CDB_ATOM_NODE*>{} : std::vector<CDB_ATOM_NODE*>{groups[0].elements[0].atom};
  }

  VESK_LEGAL_FIXTURE f;
  CDB_ATOM_NODE *plain, *lone, *pair_lut, *pair_reg, *arith, *gate, *locked, *slm_lut, *slm_reg, *black, *zero;
  CDB_ATOM_NODE *other_lut, *other_reg;
  std::unique_ptr<AMM_ATOM_ATTR_SPARSE<int>> blacklist;
  SLOTS slots;
};

TEST_F(GroupTest, SingleGroupsTakeOnlyFreeStandingBumpableAtomsOfTheAskedKind) {
  struct CASE {
    const char* name;
    int slot;
    bool want_register;
    bool grouped;
  };
  const CASE cases[] = {
      {"plain LUT", 0, false, true},          {"lone register", 1, true, true},
      {"LUT asked as a register", 0, true, false}, {"empty slot", 2, true, false},
      {"LUT of a pair", 3, false, false},     {"register of a pair", 4, true, false},
      {"arithmetic LUT", 6, false, false},    {"clock-network LUT", 9, false, false},
      {"unmodifiable LUT", 12, false, false}, {"SLM LUT", 15, false, false},
      {"SLM register", 13, true, true},       {"blacklisted LUT", 18, false, false},
      {"blacklist entry 0", 21, false, true},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    // A grouped slot must yield exactly one group with an atom; others none.
    EXPECT_EQ(single(c.slot, c.want_register).size(), c.grouped ? 1u : 0u);
  }
}

TEST_F(GroupTest, PairGroupsNeedBothAtomsAndLutGroupsKeepALutWithTheRegisterItFeeds) {
  VESK_BUMP_LEGALIZER legalizer(blacklist.get());
  std::vector<VESK_BUMP_GROUP> groups;
  // Slots 0 and 21 hold free-standing bumpable LUTs, so one group of two is added.
  legalizer.add_pair_group(slots, 0, 21, false, groups);
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].elements.size(), 2u);
  // Neither this call nor the next adds a group, so the count stays one.
  legalizer.add_pair_group(slots, 0, 18, false, groups);  // one blacklisted
  legalizer.add_pair_group(slots, 0, 3, false, groups);   // one of a pair
  EXPECT_EQ(groups.size(), 1u);

  groups.clear();
  // The LUT at 3 feeds the register at 4, so one group comes back with the register first and the
  // LUT second, numbered 0.
  legalizer.add_lut_groups(slots, 3, pair_lut->get_single_oterm(), groups);
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].id, 0);
  ASSERT_EQ(groups[0].elements.size(), 2u);
  EXPECT_EQ(groups[0].elements[0].atom, pair_reg);
  EXPECT_EQ(groups[0].elements[1].atom, pair_lut);
  // groups is not cleared, so ids continue at 1; other_lut does not feed other_reg, so each
  // becomes its own group, register before LUT.
  legalizer.add_lut_groups(slots, 24, other_lut->get_single_oterm(), groups);
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[1].elements[0].atom, other_reg);
  EXPECT_EQ(groups[1].id, 1);
  EXPECT_EQ(groups[2].elements[0].atom, other_lut);
  legalizer.add_lut_groups(slots, 18, nullptr, groups);  // the blacklisted LUT stays; slot 19 is empty
  EXPECT_EQ(groups.size(), 3u);
}

}  // namespace
