/*
 * Tests the atom-modification rule check and the duplication utility on a small design. In it an
 * input pad drives a gate LUT, which clocks a register, and a data LUT that feeds the register.
 * refused() runs the check for one operation and returns the mask of refusal flags. The tests show
 * which operations set which flag bits, refusals injected through host_test, and how unmodifiable
 * atoms and atom kinds limit duplication.
 */
#include <gtest/gtest.h>

#include "amm/amm_atom_mod_ops.h"
#include "cdb/cdb_atom_netlist.h"
#include "design_builder.h"
#include "fitcc/fitcc_atom_dup_utility.h"
#include "fitcc/fitcc_atom_mod_drc.h"
#include "fitcc/fitcc_env.h"
#include "host_test/atom_mod_hooks.h"
#include "host_test/host_test.h"

namespace {

class AtomModDrcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host_test::reset_process();
    DESIGN_BUILDER b;
    m_clk_pad = b.input("clkin");
    m_clk_lut = b.lut("clkgate", {m_clk_pad}, 0x1);
    m_data = b.lut("data", {m_clk_pad}, 0x1);
    m_reg = b.reg("r", m_data, m_clk_lut->get_single_oterm());
    b.make_current();
    // The rule check is fetched after make_current, since the fitter environment exists only while
    // a design is current.
    m_drc = FITAPI_FITCC::get_ptr_to_fitcc_env()->get_atom_mod_drc();
  }
  void TearDown() override { host_test::reset_process(); }
  uint64_t refused(CDB_ATOM_NODE* atom, e_AMM_ATOM_MOD_OPS op) {
    // Flags start with every bit set, so a call that never writes them fails the
    // allowed-versus-zero check below.
    uint64_t flags = ~uint64_t{0};
    const bool allowed = m_drc->atom_mod_allowed_for_operation(atom->get_single_oterm(), op, nullptr,
                                                              &flags, nullptr, false);
    EXPECT_EQ(allowed, flags == 0);
    return flags;
  }

  CDB_ATOM_NODE *m_clk_pad = nullptr, *m_clk_lut = nullptr, *m_data = nullptr, *m_reg = nullptr;
  FITCC_ATOM_MOD_DRC* m_drc = nullptr;
};

TEST_F(AtomModDrcTest, LoadsRefuseDuplicationAndMergingOnly) {
  // The gate drives a global clock input: flags 7 and 8.
  EXPECT_EQ(refused(m_clk_lut, AMM_OP_DUPLICATE), amm_flag(7) | amm_flag(8));
  EXPECT_EQ(refused(m_clk_lut, AMM_OP_MERGE), amm_flag(7) | amm_flag(8));
  EXPECT_EQ(refused(m_clk_lut, AMM_OP_RETIME), 0u);
  EXPECT_EQ(refused(m_data, AMM_OP_DUPLICATE), 0u);
  // Using the register's data input as DB_ACLR makes duplicating its driver refuse with flag 17
  // alone.
  m_reg->get_input_term_by_type(DB_DATA_IN)->set_usage_as(DB_ACLR);
  EXPECT_EQ(refused(m_data, AMM_OP_DUPLICATE), amm_flag(17));
}

TEST_F(AtomModDrcTest, TestRefusalsAndUnmodifiableAtoms) {
  host_test::set_atom_mod_refusal(m_data, AMM_OP_RETIME, amm_flag(35));
  EXPECT_EQ(refused(m_data, AMM_OP_RETIME), amm_flag(35));
  EXPECT_EQ(refused(m_data, AMM_OP_RESYNTHESIS), 0u);
  // Setting the injected refusal to 0 removes it again.
  host_test::set_atom_mod_refusal(m_data, AMM_OP_RETIME, 0);
  EXPECT_EQ(refused(m_data, AMM_OP_RETIME), 0u);
  m_data->set_modifiable(false);
  EXPECT_EQ(refused(m_data, AMM_OP_LUT_REWRITE), amm_flag(0));
  // A null flags pointer is accepted, and the call still answers false.
  EXPECT_FALSE(m_drc->atom_mod_allowed_for_operation(m_data->get_single_oterm(), AMM_OP_RETIME,
                                                     nullptr, nullptr, nullptr, false));
}

TEST_F(AtomModDrcTest, FlagTextsExistBelowForty) {
  EXPECT_STREQ(amm_get_flag_user_str(8), "Output drives clock inputs");
  EXPECT_NE(amm_get_flag_user_str(39), nullptr);
  // Flag texts exist for 0 through 39; 40 and negative values give nullptr.
  EXPECT_EQ(amm_get_flag_user_str(40), nullptr);
  EXPECT_EQ(amm_get_flag_user_str(-1), nullptr);
}

TEST_F(AtomModDrcTest, OnlyModifiableLutsAndRegistersAreDuplicated) {
  FITCC_ATOM_DUP_UTILITY* dup = FITAPI_FITCC::get_ptr_to_fitcc_env()->get_atom_dup_util();
  // A register may be duplicated through its register output only, and a pad not at all.
  EXPECT_TRUE(dup->can_duplicate(m_reg, DB_REG_OUT));
  EXPECT_FALSE(dup->can_duplicate(m_reg, DB_COMB_OUT));
  EXPECT_TRUE(dup->can_duplicate(m_data, DB_COMB_OUT));
  EXPECT_FALSE(dup->can_duplicate(m_clk_pad, DB_COMB_OUT));
  m_data->set_modifiable(false);
  EXPECT_FALSE(dup->can_duplicate(m_data, DB_COMB_OUT));
}

}  // namespace
