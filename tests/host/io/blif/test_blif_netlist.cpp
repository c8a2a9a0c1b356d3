#include <gtest/gtest.h>

#include <fstream>

#include "blif/blif_flatten.h"
#include "blif/blif_netlist.h"
#include "blif/blif_reader.h"
#include "cdb/cdb_atom_netlist.h"
#include "cdb/cdb_block_ports.h"
#include "cga/cga.h"
#include "vesk_run_program.h"
#include "vesk_seq_check.h"
#include "vesk_test_support.h"
#include "vlgo/vlgo_netlist_writer.h"

namespace {

BLIF_NETLIST build(const std::string& text) {
  return blif_build_netlist(blif_flatten(blif_read_text(text, "t.blif", 6)));
}

CDB_ATOM_NODE* atom_named(const CDB_ATOM_NETLIST& netlist, const std::string& name,
                          bool pad = false) {
  for (CDB_ATOM_NODE* atom : netlist.nodes())
    if (atom->get_name() == name && atom->is_io_pad() == pad) return atom;
  return nullptr;
}

const CDB_ATOM_NODE* source_atom(const CDB_ATOM_NODE* atom, DB_INPUT_PORT_TYPE type) {
  const CDB_ATOM_ITERM* iterm = atom->get_input_term_by_type(type);
  return iterm && iterm->get_source() ? iterm->get_source()->get_my_node() : nullptr;
}

TEST(BlifNetlist, AtomsTerminalsAndMasksFollowTheModel) {
  const BLIF_NETLIST built = build(
      ".model t\n.inputs clk a b\n.outputs q y\n"
      ".names a b n\n10 1\n"
      ".latch n q fe clk 0\n"
      ".names q y\n0 1\n");
  const CDB_ATOM_NETLIST& netlist = *built.netlist;
  EXPECT_TRUE(netlist.verify());
  const CDB_ATOM_NODE* n = atom_named(netlist, "n");
  ASSERT_TRUE(n && n->is_lcell_comb());
  // a high and b low: index bit 0 clear, bit 1 set, for every value of c..f.
  EXPECT_EQ(n->get_lutmask().get_value(), 0x4444444444444444u);
  EXPECT_EQ(source_atom(n, DB_DATAA), atom_named(netlist, "a", true));
  EXPECT_EQ(source_atom(n, DB_DATAB), atom_named(netlist, "b", true));
  EXPECT_EQ(n->get_input_term_by_type(DB_DATAC), nullptr);
  const CDB_ATOM_NODE* q = atom_named(netlist, "q~reg");
  ASSERT_TRUE(q && q->is_ff());
  EXPECT_EQ(source_atom(q, DB_DATA_IN), n);
  EXPECT_EQ(source_atom(q, DB_CLOCK), atom_named(netlist, "clk", true));
  EXPECT_TRUE(q->get_input_term_by_type(DB_CLOCK)->is_inverted());
  EXPECT_FALSE(q->get_power_up_high());
  EXPECT_FALSE(cut_cga_get_bool_data(q, CGA_BOOL_DATA_POWER_UP_DONT_CARE, false));
  EXPECT_NE(q->get_output_term_by_type(DB_REG_OUT), nullptr);
  const CDB_ATOM_NODE* y = atom_named(netlist, "y", true);
  ASSERT_NE(y, nullptr);
  EXPECT_EQ(source_atom(y, DB_DATA_IN), atom_named(netlist, "y~lut"));
  EXPECT_EQ(source_atom(atom_named(netlist, "q", true), DB_DATA_IN), q);
  ASSERT_EQ(built.clocks.size(), 1u);
  EXPECT_EQ(built.clocks[0].net, "clk");
  EXPECT_EQ(built.clocks[0].source->get_my_node(), atom_named(netlist, "clk", true));
  EXPECT_TRUE(built.clocks[0].source->is_global());
  EXPECT_TRUE(q->get_input_term_by_type(DB_CLOCK)->is_global());
}

// Synthesis writes a clock enable as a cover that holds the latch's own
// output: the loader folds it back into the register, for either polarity
// and input order; a cover that also feeds other logic, or computes
// something else, stays a LUT.
TEST(BlifNetlist, EnableCoversOfTheirOwnLatchAreClockEnables) {
  const BLIF_NETLIST built = build(
      ".model t\n.inputs clk e d\n.outputs q r s u j\n"
      ".names e d q n\n0-1 1\n11- 1\n"  // e ? d : q
      ".latch n q re clk 0\n"
      ".names r d e m\n1-1 1\n-10 1\n"  // e low enables
      ".latch m r re clk 0\n"
      ".names e d s k\n1-- 1\n-1- 1\n"  // e | d: no enable
      ".latch k s re clk 0\n"
      ".names e d u j\n01- 1\n1-1 1\n"  // the right function, but j is an output too
      ".latch j u re clk 0\n");
  const CDB_ATOM_NETLIST& netlist = *built.netlist;
  EXPECT_TRUE(netlist.verify());
  const CDB_ATOM_NODE* e = atom_named(netlist, "e", true);
  const CDB_ATOM_NODE* d = atom_named(netlist, "d", true);
  for (const char* name : {"q~reg", "r~reg"}) {
    const CDB_ATOM_NODE* reg = atom_named(netlist, name);
    ASSERT_TRUE(reg) << name;
    EXPECT_EQ(source_atom(reg, DB_DATA_IN), d) << name;
    EXPECT_EQ(source_atom(reg, DB_ENA), e) << name;
    EXPECT_EQ(reg->get_input_term_by_type(DB_ENA)->is_inverted(), std::string(name) == "r~reg");
  }
  EXPECT_EQ(atom_named(netlist, "n"), nullptr);
  EXPECT_EQ(atom_named(netlist, "m"), nullptr);
  for (const char* name : {"s~reg", "u~reg"}) {
    EXPECT_EQ(atom_named(netlist, name)->get_input_term_by_type(DB_ENA), nullptr) << name;
    EXPECT_TRUE(source_atom(atom_named(netlist, name), DB_DATA_IN)->is_lcell_comb()) << name;
  }
}

// A cover of the enable's form whose net also clocks a latch or feeds a pin
// of a DSP block has another load: it stays a LUT that feeds its latch's
// data and that other load.
TEST(BlifNetlist, AnEnableCoverWithAnotherLoadStaysALut) {
  const std::string mux = ".model t\n.inputs clk en d\n.outputs q y\n.names en d q m\n11- 1\n0-1 1\n.latch m q re clk 0\n";
  const std::string dsp = ".param ax_width 1\n.param ay_width 1\n.param resulta_width 1\n";
  struct CASE {
    const char* name;
    std::string load;
    DB_INPUT_PORT_TYPE port;  // of the other load
  } cases[] = {
      {"latch clock", ".latch d y re m 0\n", DB_CLOCK},
      {"DSP data input", ".subckt dsp_mac clk=clk ax[0]=m ay[0]=d resulta[0]=y\n" + dsp, static_cast<DB_INPUT_PORT_TYPE>(DB_MAC_AX)},
      {"DSP enable", ".subckt dsp_mac clk=clk ena[0]=m ax[0]=d ay[0]=d resulta[0]=y\n" + dsp, DB_ENA},
      {"DSP clock", ".subckt dsp_mac clk=m ax[0]=d ay[0]=d resulta[0]=y\n" + dsp, DB_CLOCK},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    const BLIF_NETLIST built = build(mux + c.load);
    const CDB_ATOM_NETLIST& netlist = *built.netlist;
    EXPECT_TRUE(netlist.verify());
    const CDB_ATOM_NODE* m = atom_named(netlist, "m");
    ASSERT_TRUE(m && m->is_lcell_comb());
    const CDB_ATOM_NODE* q = atom_named(netlist, "q~reg");
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(source_atom(q, DB_DATA_IN), m);
    EXPECT_EQ(q->get_input_term_by_type(DB_ENA), nullptr);
    bool fed = false;
    for (const CDB_ATOM_ITERM* load : m->get_output_term_by_type(DB_COMB_OUT)->fanout())
      fed |= load->get_port_type() == c.port && load->get_my_node() != q;
    EXPECT_TRUE(fed);
  }
}

// The same netlist, loaded, computes what the file says.
TEST(BlifNetlist, AnEnableCoverThatClocksALatchKeepsTheFilesFunction) {
  if (!equivalence_tools_on_path()) GTEST_SKIP() << "yosys or berkeley-abc is not installed";
  SCOPED_TEMP_WORKING_DIRECTORY cwd;
  const std::string text =
      ".model enable_clock\n.inputs clk en d\n.outputs q r\n.names en d q m\n11- 1\n0-1 1\n"
      ".latch m q re clk 0\n.latch d r re m 0\n.end\n";
  std::ofstream("golden.blif") << text;
  const BLIF_NETLIST built = build(text);
  ASSERT_TRUE(VLGO_NETLIST_WRITER::write(built.netlist.get(), "VESK_VERILOG", "revised.v"));
  ASSERT_EQ(vesk_verilog_to_blif("revised.v", "revised.blif"), "");
  EXPECT_EQ(vesk_seq_equivalent("golden.blif", "revised.blif", 20), "equivalent");
}

// A builder that meets a load without a driver names the net rather than
// failing a lookup (a checked model has none).
TEST(BlifNetlist, ALoadWithoutADriverNamesItsNet) {
  BLIF_MODEL model = blif_flatten(blif_read_text(".model t\n.inputs d\n.outputs q\n.names d q\n1 1\n", "t.blif", 6));
  model.names[0].inputs[0] = "nowhere";
  try {
    blif_build_netlist(model);
    ADD_FAILURE() << "not refused";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "net 'nowhere' has no driver");
  }
}

