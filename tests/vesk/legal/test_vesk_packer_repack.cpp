// Repacking a LAB: a 5-input LUT joins a sibling sharing its inputs so the
// new LUT gets a half-ALE, registers go back to their slots or next to
// their LUT, and the LABs that are never repacked.
#include <gtest/gtest.h>

#include "cfg/cfg.h"
#include "core/vesk_startup.h"
#include "h/vesk_design.h"
#include "legal/vesk_packer.h"
#include "place/lab_manager.h"
#include "util/vesk_message.h"
#include "vesk_legal_fixture.h"

namespace {

using SLOTS = std::vector<CDB_ATOM_NODE*>;

constexpr auto slot_of = VESK_LEGAL_FIXTURE::slot_of;
constexpr auto set_option = VESK_LEGAL_FIXTURE::set_option;

// Family 50: eight input sources per ALE.
//   ALE 0: x (a..e) at 0, 3 free        ALE 1: y (a b c d f) at 6, w (3 inputs) at 9, w -> r2 at 10
//   ALE 2: v (5 inputs) at 12, 15 free  ALEs 3..9: two 3-input LUTs; ALE 3's first feeds r1 at 19
// Neither free LUT position takes a 4- or 6-input LUT of its own.
struct RepackTest : ::testing::Test {
  // Lays out the LAB drawn above; only the LUT built from new_inputs is left out of it, and lab is
  // read after start, so it names the LAB that now holds x.
  void build(int new_inputs) {
    std::vector<CDB_ATOM_NODE*> pads;
    for (int i = 0; i < 6; ++i) pads.push_back(f.b.input(vesk_format("p%d", i)));
    // x reads p0 to p4 and y reads p0 to p3 and p5, so the two share four inputs and together need
    // six distinct pads, which is what lets y move into x's ALE.
    x = f.lut("x", 5, {pads[0], pads[1], pads[2], pads[3], pads[4]});
    y = f.lut("y", 5, {pads[0], pads[1], pads[2], pads[3], pads[5]});
    w = f.lut("w", 3);
    r2 = f.b.reg("r2", w, f.clk);
    v = f.lut("v", 5);
    f.b.place(x, 1, 0, 0);
    f.b.place(y, 1, 0, 6);
    f.b.place(w, 1, 0, 9);
    f.b.place(r2, 1, 0, 10);
    f.b.place(v, 1, 0, 12);
    std::vector<CDB_ATOM_NODE*> shared = {f.b.input("s0"), f.b.input("s1"), f.b.input("s2")};
    // Fourteen fillers at 18, 21, ..., 57 fill ALEs 3 to 9 two to an ALE; all read s0 to s2, so
    // each of those ALEs needs only three sources.
    for (int s = 18; s < 60; s += 3) {
      CDB_ATOM_NODE* filler = f.lut(vesk_format("fill%d", s), 3, shared);
      f.b.place(filler, 1, 0, s);
      // Only the first filler, at slot 18, gets r1 beside it at 19.
      if (s == 18) {
        r1 = f.b.reg("r1", filler, f.clk);
        f.b.output("o1", filler);  // not its only load: r1 is placed on its own
        f.b.place(r1, 1, 0, 19);
      }
    }
    fresh = f.lut("new", new_inputs);
    f.start();
    lab = f.lab_mgr->lab_of_atom(x);
  }

