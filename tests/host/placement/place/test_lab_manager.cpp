/*
 * Exercises FMAIN_LAB_MANAGER, which records which LAB, ALE and fragment each atom occupies, or
 * keeps it in a LAB without a slot. It also holds LAB sites and locations, per-LAB flags,
 * per-terminal settings, SLM data and register lists. It derives legal input-pin masks and fills
 * LBLK_OPTS from its family. verify checks that the atom and slot records agree after each change.
 */
#include <gtest/gtest.h>

#include <tuple>

#include "host_test/host_test.h"
#include "place/lab_manager.h"

namespace {

class LabManagerTest : public ::testing::Test {
 protected:
  // The family is 50 and there are three LABs, numbered 0 to 2.
  LabManagerTest() : m_mgr(50) { m_mgr.create_lab_database(3); }
  CDB_ATOM_NODE* atom(int i) { return reinterpret_cast<CDB_ATOM_NODE*>(&m_atoms[i]); }
  const CDB_ATOM_ITERM* iterm(int i) { return reinterpret_cast<CDB_ATOM_ITERM*>(&m_iterms[i]); }

  std::tuple<int, int, int> where(int i) {
    // Starting at -2 shows that lab_of_atom writes both outputs, giving -1 for an atom without a
    // slot.
    int ale = -2, frag = -2;
    const int lab = m_mgr.lab_of_atom(atom(i), &ale, &frag);
    return {lab, ale, frag};
  }
  void expect_consistent() {
    std::string why;
    EXPECT_TRUE(m_mgr.verify(&why)) << why;
  }

