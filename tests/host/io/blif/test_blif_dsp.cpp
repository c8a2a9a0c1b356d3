/*
 * Checks how a dsp_mac subcircuit in BLIF becomes a configured MAC atom. Its widths, registers,
 * clocking and mode follow its .param lines, and bad pins, parameters or widths raise a BLIF_ERROR
 * naming the file line. dsp_blif wraps one instance in a small model. The clock parameter type is
 * settled per device family between flattening and building the netlist.
 */
#include <gtest/gtest.h>

#include "blif/blif_dsp.h"
#include "blif/blif_flatten.h"
#include "blif/blif_netlist.h"
#include "blif/blif_reader.h"
#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_netlist.h"
#include "cut/cut_block_util.h"
#include "dev/dev_family.h"

namespace {

// Two-bit DSP between the ports, its parameters as yosys writes them.
std::string dsp_blif(const std::string& pins, const std::string& params) {
  return ".model t\n.inputs clk a0 a1 b0\n.outputs y0 y1\n"
         ".subckt dsp_mac clk=clk ax[0]=a0 ax[1]=a1 ay[0]=b0 resulta[0]=y0 resulta[1]=y1" +
         pins + "\n" + params + ".end\n";
}

const std::string WIDTHS =
    ".param ax_width 00000000000000000000000000000010\n.param ay_width 1\n.param resulta_width \"2\"\n";

TEST(BlifDsp, ThePrimitiveBecomesAConfiguredDsp) {
  // The 6 passed to the reader is the LUT input count.
  const BLIF_NETLIST built = blif_build_netlist(blif_flatten(blif_read_text(
      dsp_blif("", WIDTHS + ".param ax_reg 01\n.param pipeline1 1\n.param mode 00000000000000000000000000000111\n"),
      "t.blif", 6)));
  EXPECT_TRUE(built.netlist->verify());
  const CDB_ATOM_NODE* dsp = nullptr;
  for (const CDB_ATOM_NODE* atom : built.netlist->nodes())
    if (atom->is_mac()) dsp = atom;
  ASSERT_NE(dsp, nullptr);
  const CUT_MAC_UNIFIED_UTIL mac;
  EXPECT_EQ(mac.get_input_port_width(dsp, DB_MAC_AX), 2u);
  EXPECT_EQ(mac.get_output_port_width(dsp, DB_MAC_RESULTA), 2u);
  // ax_reg 01 is read back as clock 1 for AX, and AX also counts as registered.
  EXPECT_EQ(mac.get_input_port_clock(dsp, DB_MAC_AX, 0), 1);
  EXPECT_TRUE(mac.is_input_port_registered(dsp, DB_MAC_AX, 1));
  // The mode parameter's value selects the sum-of-two basic mode.
  EXPECT_EQ(mac.get_basic_mode(dsp), CUT_MAC_MODE_SUM_OF_TWO);
  ASSERT_NE(dsp->get_input_term_by_type(DB_MAC_AX, 1), nullptr);
  // The clk pin becomes a global clock, and the build records it as the netlist's only clock.
  EXPECT_TRUE(dsp->get_input_term_by_type(DB_CLOCK, 0)->is_global());
  ASSERT_EQ(built.clocks.size(), 1u);
}

TEST(BlifDsp, BadPinsParametersAndMissingWidthsNameTheirLine) {
  struct CASE {
    const char* name;
    std::string text;
    const char* expected;
  } cases[] = {
      {"unknown pin", dsp_blif(" foo[0]=a0", WIDTHS), "t.blif:4: DSP primitive has no pin 'foo[0]'"},
      {"unknown parameter", dsp_blif("", WIDTHS + ".param colour 1\n"), "t.blif:8: DSP primitive has no parameter 'colour'"},
      {"bad value", dsp_blif("", WIDTHS + ".param ax_reg x1\n"), "t.blif:8: value 'x1' of DSP parameter 'ax_reg' is not a number"},
      {"selection out of range", dsp_blif("", WIDTHS + ".param pipeline2 4\n"),
       "t.blif:8: DSP parameter 'pipeline2': DSP register selection 4 out of 0-3"},
      {"missing width", dsp_blif("", ".param ax_width 2\n.param ay_width 1\n"),
       "t.blif:4: DSP pin 'resulta[0]' has no width parameter 'resulta_width'"},
      {"beyond the width", dsp_blif(" ay[1]=a1", WIDTHS), "t.blif:4: DSP pin 'ay[1]' is beyond its width 1"},
  };
  // Every case must be refused while reading or flattening, before any netlist is built. In the
  // "missing width" case only two width lines exist, so the error falls on the .subckt line rather
  // than a parameter line.
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      blif_flatten(blif_read_text(c.text, "t.blif", 6));
      ADD_FAILURE() << "not refused";
    } catch (const BLIF_ERROR& e) {
      EXPECT_STREQ(e.what(), c.expected);
    }
  }
}

// A block without a clock parameter type gets its family's: family 28's
// blocks have one clock and an enable per register (type 1), the others a
// clock per register; another type is refused at its line.
TEST(BlifDsp, TheClockParameterTypeIsTheFamilys) {
  // Reads, flattens, settles the clock type for the given family and builds. It returns the clock
  // parameter type of the first MAC found, or -1 if none is built.
  auto clock_type = [](const std::string& params, int family) {
    BLIF_MODEL model = blif_flatten(blif_read_text(dsp_blif("", WIDTHS + params), "t.blif", 6));
    blif_settle_dsp_clock_types(model, "t.blif", family);
    const BLIF_NETLIST built = blif_build_netlist(model);
    for (const CDB_ATOM_NODE* atom : built.netlist->nodes())
      if (atom->is_mac()) return CUT_MAC_UNIFIED_UTIL().get_mac_clk_param_type(atom);
    return -1;
  };
  // Without clk_param_type, family MORROWDALE gets the clock-enable type and VARNEL the
  // per-register clock type. An explicit value that fits the family passes unchanged.
  EXPECT_EQ(clock_type("", DEV_FAMILY_MORROWDALE), CUT_MAC_CLK_PARAM_TYPE_CLKEN);
  EXPECT_EQ(clock_type("", DEV_FAMILY_VARNEL), CUT_MAC_CLK_PARAM_TYPE_CLOCK);
  EXPECT_EQ(clock_type(".param clk_param_type 1\n", DEV_FAMILY_MORROWDALE), CUT_MAC_CLK_PARAM_TYPE_CLKEN);
  EXPECT_EQ(clock_type(".param clk_param_type 0\n", DEV_FAMILY_VARNEL), CUT_MAC_CLK_PARAM_TYPE_CLOCK);
  struct MISFIT {
    const char* param;
    int family;
    const char* error;
  };
  for (const MISFIT& m :
       {MISFIT{".param clk_param_type 0\n", DEV_FAMILY_MORROWDALE,
               "t.blif:8: DSP parameter 'clk_param_type': clock parameter type 0 does not fit family 28, whose DSP "
               "blocks have one clock (type 1)"},
        MISFIT{".param clk_param_type 1\n", DEV_FAMILY_VARNEL,
               "t.blif:8: DSP parameter 'clk_param_type': clock parameter type 1 does not fit family 48, whose DSP "
               "blocks have a clock per register (type 0)"}}) {
    try {
      clock_type(m.param, m.family);
      ADD_FAILURE() << "not refused on family " << m.family;
    } catch (const BLIF_ERROR& e) {
      EXPECT_STREQ(e.what(), m.error);
    }
  }
}

}  // namespace