  VESK_LEGAL_FIXTURE f;
  CDB_ATOM_NODE *x = nullptr, *y = nullptr, *w = nullptr, *v = nullptr, *r1 = nullptr, *r2 = nullptr;
  CDB_ATOM_NODE* fresh = nullptr;
  int lab = -1;
};

TEST_F(RepackTest, AFourInputLutTakesTheHalfOfAFiveInputLutThatJoinsItsSibling) {
  build(4);
  VESK_PACKER packer;
  SLOTS out;
  bool lines = true;
  // With the last argument true the call fails, since no free half takes a 4-input LUT as the LAB
  // stands. With it false the call succeeds: y goes to 3 beside x, which frees ALE 1's first half
  // at 6 for the new LUT.
  ASSERT_FALSE(packer.pack_atoms(lab, f.slots(lab), fresh, nullptr, &out, &lines, true));  // no room as it is
  ASSERT_TRUE(packer.pack_atoms(lab, f.slots(lab), fresh, nullptr, &out, &lines, false));
  EXPECT_EQ(slot_of(out, x), 0);
  EXPECT_EQ(slot_of(out, y), 3);
  EXPECT_EQ(slot_of(out, fresh), 6);
  EXPECT_EQ(slot_of(out, w), 9);
  EXPECT_EQ(slot_of(out, r2), 10);  // its half is as it was
  EXPECT_EQ(slot_of(out, r1), 19);
  // out is only the proposed layout; the LAB's own slots still hold y at 6.
  EXPECT_EQ(f.slots(lab)[6], y);    // nothing applied
}

TEST_F(RepackTest, ASixInputLutAlsoDisplacesTheSiblingHalf) {
  build(6);
  VESK_PACKER packer;
  SLOTS out;
  bool lines = true;
  ASSERT_TRUE(packer.pack_atoms(lab, f.slots(lab), fresh, nullptr, &out, &lines, false));
  EXPECT_EQ(slot_of(out, y), 3);
  EXPECT_EQ(slot_of(out, fresh), 6);
  // w cannot share ALE 1 with six inputs: it moves, and r2 follows it as its pair.
  EXPECT_EQ(slot_of(out, w), 15);
  // 17 is 15 + 2, the second register position of w's new half, the same place a fed pair's
  // register takes in the packer test (LUT at 3, register at 5).
  EXPECT_EQ(slot_of(out, r2), 17);
  EXPECT_EQ(slot_of(out, r1), 19);
}

// Either switch makes the same placement that succeeds in the first repack test fail.
TEST_F(RepackTest, WithoutRepackingAFailedPlacementIsFinal) {
  build(4);
  set_option("vesk_packer_use_repack", "0");
  VESK_PACKER off;
  SLOTS out;
  bool lines = true;
  EXPECT_FALSE(off.pack_atoms(lab, f.slots(lab), fresh, nullptr, &out, &lines, false));
  set_option("vesk_packer_use_repack", "1");
  // Repacking is back on here, so the design's recompile-fixup flag is the only thing left to
  // block the repack.
  VESK_DESIGN::Get()->m_recompile_place_fixup = true;
  VESK_PACKER fixup;
  EXPECT_FALSE(fixup.pack_atoms(lab, f.slots(lab), fresh, nullptr, &out, &lines, false));
}

TEST(VeskPackerSibling, FiveInputLutsSharingEnoughInputsWithTheSmallestSiblingHalf) {
  struct CASE {
    const char* name;
    int x_inputs;
    int shared;
    int sibling_inputs;  // of the LUT beside the candidate
    int limit;
    int expected;  // slot, or -1
  };
  // Traced for "5 inputs, 2 shared": x reads p0 to p4 and y at 6 reads p0 and p1, which is enough
  // for a 5-input x, so 6 is returned. With one shared pad it is not enough, while a 4-input x
  // needs only one. A 3-input x is never paired, even with three shared pads.
  const CASE cases[] = {
      {"4 inputs, 1 shared", 4, 1, 0, 4, 6},  {"4 inputs, none shared", 4, 0, 0, 4, -1},
      {"5 inputs, 1 shared", 5, 1, 0, 4, -1}, {"5 inputs, 2 shared", 5, 2, 0, 4, 6},
      {"sibling 4, limit 4", 5, 2, 4, 4, 6},  {"sibling 4, limit 3", 5, 2, 4, 3, -1},
      {"3 inputs", 3, 3, 0, 4, -1},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    VESK_LEGAL_FIXTURE f;
    std::vector<CDB_ATOM_NODE*> pads;
    for (int i = 0; i < 5; ++i) pads.push_back(f.b.input(vesk_format("p%d", i)));
    CDB_ATOM_NODE* x = f.lut("x", c.x_inputs, pads);
    // y reads the first c.shared pads of x, so the count of shared inputs equals c.shared.
    CDB_ATOM_NODE* y = f.lut("y", 5, std::vector<CDB_ATOM_NODE*>(pads.begin(), pads.begin() + c.shared));
    CDB_ATOM_NODE* beside = c.sibling_inputs ? f.lut("beside", c.sibling_inputs) : nullptr;
    // A second candidate with a bigger sibling half loses to the first.
    CDB_ATOM_NODE* later = f.lut("later", 5, std::vector<CDB_ATOM_NODE*>(pads.begin(), pads.begin() + c.shared));
    CDB_ATOM_NODE* later_beside = f.lut("later_beside", 5);
    f.start();
    // Sixty slots, six to an ALE, with LUT halves at multiples of three; slot 9 is the half beside
    // y and slot 15 the half beside later.
    SLOTS slots(60, nullptr);
    slots[0] = x;
    slots[6] = y;
    slots[9] = beside;
    slots[12] = later;
    slots[15] = later_beside;
    VESK_PACKER packer;
    // limit caps the inputs of the LUT already in the other half of the candidate's ALE: beside
    // with four inputs passes a limit of 4 but not 3.
    EXPECT_EQ(packer.find_sibling_slot(slots, x, c.limit, nullptr), c.expected);
    if (c.expected != -1) {
      // With y excluded, later is the only candidate left, and its neighbour later_beside has five
      // inputs, above every limit used here, so nothing is found.
      EXPECT_EQ(packer.find_sibling_slot(slots, x, c.limit, y), -1);  // excluded
    }
  }
}

TEST(VeskPackerPreviousSlot, ARegisterKeepsItsSlotWhileItsHalfIsUnchanged) {
  VESK_LEGAL_FIXTURE f;
  CDB_ATOM_NODE* lut = f.lut("lut", 2);
  CDB_ATOM_NODE* other_lut = f.lut("other_lut", 2);
  CDB_ATOM_NODE* first = f.b.reg("first", lut, f.clk);
  CDB_ATOM_NODE* second = f.b.reg("second", lut, f.clk);
  CDB_ATOM_NODE* stranger = f.b.reg("stranger", lut, f.clk);
  f.start();
  SLOTS lab_slots(60, nullptr);
  lab_slots[3] = lut;
  lab_slots[4] = first;
  lab_slots[5] = second;
  // The slots each atom held before repacking: lut at 3 with its two registers at 4 and 5.
  VESK_PACKER::PREVIOUS_SLOTS previous{{lut, 3}, {first, 4}, {second, 5}};
  struct CASE {
    const char* name;
    CDB_ATOM_NODE* at3;
    CDB_ATOM_NODE* at4;
    CDB_ATOM_NODE* at5;
    CDB_ATOM_NODE* reg;
    int expected;
  };
  const CASE cases[] = {
      {"half as before", lut, nullptr, nullptr, first, 4},
      {"partner back in its slot", lut, nullptr, second, first, 4},
      {"second register position", lut, first, nullptr, second, 5},
      {"another LUT", other_lut, nullptr, nullptr, first, -1},
      {"another register beside it", lut, nullptr, stranger, first, -1},
      {"its slot taken", lut, stranger, nullptr, first, -1},
      {"not in the LAB before", lut, nullptr, nullptr, stranger, -1},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    VESK_PACKER packer;
    // start_lab opens a job, and set_slot records the packer's current layout for that job; reset
    // closes it so each case starts empty.
    packer.start_lab(0);
    if (c.at3) packer.set_slot(c.at3, 3);
    if (c.at4) packer.set_slot(c.at4, 4);
    if (c.at5) packer.set_slot(c.at5, 5);
    // The old slot is returned only if the register was in the LAB before, its LUT is back at its
    // old slot, and nothing else sits in that half or in the register's own slot. Otherwise the
    // result is -1.
    EXPECT_EQ(packer.previous_slot(lab_slots, previous, c.reg), c.expected);
    packer.reset();
  }
}

TEST(VeskPackerCanRepack, LabsThatAreNeverRepacked) {
  enum ATOM { PLAIN, ARITH, LOCKED, PR, A2C, SLM_FIRST, SLM_UPPER };
  struct CASE {
    const char* name;
    ATOM atom;
    const char* key;  // a setting, or null
    const char* value;
    bool expected;
  };
  const CASE cases[] = {
      {"plain", PLAIN, nullptr, nullptr, true},
      {"repacking off", PLAIN, "vesk_packer_use_repack", "0", false},
      {"arithmetic LUT", ARITH, nullptr, nullptr, false},
      {"arithmetic LUT allowed", ARITH, "vesk_packer_allow_carry_repack", "1", true},
      {"locked atom", LOCKED, nullptr, nullptr, false},
      {"post-route LUT", PR, nullptr, nullptr, false},
      {"A2C atom", A2C, nullptr, nullptr, false},
      {"A2C atom, per-ALE check", A2C, "vesk_packer_a2c_lab_check", "0", false},
      {"SLM at an ALE's first slot", SLM_FIRST, nullptr, nullptr, false},
      {"SLM at an ALE's first slot allowed", SLM_FIRST, "vesk_packer_allow_slm_repack", "1", true},
      {"SLM in the upper half", SLM_UPPER, nullptr, nullptr, true},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    VESK_LEGAL_FIXTURE f;
    CDB_ATOM_NODE* a = f.lut("a", 2);
    CDB_ATOM_NODE* chain = f.b.arith("chain", {f.b.input("ca")}, 0x2);
    f.b.output("sum", chain);
    CDB_ATOM_NODE* pr = f.b.post_route_lut("pr", {f.b.input("pa")}, 0x2);
    if (c.atom == A2C) f.b.a2c_constraint(a->get_input_term_by_type(DB_DATAA));
    f.start();
    SLOTS slots(60, nullptr);
    // Slot 0 is the first slot of ALE 0 and slot 3 is its upper half, the two SLM cases.
    slots[c.atom == SLM_UPPER ? 3 : 0] = a;
    if (c.atom == ARITH) slots[6] = chain;
    if (c.atom == PR) slots[6] = pr;
    if (c.atom == LOCKED) {
      f.lab_mgr->set_locks_enabled(true);
      f.lab_mgr->set_atom_locked(a, true);
    }
    // The SLM data is restored on a alone, so the slot a sits in is what separates the two SLM
    // cases.
    if (c.atom == SLM_FIRST || c.atom == SLM_UPPER) f.lab_mgr->restore_slm_data(a, {1});
    if (c.key) set_option(c.key, c.value);
    VESK_PACKER packer;
    // No new LUT is passed: the answer depends only on what the slots hold and on the setting.
    EXPECT_EQ(packer.can_repack(slots, nullptr), c.expected);
  }
}

TEST(VeskPackerCanRepack, OnVimoFamiliesTheNewLutNeedsACombinationalOutput) {
  VESK_LEGAL_FIXTURE f(DEV_FAMILY_MORROWDALE);
  CDB_ATOM_NODE* plain = f.lut("plain", 2);
  CDB_ATOM_NODE* chain = f.b.arith("chain", {f.b.input("ca")}, 0x2);
  f.start();
  // With no LAB contents in play, the only thing that can refuse is the new LUT itself: the plain
  // LUT passes, and the arithmetic atom is refused on this family.
  const SLOTS empty(60, nullptr);
  VESK_PACKER packer;
  EXPECT_TRUE(packer.can_repack(empty, plain));
  EXPECT_FALSE(packer.can_repack(empty, chain));
}

}  // namespace
