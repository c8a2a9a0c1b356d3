// A LAB edit that moves an atom is seen by the timing netlist in place.
#include <gtest/gtest.h>

#include <vector>

#include "design/host_design.h"
#include "design_builder.h"
#include "fmain/fmain_vpr_facade.h"
#include "place/lab_manager.h"
#include "sta/sta.h"
#include "tdc/tdc_accessories.h"
#include "tdb/tdb_netlist.h"
#include "vesk_test_support.h"

namespace {

class LabManagerTimingTest : public ::testing::Test {
 protected:
  // Setup slack of every input and output node of the atoms, by atom order.
  std::vector<int> slacks() {
    TDB_NETLIST* tdb = tdc_get_accessories()->get_tdb_netlist();
    sta_increm_update_timing();
    std::vector<int> out;
    for (CDB_ATOM_NODE* atom : {m_r0, m_lut, m_r1}) {
      for (CDB_ATOM_ITERM* iterm : atom->iterms())
        for (const auto& [domain, values] : sta_get_node_wns_map(tdb->get_tdb_node_from_iterm(iterm), true))
          out.push_back(values[1]);
      for (CDB_ATOM_OTERM* oterm : atom->oterms())
        for (const auto& [domain, values] : sta_get_node_wns_map(tdb->get_tdb_node_from_oterm(oterm), true))
          out.push_back(values[1]);
    }
    return out;
  }
  // The same from a timing netlist built afresh.
  std::vector<int> fresh_slacks() {
    tdc_create_timing_netlist(*m_design);
    return slacks();
  }

  // r0, the LUT and r1 in those slots of the LAB at (1, 0), timed.
  FMAIN_LAB_MANAGER* place_and_time(int r0_slot, int lut_slot, int r1_slot) {
    m_b.place(m_r0, 1, 0, r0_slot);
    m_b.place(m_lut, 1, 0, lut_slot);
    m_b.place(m_r1, 1, 0, r1_slot);
    m_design = m_b.make_current();
    tdc_create_timing_netlist(*m_design);
    return m_design->facade().get_lab_mgr();
  }

  ~LabManagerTimingTest() override { host_test::reset_process(); }

  // Before the builder: a reset clears the devices too.
  struct RESET {
    RESET() { host_test::reset_process(); }
  } m_reset;
  DESIGN_BUILDER m_b{DEV_FAMILY_MORROWDALE, 12};
  CDB_ATOM_OTERM* m_clk = m_b.clock("clk", 2000);
  CDB_ATOM_NODE* m_r0 = m_b.reg("r0", m_b.input("a"), m_clk);
  CDB_ATOM_NODE* m_lut = m_b.lut("lut", {m_r0}, 0x1);
  CDB_ATOM_NODE* m_r1 = m_b.reg("r1", m_lut, m_clk);
  HOST_DESIGN* m_design = nullptr;
};

TEST_F(LabManagerTimingTest, MovingAPlacedAtomToAnotherLabRetimesItsConnections) {
  FMAIN_LAB_MANAGER* labs = place_and_time(1, 6, 7);
  const int far = labs->add_lab(9, 5);
  const std::vector<int> before = slacks();

  labs->add_atom_to_lab(m_lut, far, -1, -1);
  const std::vector<int> moved = slacks();
  EXPECT_NE(moved, before);
  EXPECT_EQ(moved, fresh_slacks());

  // A slot change inside the LAB changes no position and no delay.
  labs->add_atom_to_lab(m_lut, far, 2, 0);
  EXPECT_EQ(slacks(), moved);

  labs->add_atom_to_lab(m_lut, labs->lab_of_atom(m_r0), 1, 0);
  EXPECT_EQ(slacks(), before);
  // Back to its own estimated position, the same place, but out of r1's
  // half-ALE: r1's data input loses its dedicated path.
  labs->remove_atom_from_lab(m_lut);
  const std::vector<int> unslotted = slacks();
  EXPECT_NE(unslotted, before);
  EXPECT_EQ(unslotted, fresh_slacks());
}

// Whether a register's data input takes the dedicated path follows the LUT's
// slot: into the register's half-ALE and out again, within one LAB (no
// position changes), is seen in place, as a timing netlist built afresh sees it.
TEST_F(LabManagerTimingTest, ASlotChangeThatDecidesTheDedicatedPathRetimesIt) {
  FMAIN_LAB_MANAGER* labs = place_and_time(1, 3, 7);
  const std::vector<int> routed = slacks();
  EXPECT_FALSE(labs->has_dedicated_path(m_r1->get_input_term_by_type(DB_DATA_IN)));

  labs->add_atom_to_lab(m_lut, labs->lab_of_atom(m_r1), 1, 0);
  EXPECT_TRUE(labs->has_dedicated_path(m_r1->get_input_term_by_type(DB_DATA_IN)));
  const std::vector<int> dedicated = slacks();
  EXPECT_NE(dedicated, routed);
  EXPECT_EQ(dedicated, fresh_slacks());

  labs->add_atom_to_lab(m_lut, labs->lab_of_atom(m_r1), 1, 3);  // the other half of the ALE
  EXPECT_FALSE(labs->has_dedicated_path(m_r1->get_input_term_by_type(DB_DATA_IN)));
  EXPECT_EQ(slacks(), routed);
  EXPECT_EQ(fresh_slacks(), routed);
}

}  // namespace
