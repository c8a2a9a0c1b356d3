// The LAB packer: refusals, fed pairs and free placement, the slot order of
// a register packed next to its LUT, and the job closed after every call.
#include <gtest/gtest.h>

#include "cfg/cfg.h"
#include "core/vesk_startup.h"
#include "h/vesk_amu.h"
#include "h/vesk_design.h"
#include "host_test/host_test.h"
#include "lblk/lblk_limits.h"
#include "legal/vesk_packer.h"
#include "modify/vesk_ctree.h"
#include "place/lab_manager.h"
#include "util/vesk_message.h"
#include "vesk_legal_fixture.h"

namespace {

using SLOTS = std::vector<CDB_ATOM_NODE*>;

constexpr auto slot_of = VESK_LEGAL_FIXTURE::slot_of;
constexpr auto set_option = VESK_LEGAL_FIXTURE::set_option;

// A LAB at (1, 0) holding a LUT at slot 0, and a new register fed by a pad.
struct PackerTest : ::testing::Test {
  PackerTest() {
    held = f.lut("held", 3);
    f.b.place(held, 1, 0, 0);
    reg = f.b.reg("reg", f.b.input("d"), f.clk);
  }
  int lab() const { return f.lab_mgr->lab_of_atom(held); }
  bool pack(VESK_PACKER& packer, CDB_ATOM_NODE* a1, CDB_ATOM_NODE* a2, SLOTS* out = nullptr,
            bool* lines = nullptr) {
    SLOTS slots;
    bool too_many = false;
    const bool ok = packer.pack_atoms(lab(), f.slots(lab()), a1, a2, out ? out : &slots, &too_many, false);
    if (lines) *lines = too_many;
    return ok;
  }

