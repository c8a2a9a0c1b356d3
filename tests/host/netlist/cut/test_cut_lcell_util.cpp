/*
 * Tests the LCELL helpers on single combinational atoms: a narrow mask read back as a six-input
 * mask, input terminals added or dropped to match what a mask reads, and detection of wire LUTs.
 * Each test builds its own netlist, so the tests share no state.
 */
#include <gtest/gtest.h>

#include "cdb/cdb_atom_netlist.h"
#include "cut/cut_lcell_util.h"

namespace {

TEST(CutLcellUtil, NarrowMasksReadAsSixInputValues) {
  CDB_ATOM_NETLIST nl;
  CDB_ATOM_NODE* lut = nl.create_node(CDB_ATOM_LCELL_COMB, "l");
  CUT_LCELL_UTIL::set_lutmask(lut, CDB_LUTMASK(2, 0x6), false);  // XOR of A and B
  // The two-input table 0x6 is binary 0110, and it repeats sixteen times to fill the 64 rows of a
  // six-input mask, which gives 0x6666666666666666.
  EXPECT_EQ(CUT_LCELL_UTIL::get_lutmask(lut), 0x6666666666666666ull);
  // With the last argument false the mask is stored without touching the terminals, so the atom
  // still has no fanin.
  EXPECT_EQ(lut->get_number_of_fanin(), 0);
  EXPECT_EQ(CUT_LCELL_UTIL::max_lutmask_inputs(28), 6);
}

TEST(CutLcellUtil, UpdatingInputsFollowsTheMask) {
  CDB_ATOM_NETLIST nl;
  CDB_ATOM_NODE* src = nl.create_node(CDB_ATOM_FF, "r");
  CDB_ATOM_OTERM* q = src->create_output_term(DB_REG_OUT);
  CDB_ATOM_NODE* lut = nl.create_node(CDB_ATOM_LCELL_COMB, "l");
  lut->create_input_term(DB_DATAB);
  nl.connect(q, lut->create_input_term(DB_DATAF));
  CDB_LUTMASK and_a_c;
  ASSERT_TRUE(and_a_c.set_equation("A&C"));
  const int before = lut->get_input_count();
  // The sum mask is set without updating the terminals, so DATAB stays even though A&C never reads
  // it.
  CUT_LCELL_UTIL::set_sum_lutmask(lut, and_a_c, false);
  EXPECT_EQ(lut->get_input_count(), before);
  EXPECT_NE(lut->get_input_term_by_type(DB_DATAB), nullptr);

  // Passing true makes the terminals follow the mask's support, so the DATAA and DATAC inputs that
  // A&C reads are created.
  CUT_LCELL_UTIL::set_lutmask(lut, and_a_c, true);
  EXPECT_NE(lut->get_input_term_by_type(DB_DATAA), nullptr);
  EXPECT_NE(lut->get_input_term_by_type(DB_DATAC), nullptr);
  EXPECT_EQ(lut->get_input_term_by_type(DB_DATAB), nullptr);  // unused and open: dropped
  EXPECT_NE(lut->get_input_term_by_type(DB_DATAF), nullptr);  // unused but connected: kept
  std::string why;
  // verify writes its reason into why when it fails, and streaming why puts that reason in the
  // failure message.
  EXPECT_TRUE(nl.verify(&why)) << why;
}

TEST(CutLcellUtil, WireLutsPassOneInputThrough) {
  CDB_ATOM_NETLIST nl;
  CDB_ATOM_NODE* lut = nl.create_node(CDB_ATOM_LCELL_COMB, "l");
  CDB_ATOM_ITERM* d = lut->create_input_term(DB_DATAD);
  const struct {
    const char* equation;
    bool wire;
  } cases[] = {{"D", true}, {"!D", false}, {"D&A", false}, {"A|!A", false}};
  // Only the bare "D" passes one input through unchanged: "!D" inverts it, "D&A" reads two inputs
  // and "A|!A" is constant true.
  for (const auto& c : cases) {
    CDB_LUTMASK mask;
    ASSERT_TRUE(mask.set_equation(c.equation));
    CUT_LCELL_UTIL::set_lutmask(lut, mask, false);
    EXPECT_EQ(CUT_LCELL_UTIL::atom_is_wire_lut(lut), c.wire) << c.equation;
    // get_wire_lut_iterm returns the DATAD terminal for a wire and null for every other case.
    EXPECT_EQ(CUT_LCELL_UTIL::get_wire_lut_iterm(lut), c.wire ? d : nullptr) << c.equation;
  }
  // An extended LUT is never a wire.
  lut->set_bit(CDB_ATOM_BITS_EXTENDED_LUT, true);
  CUT_LCELL_UTIL::set_lutmask(lut, CDB_LUTMASK::imask(6, 3).invert(), false);
  EXPECT_FALSE(CUT_LCELL_UTIL::atom_is_wire_lut(lut));
}

}  // namespace
