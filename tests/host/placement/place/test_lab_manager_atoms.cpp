// The LAB manager's queries that read the atoms themselves.
#include <gtest/gtest.h>

#include "design_builder.h"
#include "lblk/lblk_lab.h"
#include "place/lab_manager.h"

namespace {

// Each test gets its own builder holding one clock and one input, plus a manager. Tests add LABs
// and atoms as they need them.
class LabManagerAtomsTest : public ::testing::Test {
 protected:
  DESIGN_BUILDER m_b;
  CDB_ATOM_OTERM* m_clk = m_b.clock("clk", 1000);
  CDB_ATOM_NODE* m_a = m_b.input("a");
  FMAIN_LAB_MANAGER m_mgr{50};
};

// The ALE view is cached. It starts stale and absent, update_ale builds it from the slotted atoms,
// and either note_ale_change or an edit of the ALE marks it stale again.
TEST_F(LabManagerAtomsTest, AleViewsFollowChanges) {
  m_mgr.create_lab_database(1);
  CDB_ATOM_NODE* lut = m_b.lut("lut", {m_a}, 0x2);
  CDB_ATOM_NODE* q = m_b.reg("q", lut, m_clk);
  EXPECT_TRUE(m_mgr.ale_needs_update(0, 2));
  EXPECT_EQ(m_mgr.get_ale(0, 2), nullptr);
  m_mgr.add_atom_to_lab(lut, 0, 2, 0);
  m_mgr.add_atom_to_lab(q, 0, 2, 1);
  m_mgr.update_ale(0, 2);
  EXPECT_FALSE(m_mgr.ale_needs_update(0, 2));
  const LBLK_ALE* ale = m_mgr.get_ale(0, 2);
  ASSERT_NE(ale, nullptr);
  EXPECT_TRUE(ale->is_legal());
  // lut sits in fragment 0 and q in fragment 1 of the same ALE, and lut drives q's data input, so
  // that input is the one dedicated connection listed.
  EXPECT_EQ(ale->get_dedicated_connections(),
            std::vector<CDB_ATOM_ITERM*>{q->get_input_term_by_type(DB_DATA_IN)});

  m_mgr.note_ale_change(0, 2);
  EXPECT_TRUE(m_mgr.ale_needs_update(0, 2));
  m_mgr.update_ale(0, 2);
  m_mgr.remove_atom_from_lab(lut);  // an edit marks its ALE too
  EXPECT_TRUE(m_mgr.ale_needs_update(0, 2));
  m_mgr.note_ale_change(-1, -1);  // an atom that was in no slot: nothing to note
}

// Deleting the atom through the netlist alone, with no manager call, clears its slot and its LAB
// entry, and verify still passes.
TEST_F(LabManagerAtomsTest, DeletedAtomLeavesItsSlot) {
  m_mgr.create_lab_database(1);
  CDB_ATOM_NODE* lut = m_b.lut("lut", {m_a}, 0x2);
  m_mgr.add_atom_to_lab(lut, 0, 0, 3);
  m_b.netlist().delete_atom_now(lut);
  EXPECT_EQ(m_mgr.lab_slots(0)[3], nullptr);
  EXPECT_EQ(m_mgr.lab_of_atom(lut), -1);
  EXPECT_TRUE(m_mgr.verify());
}

// lut_pin_mode returns 1 for either end of a carry link and sets count. A LUT without a slot, a
// register and a LUT the manager never saw all give -1.
TEST_F(LabManagerAtomsTest, LutPinModes) {
  m_mgr.create_lab_database(1);
  CDB_ATOM_NODE* plain = m_b.lut("plain", {m_a}, 0x2);
  CDB_ATOM_NODE* carry = m_b.lut("carry", {m_a}, 0x2);
  CDB_ATOM_NODE* loose = m_b.lut("loose", {m_a}, 0x2);
  CDB_ATOM_NODE* q = m_b.reg("q", plain, m_clk);
  m_b.netlist().connect(plain->create_output_term(DB_CARRY_OUT), carry->create_input_term(DB_CARRY_IN));
  m_mgr.add_atom_to_lab(plain, 0, 0, 0);
  m_mgr.add_atom_to_lab(carry, 0, 0, 3);
  // An ALE and fragment of -1 put loose in LAB 0 without a slot.
  m_mgr.add_atom_to_lab(loose, 0, -1, -1);
  m_mgr.add_atom_to_lab(q, 0, 0, 1);
  bool count = false;
  EXPECT_EQ(m_mgr.lut_pin_mode(carry, &count), 1);  // carry in
  EXPECT_TRUE(count);
  EXPECT_EQ(m_mgr.lut_pin_mode(plain, &count), 1);  // carry out
  EXPECT_EQ(m_mgr.lut_pin_mode(loose, &count), -1);  // no slot
  EXPECT_EQ(m_mgr.lut_pin_mode(q, &count), -1);      // not a LUT
  EXPECT_EQ(m_mgr.lut_pin_mode(m_b.lut("outside", {m_a}, 0x2), &count), -1);
}

// With one clock allowed per row, the chip-level view counts clocks by row: left and right share y
// 4, and other_row is at y 5.
TEST_F(LabManagerAtomsTest, ChipLevelViewLimitsClocksPerRow) {
  LBLK_LIMITS limits;
  limits.m_row_clocks = 1;
  host_test::LBLK_LIMITS_OVERRIDE override(limits);
  const int left = m_mgr.add_lab(1, 4);
  const int right = m_mgr.add_lab(2, 4);
  const int other_row = m_mgr.add_lab(1, 5);
  CDB_ATOM_OTERM* clk2 = m_b.clock("clk2", 1000);
  m_mgr.add_atom_to_lab(m_b.reg("q", m_a, m_clk), left, 0, 1);
  // The chip view is refreshed after left gets its clk register, so the acceptance checks below
  // see that clock.
  m_mgr.refresh_lchip();

  LBLK_TX_ON_ATOMS tx;
  tx.add_atom(m_b.reg("r", m_a, clk2), 1);
  // state is a candidate LAB whose slot 1 holds a register on clk2.
  LBLK_LAB state;
  ASSERT_TRUE(state.apply(tx, LBLK_OPTS()));
  EXPECT_FALSE(m_mgr.accepts_lab_in_lchip(right, &state));  // a second clock in row 4
  EXPECT_TRUE(m_mgr.accepts_lab_in_lchip(other_row, &state));
  EXPECT_TRUE(m_mgr.accepts_lab_in_lchip(left, &state));  // replaces the LAB's own clock

  LBLK_TX_ON_ATOMS same;
  same.add_atom(m_b.reg("s", m_a, m_clk), 1);
  // Slot 1 now takes a register on clk, the clock row 4 already has, and right is accepted.
  ASSERT_TRUE(state.apply(same, LBLK_OPTS()));
  EXPECT_TRUE(m_mgr.accepts_lab_in_lchip(right, &state));
}


// load_placement rebuilds the manager from the atoms' locations. LABs appear for the device, atoms
// placed in the netlist land in their slots, and an atom only added to the manager is dropped.
TEST_F(LabManagerAtomsTest, LoadsThePlacementOfADesign) {
  CDB_ATOM_NODE* lut = m_b.lut("lut", {m_a}, 0x2);
  CDB_ATOM_NODE* q = m_b.reg("q", lut, m_clk);
  CDB_ATOM_NODE* floating = m_b.reg("floating", lut, m_clk);
  m_b.place(lut, 1, 0, 9);
  m_b.place(q, 1, 0, 10);
  m_mgr.create_lab_database(1);
  m_mgr.add_atom_to_lab(floating, 0, -1, -1);  // forgotten by the load

  m_mgr.load_placement(m_b.netlist(), *m_b.device());
  const int lab = m_mgr.fetch_lab_id_at_location(1, 0);
  ASSERT_GE(lab, 0);
  EXPECT_GT(m_mgr.num_labs(), 1);
  int ale = -1, frag = -1;
  EXPECT_EQ(m_mgr.lab_of_atom(lut, &ale, &frag), lab);
  // Slot 9 reads back as ALE 1, fragment 3, which matches six slots per ALE: 1 * 6 + 3 = 9.
  EXPECT_EQ(ale, 1);
  EXPECT_EQ(frag, 3);
  EXPECT_EQ(m_mgr.lab_slots(lab)[10], q);
  EXPECT_EQ(m_mgr.lab_of_atom(floating), -1);
  EXPECT_EQ(m_mgr.lab_of_atom(m_a), -1);
  EXPECT_TRUE(m_mgr.verify());
  float x = 0, y = 0;
  ASSERT_TRUE(m_mgr.get_lab_location(lab, x, y));
  EXPECT_FLOAT_EQ(x, 1.0f);
  EXPECT_FLOAT_EQ(y, 0.0f);
}

}  // namespace