  VESK_LEGAL_FIXTURE f;
  CDB_ATOM_NODE* held;
  CDB_ATOM_NODE* reg;
};

// Each refusal leaves the packer idle: the next job starts cleanly on the same packer.
TEST_F(PackerTest, RefusalsOfWholeLabsAndTheSettingsThatLiftThem) {
  struct CASE {
    const char* name;
    const char* key;  // the setting that lifts the refusal, or null
    const char* refusing;
    const char* lifting;
  };
  CDB_ATOM_NODE* pr_lut = f.b.post_route_lut("pr", {f.b.input("p")}, 0x2);
  f.b.place(pr_lut, 1, 0, 3);
  CDB_ATOM_NODE* mapped = f.lut("mapped", 2);
  f.b.place(mapped, 1, 0, 6);
  f.b.a2c_constraint(mapped->get_input_term_by_type(DB_DATAA));
  f.start();
  const std::string before = f.digest();
  const CASE cases[] = {
      {"post-route LUT", "vesk_packer_pr_lab_check", "1", "0"},
      {"A2C mapping", "vesk_packer_a2c_lab_check", "1", "0"},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    host_test::THROWING_INTERNAL_ERRORS throwing;
    set_option("vesk_packer_pr_lab_check", "0");
    set_option("vesk_packer_a2c_lab_check", "0");
    set_option(c.key, c.refusing);
    VESK_PACKER refusing;
    EXPECT_FALSE(pack(refusing, reg, nullptr));
    set_option(c.key, c.lifting);
    VESK_PACKER lifting;
    SLOTS out;
    EXPECT_TRUE(pack(lifting, reg, nullptr, &out));
    EXPECT_NE(slot_of(out, reg), -1);
    EXPECT_FALSE(pack(refusing, reg, nullptr));
    EXPECT_TRUE(pack(lifting, reg, nullptr));  // the job of the first call was closed
  }
  EXPECT_EQ(f.digest(), before);
}

TEST_F(PackerTest, RefusesAFullLabOtherAtomsAndAClockDriverLab) {
  // A full LAB fails the quick test.
  std::vector<CDB_ATOM_NODE*> fillers;
  CDB_ATOM_NODE* p = f.b.input("p");
  for (int s = 3; s < 60; s += 3) {
    fillers.push_back(f.lut(vesk_format("fill%d", s), 1, {p}));
    f.b.place(fillers.back(), 1, 0, s);
  }
  // A LAB holding a LUT-RAM (on a LUT-RAM capable column).
  CDB_ATOM_NODE* ram = f.b.lutram("ram", f.clk, f.b.input("rd"), {f.b.input("ra")});
  f.b.place(ram, 4, 0, 0);
  // A LAB at (2, 1) whose LUT gates a clock.
  CDB_ATOM_NODE* gate = f.b.lut("gate", {f.clk}, 0x2);
  f.b.place(gate, 2, 1, 0);
  f.b.reg("gated", f.b.input("g"), DESIGN_REG_PINS{.clk = gate});
  CDB_ATOM_NODE* lut = f.lut("new", 2);
  f.start();

  VESK_PACKER packer;
  EXPECT_FALSE(pack(packer, lut, nullptr));
  set_option("vesk_packer_check_feasible", "0");
  VESK_PACKER unchecked;
  SLOTS out;
  bool lines = true;
  const int ram_lab = f.lab_mgr->lab_of_atom(ram);
  EXPECT_FALSE(unchecked.pack_atoms(ram_lab, f.slots(ram_lab), reg, nullptr, &out, &lines, false));
  const int gate_lab = f.lab_mgr->lab_of_atom(gate);
  ASSERT_TRUE(VESK_DESIGN::Get()->in_id_set(VESK_DESIGN::Get()->m_clock_driver_locations, gate_lab));
  EXPECT_FALSE(unchecked.pack_atoms(gate_lab, f.slots(gate_lab), reg, nullptr, &out, &lines, false));
  // A LAB with a LUT in the same place that gates nothing takes the register.
  const int plain = f.lab_at(2, 2);
  f.lab_mgr->add_atom_to_lab(lut, plain, 0, 0);
  EXPECT_TRUE(unchecked.pack_atoms(plain, f.slots(plain), reg, nullptr, &out, &lines, false));
}

TEST_F(PackerTest, TooManyLabLinesIsReported) {
  f.start();
  set_option("vesk_packer_check_feasible", "0");
  LBLK_LIMITS limits;
  limits.m_lab_input_lines = 3;  // held uses three
  host_test::LBLK_LIMITS_OVERRIDE narrow(limits);
  VESK_PACKER packer;
  bool lines = false;
  EXPECT_FALSE(pack(packer, reg, nullptr, nullptr, &lines));
  EXPECT_TRUE(lines);
}

TEST_F(PackerTest, AFedPairSharesAHalfAleWithTheRegisterSecondOrElseFirst) {
  CDB_ATOM_NODE* lut = f.lut("lut", 3);
  CDB_ATOM_NODE* fed = f.b.reg("fed", lut, f.clk);
  CDB_ATOM_NODE* shared = f.lut("shared", 3);
  CDB_ATOM_NODE* loaded = f.b.reg("loaded", shared, f.clk);
  f.b.output("o", shared);  // the LUT has another load: not a pair
  CDB_ATOM_NODE* d = f.b.input("dd");
  std::vector<CDB_ATOM_NODE*> seconds;
  for (int h = 0; h < 60; h += 3) seconds.push_back(f.b.reg(vesk_format("second%d", h), d, f.clk));
  f.start();
  VESK_PACKER packer;
  SLOTS out;
  ASSERT_TRUE(pack(packer, fed, lut, &out));
  EXPECT_EQ(slot_of(out, lut), 3);
  EXPECT_EQ(slot_of(out, fed), 5);
  ASSERT_TRUE(pack(packer, loaded, shared, &out));
  EXPECT_EQ(slot_of(out, shared), 3);
  EXPECT_EQ(slot_of(out, loaded), 4);

  // With every second register position taken the pair takes the first one.
  for (int h = 0; h < 60; h += 3) f.lab_mgr->add_atom_to_lab(seconds[h / 3], lab(), h / 6, h % 6 + 2);
  ASSERT_TRUE(pack(packer, fed, lut, &out));
  EXPECT_EQ(slot_of(out, lut), 3);
  EXPECT_EQ(slot_of(out, fed), 4);
}

TEST_F(PackerTest, ARegisterGoesToThePreferredSlotsOfItsLutThenToAnyHalf) {
  struct CASE {
    std::vector<int> taken;
    int expected;
  };
  // Family 50: the LUT at slot 0 prefers 1, then 2; then b + 1, b + 2 of the other halves.
  const CASE cases[] = {{{}, 1}, {{1}, 2}, {{1, 2}, 4}, {{1, 2, 4}, 5}, {{1, 2, 4, 5}, 7}};
  CDB_ATOM_NODE* d = f.b.input("dd");
  std::vector<CDB_ATOM_NODE*> blockers;
  for (int i = 0; i < 4; ++i) blockers.push_back(f.b.reg(vesk_format("block%d", i), d, f.clk));
  f.start();
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.expected);
    for (size_t i = 0; i < c.taken.size(); ++i) f.lab_mgr->add_atom_to_lab(blockers[i], lab(), 0, c.taken[i]);
    VESK_PACKER packer;
    EXPECT_TRUE(packer.try_pack_into_lab(held->get_single_oterm(), reg, held));
    int ale = -1, frag = -1;
    EXPECT_EQ(f.lab_mgr->lab_of_atom(reg, &ale, &frag), lab());
    EXPECT_EQ(ale * 6 + frag, c.expected);
    f.lab_mgr->remove_atom_from_lab(reg);
    for (CDB_ATOM_NODE* blocker : blockers) f.lab_mgr->remove_atom_from_lab(blocker);
  }
}

