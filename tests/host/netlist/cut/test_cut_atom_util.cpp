/*
 * Exercises netlist queries used by the cut layer: register marks and terminal kinds, per-port
 * polarity and inversion, where fanin and fanout cones stop around pads, and a factory prototype
 * that has no netlist. It also covers the CGA bool and enum data interface and the ordered
 * parameter list.
 */
#include <gtest/gtest.h>

#include "cdb/cdb_atom_factory.h"
#include "cdb/cdb_atom_netlist.h"
#include "cga/cga.h"
#include "cut/cut_atom_util.h"
#include "cut/cut_parameter_util.h"

namespace {

TEST(CutAtomUtil, RegisterMarksAndTerminalKinds) {
  CDB_ATOM_NETLIST nl;
  CDB_ATOM_NODE* reg = nl.create_node(CDB_ATOM_FF, "r");
  CDB_ATOM_NODE* lut = nl.create_node(CDB_ATOM_LCELL_COMB, "l");
  reg->set_bit(CDB_ATOM_BITS_VIMO_MARKED, true);
  lut->set_bit(CDB_ATOM_BITS_VIMO_MARKED, true);
  EXPECT_TRUE(CUT_ATOM_UTIL::is_vimo_marked_reg(reg));
  EXPECT_FALSE(CUT_ATOM_UTIL::is_vimo_marked_reg(lut));  // only registers carry the mark
  EXPECT_FALSE(CUT_ATOM_UTIL::is_lab_marked_reg(reg));

  CDB_ATOM_ITERM* aclr = reg->create_input_term(DB_ACLR);
  CDB_ATOM_ITERM* sclr = reg->create_input_term(DB_SCLR);
  // The SCLR port still reports sclear after set_usage_as(DB_ACLR), while the real ACLR port does
  // not.
  sclr->set_usage_as(DB_ACLR);
  EXPECT_FALSE(CUT_ATOM_UTIL::is_clear_iterm_sclear(aclr));
  EXPECT_TRUE(CUT_ATOM_UTIL::is_clear_iterm_sclear(sclr));
  EXPECT_TRUE(CUT_ATOM_UTIL::is_iterm_clock(reg->create_input_term(DB_CLOCK)));
  EXPECT_FALSE(CUT_ATOM_UTIL::is_iterm_clock(aclr));
  EXPECT_TRUE(CUT_ATOM_UTIL::must_be_in_periphery(nl.create_node(CDB_ATOM_IO_PAD)));
  EXPECT_FALSE(CUT_ATOM_UTIL::must_be_in_periphery(reg));

  // Polarity and programmable inversion by port type.
  EXPECT_FALSE(lut->get_input_polarity(DB_DATAC));
  EXPECT_FALSE(reg->get_input_polarity(DB_ACLR));
  EXPECT_TRUE(reg->get_input_polarity(DB_SCLR));
  EXPECT_TRUE(reg->has_programmable_inversion(DB_ENA));
  EXPECT_FALSE(reg->has_programmable_inversion(DB_DATA_IN));
  EXPECT_FALSE(lut->has_programmable_inversion(DB_DATAA));
}

TEST(CdbWriterQueries, ConesStopNextToPads) {
  CDB_ATOM_NETLIST nl;
  CDB_ATOM_NODE* pad_in = nl.create_node(CDB_ATOM_IO_PAD, "in");
  CDB_ATOM_NODE* reg = nl.create_node(CDB_ATOM_FF, "r");
  CDB_ATOM_NODE* lut = nl.create_node(CDB_ATOM_LCELL_COMB, "l");
  CDB_ATOM_NODE* pad_out = nl.create_node(CDB_ATOM_IO_PAD, "out");
  nl.connect(pad_in->create_output_term(DB_COMB_OUT), reg->create_input_term(DB_DATA_IN));
  nl.connect(reg->create_output_term(DB_REG_OUT), lut->create_input_term(DB_DATAA));
  nl.connect(lut->create_output_term(DB_COMB_OUT), pad_out->create_input_term(DB_DATA_IN));
  const struct {
    const CDB_ATOM_NODE* atom;
    bool fanin_stop, fanout_stop;
  } cases[] = {{pad_in, true, true}, {reg, true, false}, {lut, false, true}, {pad_out, true, true}};
  for (const auto& c : cases) {
    EXPECT_EQ(c.atom->is_fanin_stop(), c.fanin_stop) << c.atom->get_name();
    EXPECT_EQ(c.atom->is_fanout_stop(), c.fanout_stop) << c.atom->get_name();
  }
  EXPECT_TRUE(pad_out->has_output_enable());
  EXPECT_FALSE(reg->has_output_enable());
  EXPECT_FALSE(lut->is_output_port_excluded(DB_COMB_OUT));
  EXPECT_TRUE(lut->is_output_port_excluded(DB_SUM_OUT));
}

TEST(CutAtomUtil, PrototypeRegisterAnswersPortQueries) {
  // The prototype belongs to no netlist and has no id, yet it answers port queries; the test owns
  // it and deletes it.
  CDB_ATOM_NODE* proto = CDB_ATOM_FACTORY::create_node(28, CDB_ATOM_FF, false, true);
  EXPECT_EQ(proto->get_parent_netlist(), nullptr);
  EXPECT_EQ(proto->get_id(), CDB_ATOM_NO_ID);
  EXPECT_TRUE(proto->has_programmable_inversion(DB_SCLR));
  EXPECT_FALSE(proto->get_input_polarity(DB_ACLR));
  EXPECT_TRUE(proto->get_input_polarity(DB_ENA));
  delete proto;
}

TEST(CgaInterface, BoolAndEnumData) {
  CDB_ATOM_NETLIST nl;
  CDB_ATOM_NODE* reg = nl.create_node(CDB_ATOM_FF, "r");
  CDB_ATOM_NODE* lut = nl.create_node(CDB_ATOM_LCELL_COMB, "l");
  CGA_INTERFACE* cga = cga_current_interface();
  ASSERT_NE(cga, nullptr);
  bool value = true;
  EXPECT_FALSE(cga->get_bool_data(reg, CGA_BOOL_DATA_POWER_UP_DONT_CARE, value));
  // A false return marks the value as absent.
  EXPECT_TRUE(value);  // left alone when absent
  cga->set_bool_data(reg, CGA_BOOL_DATA_FF_BYPASS, true);
  EXPECT_TRUE(CUT_VIMO_UTIL::is_ff_bypassed(reg));
  // For this id, the result follows the default given as the last argument, whether that is true
  // or false.
  EXPECT_TRUE(cut_cga_get_bool_data(reg, 46, true));
  EXPECT_FALSE(cut_cga_get_bool_data(reg, 46, false));

  int delay = -1;
  EXPECT_TRUE(cga->get_enum_data(reg, CGA_ENUM_DATA_CLOCK_DELAY, delay));
  // A register reports a clock delay of 0 before any delay is set, while a LUT reports none.
  EXPECT_EQ(delay, 0);
  EXPECT_FALSE(cga->get_enum_data(lut, CGA_ENUM_DATA_CLOCK_DELAY, delay));
  cga->set_enum_data(reg, CGA_ENUM_DATA_CLOCK_DELAY, 4);
  EXPECT_TRUE(cga->get_enum_data(reg, CGA_ENUM_DATA_CLOCK_DELAY, delay));
  EXPECT_EQ(delay, 4);
}

TEST(CutParameterUtil, ListsMaskAndParametersInOrder) {
  CDB_ATOM_NETLIST nl;
  CDB_ATOM_NODE* lut = nl.create_node(CDB_ATOM_LCELL_COMB, "l");
  lut->set_lutmask(CDB_LUTMASK(6, 0x00FF00FF00FF00FFull));
  CDB_ATOM_PARAMETERS& params = lut->get_parameters();
  // Parameters are keyed by type and id, and the list names them from both, such as INT_128 and
  // BITS_0.
  params.set(CDB_PARAMETER_INT, 128, 5);
  params.set(CDB_PARAMETER_STRING, 1, "init.mif");
  params.set(CDB_PARAMETER_BIT_VECTOR, 0, "0101");
  params.set(CDB_PARAMETER_INT, 128, 6);  // replaces, keeps its place
  const CUT_UTIL util(28);
  std::vector<CUT_ATOM_PARAMETER> list;
  CUT_PARAMETER_UTIL(&util).get_parameter_list(lut, list, true, false);
  // The mask comes first as HEX, followed by the parameters in the order they were first set.
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0].get_name(), WYS_DV_LCELL_LUT_MASK);
  EXPECT_EQ(list[0].get_type(), CUT_ATOM_PARAMETER::HEX);
  EXPECT_EQ(list[0].get_string_value(), "00FF00FF00FF00FF");
  EXPECT_EQ(list[1].get_name(), "INT_128");
  EXPECT_EQ(list[1].get_int_value(), 6);
  EXPECT_EQ(list[2].get_type(), CUT_ATOM_PARAMETER::STRING);
  EXPECT_EQ(list[3].get_type(), CUT_ATOM_PARAMETER::BIN);
  // The list is refilled, not appended to: with these flags it holds three entries, with the mask
  // left out and the bit vector first.
  CUT_PARAMETER_UTIL(&util).get_parameter_list(lut, list, false, true);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].get_name(), "BITS_0");
}

}  // namespace