// Design files need unique atom names: a port keeps its name, its driver
// gives way, also past a net that already has the suffixed name.
TEST(BlifNetlist, AtomNamesAreUnique) {
  const BLIF_NETLIST built = build(
      ".model t\n.inputs a\n.outputs y y~lut\n"
      ".names a y\n1 1\n.names a y~lut\n0 1\n");
  std::vector<std::string> names;
  for (const CDB_ATOM_NODE* atom : built.netlist->nodes()) names.push_back(atom->get_name());
  EXPECT_EQ(names, (std::vector<std::string>{"a", "y~lut~", "y~lut~lut", "y", "y~lut"}));
}

TEST(BlifNetlist, LatchesWithoutAClockShareTheDefaultClock) {
  const BLIF_NETLIST built = build(
      ".model t\n.inputs clk d\n.outputs q1 q2 q3\n"
      ".latch d q1 2\n.latch d q2 re clk 1\n.latch d q3 re NIL 3\n");
  const CDB_ATOM_NODE* clock = atom_named(*built.netlist, BLIF_DEFAULT_CLOCK, true);
  ASSERT_NE(clock, nullptr);
  EXPECT_EQ(source_atom(atom_named(*built.netlist, "q1~reg"), DB_CLOCK), clock);
  EXPECT_EQ(source_atom(atom_named(*built.netlist, "q3~reg"), DB_CLOCK), clock);
  // Initial values 2 and 3 leave the power-up open, 1 is high.
  for (const char* name : {"q1~reg", "q3~reg"})
    EXPECT_TRUE(cut_cga_get_bool_data(atom_named(*built.netlist, name),
                                      CGA_BOOL_DATA_POWER_UP_DONT_CARE, false));
  EXPECT_TRUE(atom_named(*built.netlist, "q2~reg")->get_power_up_high());
  ASSERT_EQ(built.clocks.size(), 2u);
  EXPECT_EQ(built.clocks[0].net, BLIF_DEFAULT_CLOCK);
  EXPECT_EQ(built.clocks[1].net, "clk");
}