TEST_F(PackerTest, ADriverOutsideALutPositionIsRefused) {
  CDB_ATOM_NODE* loose = f.lut("loose", 2);
  f.b.place_unslotted(loose, 1, 0);
  f.start();
  VESK_PACKER packer;
  EXPECT_FALSE(packer.try_pack_into_lab(loose->get_single_oterm(), reg, held));
  f.lab_mgr->add_atom_to_lab(loose, lab(), 1, 1);  // a register fragment
  EXPECT_FALSE(packer.try_pack_into_lab(loose->get_single_oterm(), reg, held));
  EXPECT_EQ(f.lab_mgr->lab_of_atom(reg), -1);
}

TEST_F(PackerTest, TheAnchorLabIsCheckedUnlessItHoldsUnslottedAtoms) {
  CDB_ATOM_NODE* anchor = f.b.reg("anchor", held, f.clk);
  f.b.place(anchor, 2, 0, 1);
  CDB_ATOM_NODE* wrong = f.lut("wrong", 1);
  CDB_ATOM_NODE* pending = f.lut("pending", 1);
  f.start();
  const int anchor_lab = f.lab_mgr->lab_of_atom(anchor);
  f.lab_mgr->add_atom_to_lab(wrong, anchor_lab, 3, 2);  // a LUT at a register fragment
  const std::string before = f.digest();
  VESK_PACKER packer;
  EXPECT_FALSE(packer.try_pack_into_lab(held->get_single_oterm(), reg, anchor));
  EXPECT_EQ(f.digest(), before);
  EXPECT_TRUE(f.amu->ctree()->is_empty());

  f.lab_mgr->add_atom_to_lab(pending, anchor_lab, -1, -1);
  EXPECT_TRUE(packer.try_pack_into_lab(held->get_single_oterm(), reg, anchor));
  EXPECT_EQ(f.lab_mgr->lab_of_atom(reg), lab());
}

TEST_F(PackerTest, AnotherLoadOfTheDriverInTheAnchorLabRefuses) {
  CDB_ATOM_NODE* anchor = f.b.reg("anchor", held, f.clk);
  f.b.place(anchor, 2, 0, 1);
  CDB_ATOM_NODE* other = f.b.reg("other", held, f.clk);
  f.b.place(other, 2, 0, 2);
  f.start();
  VESK_PACKER packer;
  EXPECT_FALSE(packer.try_pack_into_lab(held->get_single_oterm(), reg, anchor));
  // An anchor in no LAB names no LAB to keep clear or to check.
  f.lab_mgr->remove_atom_from_lab(anchor);
  EXPECT_TRUE(packer.try_pack_into_lab(held->get_single_oterm(), reg, anchor));
  f.lab_mgr->remove_atom_from_lab(reg);
  f.lab_mgr->add_atom_to_lab(anchor, f.lab_mgr->lab_of_atom(other), 0, 1);
  f.lab_mgr->remove_atom_from_lab(other);
  EXPECT_TRUE(packer.try_pack_into_lab(held->get_single_oterm(), reg, anchor));
}

TEST_F(PackerTest, WithThePerAleSettingAnA2cAtomKeepsRegistersOutOfItsAle) {
  f.b.a2c_constraint(held->get_input_term_by_type(DB_DATAA));
  f.start();
  for (const char* setting : {"1", "0"}) {
    SCOPED_TRACE(setting);
    set_option("vesk_packer_a2c_lab_check", setting);
    VESK_PACKER packer;
    ASSERT_TRUE(packer.try_pack_into_lab(held->get_single_oterm(), reg, held));
    int ale = -1;
    f.lab_mgr->lab_of_atom(reg, &ale);
    // The default never looks at the ALE: the register joins the A2C LUT.
    EXPECT_EQ(ale, std::string(setting) == "1" ? 0 : 1);
    f.lab_mgr->remove_atom_from_lab(reg);
  }
}

}  // namespace
