/*
 * Checks the Verilog text that VLGO_NETLIST_WRITER produces from atom netlists built out of BLIF
 * text. It covers the escaped port list, registers written as reg with initial and always blocks,
 * and LUTs written as VLGO_LUT instances. It also covers block cells written as black-box module
 * instances, renaming of atoms that share a name, and refusal of atom kinds the writer does not
 * know. Some tests add atoms straight to the built netlist before calling to_text or write. Every
 * check is a substring test through has, with the whole text printed on failure.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "blif/blif_flatten.h"
#include "blif/blif_netlist.h"
#include "blif/blif_reader.h"
#include "cdb/cdb_atom_netlist.h"
#include "host_test/host_test.h"
#include "vlgo/vlgo_netlist_writer.h"
#include "vesk_test_support.h"

namespace {

// Runs BLIF text through reading, flattening and netlist building, in that order, and keeps only
// the netlist of the result; the shared_ptr keeps the netlist alive while a test holds raw atom
// pointers into it.
std::shared_ptr<CDB_ATOM_NETLIST> build(const std::string& text) {
  return blif_build_netlist(blif_flatten(blif_read_text(text, "t.blif", 6))).netlist;
}

// The latch has init value 1 and the BLIF edge type fe, which is falling edge, clocked by clk; net
// n comes from one cover and the outputs y and a2 from buffer covers.
TEST(VlgoWriter, PortsRegistersAndLuts) {
  const std::string text =
      VLGO_NETLIST_WRITER::to_text(build(".model t\n.inputs clk a\n.outputs q y a2\n"
                                         ".latch n q fe clk 1\n"
                                         ".names a n\n0 1\n"
                                         ".names q y\n1 1\n"
                                         ".names a a2\n1 1\n")
                                       .get(),
                                   "VESK_VERILOG");
  // Ports follow .inputs then .outputs order, each written as a Verilog escaped identifier: a
  // leading backslash and a space after it, since such a name ends only at whitespace.
  EXPECT_TRUE(has(text, "module \\VESK_VERILOG (\\clk , \\a , \\q , \\y , \\a2 );")) << text;
  // A register that drives a port of its own name is that port.
  EXPECT_TRUE(has(text, "  reg \\q ;\n")) << text;
  // The latch's init value 1 becomes the initial statement, the fe edge becomes negedge, and its
  // data input is net n.
  EXPECT_TRUE(has(text, "initial \\q  = 1'b1;\n  always @(negedge \\clk ) \\q  <= \\n ;")) << text;
  // Because q is declared as a reg, nothing drives it with a continuous assign, which Verilog does
  // not allow on a reg.
  EXPECT_FALSE(has(text, "assign \\q ")) << text;
  // Inputs the cover does not use read as high.
  EXPECT_TRUE(has(text,
                  "VLGO_LUT #(.MASK(64'haaaaaaaaaaaaaaaa)) \\n~lut  (.A(\\a ), .B(1'b1), "
                  ".C(1'b1), .D(1'b1), .E(1'b1), .F(1'b1), .Z(\\n ));"))
      << text;
  // The q-to-y buffer is still a LUT instance, and its Z pin drives the output port y.
  EXPECT_TRUE(has(text, ".Z(\\y ));")) << text;
  // The text also carries the definition of the VLGO_LUT module that the instances refer to.
  EXPECT_TRUE(has(text, "module VLGO_LUT")) << text;
}

// The added atom is named y just like the BLIF output; only it is renamed, to its name plus ~ and
// its atom id, so the check reads the id instead of fixing a number.
TEST(VlgoWriter, RepeatedAtomNamesAreMadeUnique) {
  auto netlist = build(".model t\n.inputs a\n.outputs y\n.names a y\n1 1\n");
  CDB_ATOM_NODE* second = netlist->create_node(CDB_ATOM_LCELL_COMB, "y");
  // The wire checked below is declared for this output term.
  second->create_output_term(DB_COMB_OUT);
  const std::string text = VLGO_NETLIST_WRITER::to_text(netlist.get(), "m");
  EXPECT_TRUE(has(text, fmt::format("wire \\y~{} ;", second->get_id()))) << text;
}

// A memory is an instance of a black-box module with every pin of the block
// cell; its output net takes its bit of the port's bus.
TEST(VlgoWriter, BlocksAreBlackBoxes) {
  auto netlist = build(".model t\n.inputs a\n.outputs y\n.names a y\n1 1\n");
  CDB_ATOM_NODE* mem = netlist->create_node(CDB_ATOM_RAM, "mem");
  mem->create_output_term(DB_COMB_OUT, 2);
  CDB_ATOM_NODE* a = nullptr;
  // build hands back only the netlist, so the input atom is found by name.
  for (CDB_ATOM_NODE* atom : netlist->nodes())
    if (atom->get_name() == "a") a = atom;
  ASSERT_NE(a, nullptr);
  // Drives bit 1 of the RAM's data-in bus from a; every other bit is left unconnected.
  netlist->connect(a->get_single_oterm(), mem->create_input_term(DB_RAM_DATA_IN, 1));
  const std::string text = VLGO_NETLIST_WRITER::to_text(netlist.get(), "m");
  // The RAM module is declared with only the blackbox attribute in front of it, with no behaviour
  // of its own.
  EXPECT_TRUE(has(text, "(* blackbox *)\nmodule VLGO_RAM(")) << text;
  EXPECT_TRUE(has(text, "  input [31:0] IN_83;\n")) << text;
  // The RAM's DB_COMB_OUT output, named OUT_9, is declared as a whole 64-bit bus.
  EXPECT_TRUE(has(text, "  wire [63:0] \\mem~OUT_9 ;\n")) << text;
  // The atom's output term was made at index 2, so the net named after the atom takes bit 2 of
  // that bus.
  EXPECT_TRUE(has(text, "  assign \\mem  = \\mem~OUT_9 [2];\n")) << text;
  // The bus is written most significant bit first: 30 zeros for bits 31 to 2, then a for bit 1,
  // then one zero for bit 0. Unconnected block inputs are written as 1'b0, while unused LUT inputs
  // are written as 1'b1.
  EXPECT_TRUE(has(text, ".IN_83({1'b0, 1'b0, 1'b0, 1'b0, 1'b0, 1'b0, 1'b0, 1'b0, 1'b0, 1'b0, 1'b0, 1'b0, 1'b0, 1'b0, 1'b0, "
                        "1'b0, 1'b0, 1'b0, 1'b0, 1'b0, 1'b0, 1'b0, 1'b0, 1'b0, 1'b0, 1'b0, 1'b0, 1'b0, 1'b0, 1'b0, \\a , 1'b0})"))
      << text;
}

TEST(VlgoWriter, RefusesWhatItCannotExpressAndWritesNothing) {
  // Starts from a fresh process state, so the capture below holds only this test's messages.
  host_test::reset_process();
  auto netlist = build(".model t\n.inputs a\n.outputs y\n.names a y\n1 1\n");
  // A clock buffer is a kind the writer refuses.
  netlist->create_node(CDB_ATOM_CLKBUF, "buf")->create_output_term(DB_COMB_OUT);
  const std::string path = (std::filesystem::temp_directory_path() / "vlgo_refused.v").string();
  // Removes any file from an earlier run, so the exists check afterwards reflects only this call.
  std::filesystem::remove(path);
  host_test::MESSAGE_CAPTURE capture;
  EXPECT_FALSE(VLGO_NETLIST_WRITER::write(netlist.get(), "m", path));
  EXPECT_FALSE(std::filesystem::exists(path));
  // Exactly one message is raised, and it names the refused atom.
  ASSERT_EQ(capture.messages().size(), 1u);
  EXPECT_TRUE(
      has(capture.messages()[0].text, "'buf' is of a kind the Verilog writer does not know"))
      << capture.messages()[0].text;
  // A netlist the writer can express still yields false when the target directory does not exist.
  EXPECT_FALSE(VLGO_NETLIST_WRITER::write(
      build(".model t\n.inputs a\n.outputs a2\n.names a a2\n1 1\n").get(), "m",
      "/nonexistent/dir/x.v"));
}

}  // namespace