TEST(BlifNetlist, TheDefaultClockTakesANameNoNetHas) {
  // A LUT drives a net of the default clock's name: it stays the user's net.
  const BLIF_NETLIST built = build(
      ".model t\n.inputs blif_default_clock_1 d\n.outputs q\n"
      ".names d blif_default_clock\n1 1\n.latch blif_default_clock q 2\n");
  const CDB_ATOM_NODE* clock = atom_named(*built.netlist, "blif_default_clock_2", true);
  ASSERT_NE(clock, nullptr);
  EXPECT_EQ(source_atom(atom_named(*built.netlist, "q~reg"), DB_CLOCK), clock);
  EXPECT_EQ(source_atom(atom_named(*built.netlist, "q~reg"), DB_DATA_IN),
            atom_named(*built.netlist, "blif_default_clock"));
  ASSERT_EQ(built.clocks.size(), 1u);
  EXPECT_EQ(built.clocks[0].net, "blif_default_clock_2");
}

TEST(BlifNetlist, GatedClocksAreTimedAsTheirSource) {
  // g1 = clk & en gates r1, g2 = en2 & clk gates r2, r3 sits on clk itself,
  // r4 on a clock divided by r3: one clock for clk, one of r3's own.
  const BLIF_NETLIST built = build(
      ".model t\n.inputs clk en en2 d\n.outputs q1 q2 q4\n"
      ".names clk en g1\n11 1\n.names en2 clk g2\n11 1\n"
      ".latch d q1 re g1 0\n.latch d q2 re g2 0\n.latch d q3 re clk 0\n.latch d q4 re q3 0\n");
  ASSERT_EQ(built.clocks.size(), 2u);
  EXPECT_EQ(built.clocks[0].net, "clk");
  EXPECT_EQ(built.clocks[0].source->get_my_node(), atom_named(*built.netlist, "clk", true));
  EXPECT_EQ(built.clocks[1].net, "q3");
  // Without a direct clock to prefer, the first pad in input order.
  const BLIF_NETLIST alone = build(".model t\n.inputs en clk d\n.outputs q\n.names en clk g\n11 1\n.latch d q re g 0\n");
  ASSERT_EQ(alone.clocks.size(), 1u);
  EXPECT_EQ(alone.clocks[0].net, "en");
}

}  // namespace