  FMAIN_LAB_MANAGER m_mgr;
  long m_atoms[10] = {};
  long m_iterms[10] = {};
};

TEST_F(LabManagerTest, AddRemoveAndMoveStayConsistent) {
  using W = std::tuple<int, int, int>;
  m_mgr.add_atom_to_lab(atom(0), 0, 2, 3);
  m_mgr.add_atom_to_lab(atom(1), 0, -1, -1);
  m_mgr.add_atom_to_lab(atom(2), 1, 9, 5);
  expect_consistent();
  EXPECT_EQ(where(0), W(0, 2, 3));
  EXPECT_EQ(where(1), W(0, -1, -1));
  // The slot index is ale * 6 + frag: (2, 3) gives 15, (4, 0) gives 24 and (9, 5) gives 59.
  EXPECT_EQ(m_mgr.lab_slots(0)[15], atom(0));

  // Adding an atom that is already placed moves it and frees its old slot.
  m_mgr.add_atom_to_lab(atom(0), 0, 4, 0);  // move inside the LAB
  m_mgr.add_atom_to_lab(atom(1), 0, 2, 3);  // the freed slot takes the unslotted atom
  m_mgr.add_atom_to_lab(atom(2), 2, -1, -1);  // to another LAB, without a slot
  expect_consistent();
  EXPECT_EQ(m_mgr.lab_slots(0)[24], atom(0));
  EXPECT_EQ(m_mgr.lab_slots(0)[15], atom(1));
  EXPECT_EQ(m_mgr.lab_slots(1)[59], nullptr);
  EXPECT_TRUE(m_mgr.lab_unslotted_atoms(0).empty());
  EXPECT_EQ(where(2), W(2, -1, -1));

  std::vector<CDB_ATOM_NODE*> atoms;
  m_mgr.lab_atoms(0, atoms);
  // The atoms come back in slot order here: slot 15 before slot 24.
  EXPECT_EQ(atoms, (std::vector<CDB_ATOM_NODE*>{atom(1), atom(0)}));

  m_mgr.remove_atom_from_lab(atom(1));
  m_mgr.remove_atom_from_lab(atom(2));
  m_mgr.remove_atom_from_lab(atom(3));  // in no LAB: nothing happens
  expect_consistent();
  EXPECT_EQ(m_mgr.lab_slots(0)[15], nullptr);
  EXPECT_EQ(where(1), W(-1, -1, -1));
  EXPECT_TRUE(m_mgr.lab_unslotted_atoms(2).empty());
}

TEST_F(LabManagerTest, BadPositionsAreInternalErrors) {
  // While this object lives, internal errors throw instead of stopping the process.
  host_test::THROWING_INTERNAL_ERRORS throwing;
  m_mgr.add_atom_to_lab(atom(0), 0, 0, 0);
  EXPECT_THROW(m_mgr.add_atom_to_lab(atom(1), 0, 0, 0), host_test::INTERNAL_ERROR);  // occupied
  // LAB 3 is past the three LABs, ALE 10 is past ALEs 0 to 9, and a fragment of -1 is accepted
  // only together with an ALE of -1.
  EXPECT_THROW(m_mgr.add_atom_to_lab(atom(1), 3, 0, 0), host_test::INTERNAL_ERROR);
  EXPECT_THROW(m_mgr.add_atom_to_lab(atom(1), 0, 10, 0), host_test::INTERNAL_ERROR);
  EXPECT_THROW(m_mgr.add_atom_to_lab(atom(1), 0, 0, -1), host_test::INTERNAL_ERROR);
  EXPECT_THROW(m_mgr.lab_slots(-1), host_test::INTERNAL_ERROR);
  expect_consistent();
  // The failed adds leave atom(1) in no LAB.
  EXPECT_EQ(m_mgr.lab_of_atom(atom(1)), -1);
}

TEST_F(LabManagerTest, SitesAndLocations) {
  float x = 0, y = 0;
  EXPECT_FALSE(m_mgr.get_lab_location(0, x, y));
  m_mgr.set_lab_location(0, 3.5f, 7.49f, 0);
  ASSERT_TRUE(m_mgr.get_lab_location(0, x, y));
  EXPECT_FLOAT_EQ(x, 3.5f);
  EXPECT_FLOAT_EQ(y, 7.49f);
  // A location set by set_lab_location does not register a site, so site lookup finds nothing.
  EXPECT_EQ(m_mgr.fetch_lab_id_at_location(3, 7), -1);  // a location is not a site

  // add_lab appends after LABs 0 to 2 and registers both the site and a location with the same
  // coordinates.
  const int lab = m_mgr.add_lab(4, 2);
  EXPECT_EQ(lab, 3);
  EXPECT_EQ(m_mgr.fetch_lab_id_at_location(4, 2), lab);
  ASSERT_TRUE(m_mgr.get_lab_location(lab, x, y));
  EXPECT_FLOAT_EQ(x, 4.0f);
  EXPECT_FLOAT_EQ(y, 2.0f);

  m_mgr.add_atom_to_lab(atom(0), lab, 0, 0);
  m_mgr.create_lab_database(2);  // a new database forgets LABs, sites and atoms
  EXPECT_EQ(m_mgr.num_labs(), 2);
  EXPECT_EQ(m_mgr.fetch_lab_id_at_location(4, 2), -1);
  EXPECT_EQ(m_mgr.lab_of_atom(atom(0)), -1);
}

TEST_F(LabManagerTest, FlagsLocksAndTerminalSettings) {
  EXPECT_TRUE(m_mgr.is_lab_modifiable(1));
  m_mgr.set_lab_modifiable(1, false);
  m_mgr.set_lab_excluded(2, true);
  EXPECT_FALSE(m_mgr.is_lab_modifiable(1));
  EXPECT_FALSE(m_mgr.is_lab_excluded(1));
  EXPECT_TRUE(m_mgr.is_lab_excluded(2));

  m_mgr.set_atom_locked(atom(0), true);
  EXPECT_TRUE(m_mgr.is_atom_locked(atom(0)));
  // Locking one atom does not turn on locks for the manager.
  EXPECT_FALSE(m_mgr.locks_enabled());

  m_mgr.set_dedicated_disable(iterm(0));
  EXPECT_TRUE(m_mgr.has_dedicated_disable(iterm(0)));
  EXPECT_FALSE(m_mgr.has_dedicated_disable(iterm(1)));

  m_mgr.set_a2c_metadata(iterm(2));
  m_mgr.clear_a2c_metadata(iterm(2));
  m_mgr.set_a2c_metadata(iterm(3));
  EXPECT_FALSE(m_mgr.has_a2c_metadata(iterm(2)));
  EXPECT_TRUE(m_mgr.has_a2c_metadata(iterm(3)));

  std::vector<CDB_ATOM_NODE*> regs;
  m_mgr.add_lab_rfpar_reg(1, atom(4));
  m_mgr.lab_rfpar_regs(1, regs);
  EXPECT_EQ(regs, std::vector<CDB_ATOM_NODE*>{atom(4)});
  // The output vector is overwritten rather than appended to, so the atom(4) left from the call
  // above is cleared.
  m_mgr.lab_rfpar_regs(0, regs);
  EXPECT_TRUE(regs.empty());
}

TEST_F(LabManagerTest, SlmDataRoundTrip) {
  EXPECT_FALSE(m_mgr.lut_is_slm(atom(0)));
  m_mgr.restore_slm_data(atom(0), {7, 9});
  EXPECT_TRUE(m_mgr.lut_is_slm(atom(0)));
  std::vector<int> data;
  // When given a pointer, remove_slm_data hands back the stored data, which is then restored
  // below.
  m_mgr.remove_slm_data(atom(0), &data);
  EXPECT_EQ(data, (std::vector<int>{7, 9}));
  EXPECT_FALSE(m_mgr.lut_is_slm(atom(0)));
  m_mgr.remove_slm_data(atom(0));  // nothing left: harmless
  m_mgr.restore_slm_data(atom(0), data);
  EXPECT_TRUE(m_mgr.lut_is_slm(atom(0)));
}

TEST_F(LabManagerTest, LegalInputPins) {
  EXPECT_EQ(m_mgr.pin_mask_unit(), 1);
  EXPECT_EQ(m_mgr.max_ale_input_sources(), 8);
  // The ALE input limit comes from the family passed to the constructor.
  EXPECT_EQ(FMAIN_LAB_MANAGER(48).max_ale_input_sources(), 6);
  struct CASE {
    int input, mode;
    bool a2c;
    int mask;
  } cases[] = {
      {2, 0, false, 0x3f},  // any pin of a plain LUT
      {2, 1, false, 0x0f},  // arithmetic: DATAA..DATAD swap among themselves
      {4, 1, false, 0x10},  // arithmetic: DATAE stays
      {2, 0, true, 0x04},   // pinned by its cell assignment
      {2, -1, false, 0x04},
  };
  for (const CASE& c : cases) {
    if (c.a2c) m_mgr.set_a2c_metadata(iterm(0));
    EXPECT_EQ(m_mgr.legal_input_pins(c.input, c.mode, iterm(0)), c.mask) << c.input << "/" << c.mode;
    // Clearing after every case stops the a2c setting from reaching the next case.
    m_mgr.clear_a2c_metadata(iterm(0));
  }
}

TEST_F(LabManagerTest, OptionsCarryTheFamily) {
  LBLK_OPTS opts;
  EXPECT_EQ(opts.m_mode, 2);
  EXPECT_EQ(opts.m_family, -1);
  m_mgr.fill_lblk_opts(&opts);
  EXPECT_EQ(opts.m_family, 50);
  // These checks read LBLK_OPTS as raw bytes at fixed offsets, so they depend on the field layout
  // of that struct.
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&opts);
  EXPECT_EQ(bytes[4], 1);
  EXPECT_EQ(bytes[5], 0);
  EXPECT_EQ(bytes[25], 1);
}

}  // namespace
